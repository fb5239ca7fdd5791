// `cvn products` (an app's in-app purchases and subscriptions, as App Store Connect lists them),
// `cvn product` (one product by its product ID, the app found from the ID unless --app is given)
// `cvn add-product` (the plan that creates a product or brings it up to date), `cvn submit-product`
// (a product's submission for App Review) and `cvn cancel-submission` (withdrawing an app's
// pending review submissions).

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/client/app_resolver.h"
#include "core/platform/numbers.h"
#include "core/products/product_catalog.h"
#include "core/products/product_lookup.h"
#include "core/products/product_planner.h"
#include "core/products/product_submission.h"

namespace cvn::cli {

namespace {

// Turns five product commands into calls on the planners and lookups of core/products and prints
// what they return. products and product only read: they print either one JSON document or text,
// where printable() is applied to the names, IDs and states that were fetched. The other three
// build a change set, gather notes, JSON members and the plan in a PlannedOutput, and return what
// handOverPlan() gives as the exit code. They set the plan only when it has items, so a run with
// nothing to change still reports its notes and members.
std::string text(const std::optional<std::string>& value) { return value ? printable(*value) : std::string("-"); }

// Used for the operand check and for the --price error, so both show the same usage line.
constexpr std::string_view kAddProductSynopsis =
    "cvn add-product <app> <product ID> [--price <USD>] [--type <type>] [--period <period>] "
    "[--trial <days or duration> | --no-trial] [--keep-price] [--platform <platform>]";

// What the product planners print after the plan's members (`--json`).

// `cvn add-product`: the product to create or update, its kind, and the product of that product ID
// when it exists.
struct PrintedProductAdd {
  // addProductCommand() fills this struct by position, so the order of the members must match the
  // initialiser there. Swapping two members of the same type, such as appID and productID, would
  // still compile and put each value under the other's JSON name.
  std::string appID{};
  std::string productID{};
  pricing::PriceKind kind{};
  // The notes read iapType for in-app purchases and period for subscriptions; both are optional
  // and go into the JSON as the planner left them.
  std::optional<std::string> iapType{};
  std::optional<std::string> period{};
  std::string name{};
  // Empty when the plan creates the product; its presence is what makes the note say "Updates"
  // instead of "Creates".
  std::optional<std::string> existingID{};
  std::optional<std::string> existingState{};
  std::vector<std::string> warnings{};

  static constexpr auto fields = api::fields(
      api::field("app_id", &PrintedProductAdd::appID), api::field("product_id", &PrintedProductAdd::productID),
      api::field("kind", &PrintedProductAdd::kind), api::field("iap_type", &PrintedProductAdd::iapType),
      api::field("period", &PrintedProductAdd::period), api::field("name", &PrintedProductAdd::name),
      api::field("existing_id", &PrintedProductAdd::existingID),
      api::field("existing_state", &PrintedProductAdd::existingState),
      api::field("warnings", &PrintedProductAdd::warnings));
};

// `cvn submit-product`: the product.
struct PrintedProductSubmission {
  products::ProductRef product{};

  static constexpr auto fields = api::fields(api::field("product", &PrintedProductSubmission::product));
};

// `cvn cancel-submission`: how many review submissions can be withdrawn.
struct PrintedSubmissionCancel {
  std::string appID{};
  // The number of items in the plan, also reported when it is 0 and no plan is handed over.
  std::size_t withdrawable = 0;

  static constexpr auto fields = api::fields(api::field("app_id", &PrintedSubmissionCancel::appID),
                                             api::field("withdrawable", &PrintedSubmissionCancel::withdrawable));
};

}  // namespace

// Works in three stages: options into a request, the request checked and planned against the app,
// and the plan turned into notes and JSON members. Options that were not given stay empty in the
// request, so the planner can tell "not given" from a value.
int addProductCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  const std::vector<std::string> operands = arguments.operands(1, 2, 2, kAddProductSynopsis);
  products::AddProduct::Request request;
  request.productID = operands[1];
  if (std::optional<std::string> price = arguments.value("price")) {
    request.price = platform::parseDouble(*price);
    // An empty result here means that --price was given but is not a number. Without this check it
    // would look the same as a missing --price, and the plan would go on without the price the
    // user typed.
    if (!request.price) {
      throw UsageError(fmt::format("--price takes a price in US dollars, such as 4.99; usage: {}", kAddProductSynopsis));
    }
  }
  request.type = arguments.value("type");
  request.period = arguments.value("period");
  request.trial = arguments.value("trial");
  request.noTrial = arguments.flag("no-trial");
  request.keepPrice = arguments.flag("keep-price");
  request.platform = platformOption(arguments);
  // The request's own refusals are usage errors, made before the account and the app are looked up.
  usageChecked([&] { return products::AddProduct::checkRequest(request); });

  AppTarget target = appTarget(session, operands[0]);
  products::AddProduct::Plan planned = products::AddProduct::plan(
      *target.client, target.account.credentials.keyID, target.app.id, request, session.now(), session.stop());

  const bool subscription = planned.kind.kind == pricing::PriceKind::subscription;
  // Wording for the notes only. An in-app purchase without a type is called NON_CONSUMABLE here,
  // while the JSON members below get the optional itself and so do not show this default.
  const std::string kind = subscription ? "subscription " + planned.kind.period.value_or("")
                                        : "in-app purchase " + planned.kind.iapType.value_or("NON_CONSUMABLE");
  PlannedOutput output;
  if (planned.existingID) {
    output.notes.push_back(fmt::format("Updates {} {} ({}, {})", kind, request.productID, *planned.existingID,
                                       planned.existingState.value_or("no state")));
  } else {
    output.notes.push_back(fmt::format("Creates {} {} named \"{}\" in {}", kind, request.productID, planned.name,
                                       target.app.name));
  }
  // Warnings go out twice: as notes with a prefix for a reader, and as they are in the "warnings"
  // member for a program.
  for (const std::string& warning : planned.warnings) output.notes.push_back("Warning: " + warning);
  output.extra = api::encode(PrintedProductAdd{target.app.id, request.productID, planned.kind.kind,
                                               planned.kind.iapType, planned.kind.period, planned.name,
                                               planned.existingID, planned.existingState, planned.warnings});
  // An empty change set leaves output.plan unset, so handOverPlan() gets the notes and members
  // alone. The move comes last because nothing reads the change set after it.
  if (!planned.changeSet.items.empty()) output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

int productsCommand(Session& session) {
  std::string query = session.arguments().operands(1, 1, 1, "cvn products <app>")[0];
  AppTarget target = appTarget(session, query);
  const products::ProductListing listing =
      products::ProductListing::load(target.app.id, *target.client, session.now(), session.stop());
  // Returns before any text is written, so the output holds one JSON document and nothing else.
  if (session.arguments().json()) {
    session.out() << api::encode(listing).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  const auto print = [&](const products::ProductListing::Row& row) {
    // The dollar sign is added only to a price that exists: "4.99" prints as "$4.99", a missing
    // one as "no price".
    out << "  " << printable(row.productID) << "  " << printable(row.name) << "  " << printable(row.kind) << "  "
        << printable(row.state) << "  " << (row.price ? "$" + printable(*row.price) : std::string("no price")) << '\n';
  };
  out << printable(target.app.name) << " (" << printable(target.app.id) << ")\n";
  // The count is printed even when it is 0, so an app without in-app purchases shows "In-app
  // purchases: 0" and not a missing section.
  out << "In-app purchases: " << listing.iaps.size() << '\n';
  for (const auto& row : listing.iaps) print(row);
  out << "Subscriptions: " << listing.subscriptions.size() << '\n';
  for (const auto& row : listing.subscriptions) print(row);
  return kExitOK;
}

int productCommand(Session& session) {
  std::string productID = session.arguments().operands(1, 1, 1, "cvn product <product ID> [--app <app>]")[0];
  // Account and client are taken from the session directly, without appTarget(), because that
  // needs an app to look for and --app may be absent here.
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  // The app has to be settled first: the product lookup below searches by product ID within
  // app.id.
  client::AppRef app =
      products::ProductResolver::resolve(productID, session.arguments().value("app"), *client, session.stop());
  const products::ProductRef product = products::ProductRef::resolve(productID, app.id, *client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(product).pretty() << '\n';
    return kExitOK;
  }
  // The state goes through text(), so a product without one shows "-" and the columns keep their
  // places. The app's name appears only in this line, not in the JSON above.
  session.out() << printable(product.productID) << "  " << pricing::priceKindRawValue(product.kind) << "  "
                << text(product.state) << "  (" << printable(product.id) << ") in " << printable(app.name) << " ("
                << printable(app.id) << ")\n";
  return kExitOK;
}

int submitProductCommand(Session& session) {
  const std::vector<std::string> operands =
      session.arguments().operands(1, 2, 2, "cvn submit-product <app> <product ID>");
  AppTarget target = appTarget(session, operands[0]);
  products::ProductSubmission::Plan planned = products::ProductSubmission::plan(
      *target.client, target.account.credentials.keyID, target.app.id, operands[1], session.now(), session.stop());
  PlannedOutput output;
  // No items means the product is not ready, which is explained in a note and not thrown as an
  // error. A product in state APPROVED, for instance, gives "... is APPROVED, not READY_TO_SUBMIT;
  // ...".
  if (planned.changeSet.items.empty()) {
    output.notes.push_back(fmt::format("{} is {}, not READY_TO_SUBMIT; only a product ready to submit is submitted",
                                       operands[1], planned.product.state.value_or("without a state")));
  } else {
    output.plan = planned.changeSet;
  }
  // Set on both paths, so a JSON reader finds the product and its state even when there is nothing
  // to submit.
  output.extra = api::encode(PrintedProductSubmission{planned.product});
  return handOverPlan(session, output);
}

int cancelSubmissionCommand(Session& session) {
  const std::vector<std::string> operands =
      session.arguments().operands(1, 1, 1, "cvn cancel-submission <app> [--platform <platform>]");
  // Read before appTarget(), so a platform value that is refused stops the command before the app
  // is looked up.
  const api::Platform platform = platformOption(session.arguments());
  AppTarget target = appTarget(session, operands[0]);
  changes::ChangeSet plan = products::SubmissionCancel::plan(*target.client, target.account.credentials.keyID,
                                                             target.app.id, platform, session.now(), session.stop());
  PlannedOutput output;
  // Each plan item stands for one review submission, so the item count gives the number and the
  // plural: "1 review submission", but "0 review submissions".
  output.notes.push_back(fmt::format("{} review submission{} of {} on {} can be withdrawn", plan.items.size(),
                                     plan.items.size() == 1 ? "" : "s", target.app.name, plan.platform));
  // Has to come before the move below: once the plan is moved from, its item count can no longer
  // be relied on.
  output.extra = api::encode(PrintedSubmissionCancel{target.app.id, plan.items.size()});
  if (!plan.items.empty()) output.plan = std::move(plan);
  return handOverPlan(session, output);
}

}  // namespace cvn::cli
