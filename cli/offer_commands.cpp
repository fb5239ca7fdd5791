// `cvn offer-codes` (a product's offer codes, a new free offer code, deactivating one) and
// `cvn win-back` (a subscription's win-back offers, a new one, removing one).

#include <fmt/format.h>

#include <cmath>
#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/platform/numbers.h"
#include "core/products/offer_codes.h"
#include "core/products/product_lookup.h"
#include "core/products/win_back_offers.h"

namespace cvn::cli {

namespace {

// Runs the command-line actions for offer codes and win-back offers on App Store products. The
// handlers share no state of their own: each takes a Session, reads its operands and, apart from
// the win-back delete, resolves an app target whose client and app ID go to the products layer.
// The two list handlers print what they fetched, as JSON or text, and return. The add, deactivate
// and delete handlers change nothing directly; they ask a planner for a change set, put it in a
// PlannedOutput and return the result of handOverPlan.
constexpr std::string_view kAddSynopsis = "cvn offer-codes add <app> <product ID> <code> [--duration <duration>]";
// Shared by the operand check, the lookups of required options and the price error, so that the
// usage text is the same in all of them.
constexpr std::string_view kWinBackAddSynopsis =
    "cvn win-back add <app> <product ID> --price <USD> --offer-id <id> --name <reference name>";

// What the offer planners print after the plan's members (`--json`).

// `cvn offer-codes add`: the product, the offer to create or the active one that holds the code
// already, and the code's redeem link.
struct PrintedOfferCodeAdd {
  // offerCodesAddCommand fills this struct by position. Two neighbouring members are optional
  // strings, so reordering them would still compile and would put the values under the wrong JSON
  // keys.
  products::ProductRef product{};
  std::optional<std::string> offerName{};
  std::optional<std::string> existingOfferID{};
  std::string redeemURL{};

  // The quoted strings are the JSON keys that scripts see, so a member can be renamed freely while
  // its key stays as it is.
  static constexpr auto fields = api::fields(
      api::field("product", &PrintedOfferCodeAdd::product), api::field("offer_name", &PrintedOfferCodeAdd::offerName),
      api::field("existing_offer_id", &PrintedOfferCodeAdd::existingOfferID),
      api::field("redeem_url", &PrintedOfferCodeAdd::redeemURL));
};

// `cvn offer-codes deactivate`: the product and the offers that hold the code.
struct PrintedOfferCodeDeactivation {
  products::ProductRef product{};
  // Empty when no active offer holds the code; the command then supplies no plan.
  std::vector<std::string> offers{};

  static constexpr auto fields = api::fields(api::field("product", &PrintedOfferCodeDeactivation::product),
                                             api::field("offers", &PrintedOfferCodeDeactivation::offers));
};

// `cvn win-back add`: the USA price point the offer starts from and in how many territories.
struct PrintedWinBackAdd {
  std::string usaPointID{};
  std::size_t territoryCount = 0;
  double usaPrice = 0;

  static constexpr auto fields = api::fields(api::field("usa_point_id", &PrintedWinBackAdd::usaPointID),
                                             api::field("territory_count", &PrintedWinBackAdd::territoryCount),
                                             api::field("usa_price", &PrintedWinBackAdd::usaPrice));
};

}  // namespace

int offerCodesListCommand(Session& session) {
  const auto operands = session.arguments().operands(2, 2, 2, "cvn offer-codes list <app> <product ID>");
  AppTarget target = appTarget(session, operands[0]);
  const products::OfferCodeListing listing =
      products::OfferCodes::list(*target.client, target.app.id, operands[1], session.stop());
  // JSON gets the listing as it was fetched. The printable() calls below apply only to the text
  // form.
  if (session.arguments().json()) {
    session.out() << api::encode(listing).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // The plural ending depends on the count: 0 gives "0 offer codes", 1 gives "1 offer code".
  out << printable(listing.productID) << " (" << listing.kind << ") in " << printable(target.app.name) << ": "
      << listing.offers.size() << " offer code" << (listing.offers.size() == 1 ? "" : "s") << '\n';
  for (const auto& offer : listing.offers) {
    out << "  " << printable(offer.name) << "  " << (offer.active ? "active" : "inactive") << "  production codes "
        << offer.productionCodeCount << ", sandbox codes " << offer.sandboxCodeCount << "  (" << printable(offer.id)
        << ")\n";
    for (const auto& custom : offer.customCodes) {
      out << "    " << printable(custom.code) << "  " << (custom.active ? "active" : "inactive");
      // An absent count or expiry leaves out its whole column, so the columns of two codes need
      // not line up. A count of 500 prints as "x500".
      if (custom.numberOfCodes) out << "  x" << *custom.numberOfCodes;
      if (custom.expirationDate) out << "  expires " << printable(*custom.expirationDate);
      out << "  " << printable(custom.redeemURL) << '\n';
    }
  }
  return kExitOK;
}

int offerCodesAddCommand(Session& session) {
  const auto operands = session.arguments().operands(2, 3, 3, kAddSynopsis);
  // The default also applies when the product turns out not to be a subscription, since the kind
  // is still unknown here.
  const std::string duration = session.arguments().value("duration").value_or("ONE_MONTH");
  // The code's form is judged before the account and the app are looked up. The duration is not:
  // only a subscription has one, and the product's kind is known once it has been read, so the
  // planner judges it then.
  usageChecked([&] { products::OfferCodeWrites::checkCode(operands[2]); });
  AppTarget target = appTarget(session, operands[0]);
  products::OfferCodeWrites::Plan planned =
      products::OfferCodeWrites::planAdd(*target.client, target.account.credentials.keyID, target.app.id, operands[1],
                                         operands[2], duration, session.now(), session.stop());
  PlannedOutput output;
  // A code that is already held by an active offer is not an error: the plan stays unset and a
  // note names the offer, so repeating the command does not propose a second one.
  if (planned.existingOfferID) {
    output.notes.push_back(fmt::format("The active offer code {} holds {} already", *planned.existingOfferID, operands[2]));
  } else {
    output.plan = planned.changeSet;
  }
  // Added in both cases, so the user gets the link even when there is nothing to create.
  output.notes.push_back("Redeem link: " + planned.redeemURL);
  output.extra = api::encode(
      PrintedOfferCodeAdd{planned.product, planned.offerName, planned.existingOfferID, planned.redeemURL});
  return handOverPlan(session, output);
}

int offerCodesDeactivateCommand(Session& session) {
  const auto operands =
      session.arguments().operands(2, 3, 3, "cvn offer-codes deactivate <app> <product ID> <code>");
  AppTarget target = appTarget(session, operands[0]);
  auto [planned, names] = products::OfferCodeWrites::planDeactivate(
      *target.client, target.account.credentials.keyID, target.app.id, operands[1], operands[2], session.now(),
      session.stop());
  PlannedOutput output;
  // An empty name list means there is nothing to deactivate. The change set is then left out, and
  // the extra JSON still reports the product with an empty offers list.
  if (names.empty()) {
    output.notes.push_back(fmt::format("No active offer code of {} holds {}", operands[1], operands[2]));
  } else {
    output.plan = planned.changeSet;
  }
  output.extra = api::encode(PrintedOfferCodeDeactivation{planned.product, names});
  return handOverPlan(session, output);
}

int winBackListCommand(Session& session) {
  const auto operands = session.arguments().operands(2, 2, 2, "cvn win-back list <app> <product ID>");
  AppTarget target = appTarget(session, operands[0]);
  const products::ProductRef product =
      products::ProductRef::resolve(operands[1], target.app.id, *target.client, session.stop());
  // The lookup can return other kinds of product too, so the kind is checked before product.id is
  // used to list win-back offers.
  if (product.kind != pricing::PriceKind::subscription) {
    throw api::ASCError::invalidInput(operands[1] + " is not a subscription");
  }
  const auto offers = products::WinBackOffers::list(*target.client, product.id, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(offers).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << printable(operands[1]) << ": " << offers.size() << " win-back offer" << (offers.size() == 1 ? "" : "s")
      << '\n';
  // Stands in "-" for a missing value, so that the position of each column keeps its meaning.
  const auto text = [](const std::optional<std::string>& value) { return value ? printable(*value) : "-"; };
  for (const auto& offer : offers) {
    out << "  " << text(offer.referenceName) << "  " << text(offer.offerID) << "  from " << text(offer.startDate)
        << (offer.endDate ? " to " + printable(*offer.endDate) : std::string()) << "  " << text(offer.priority) << "  ("
        << printable(offer.id) << ")\n";
  }
  return kExitOK;
}

int winBackAddCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  const auto operands = arguments.operands(2, 2, 2, kWinBackAddSynopsis);
  const std::optional<double> price = platform::parseDouble(arguments.required("price", kWinBackAddSynopsis));
  // Three checks, each needed: text that did not parse, a price that is zero or negative, and
  // infinity, which passes the comparison with zero. Writing !(x > 0) instead of x <= 0 also
  // catches NaN, for which both comparisons are false. So 4.99 passes, while 0 and -1 are refused.
  if (!price || !(*price > 0) || !std::isfinite(*price)) {
    throw UsageError(fmt::format("--price takes a price in US dollars, such as 4.99; usage: {}", kWinBackAddSynopsis));
  }
  // Both options are read before appTarget, so a missing one is reported before the app is looked
  // up.
  const std::string offerID = arguments.required("offer-id", kWinBackAddSynopsis);
  const std::string name = arguments.required("name", kWinBackAddSynopsis);
  AppTarget target = appTarget(session, operands[0]);
  products::WinBackOffers::CreatePlan planned =
      products::WinBackOffers::planCreate(*target.client, target.account.credentials.keyID, target.app.id, operands[1],
                                          *price, offerID, name, session.now(), session.stop());
  PlannedOutput output;
  output.extra = api::encode(PrintedWinBackAdd{planned.usaPointID, planned.territoryCount, planned.usaPrice});
  // The move empties only the change set, and planned is not read again afterwards. Code added
  // below should use output.plan instead.
  output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

int winBackDeleteCommand(Session& session) {
  const auto operands = session.arguments().operands(2, 1, 1, "cvn win-back delete <offer ID>");
  // Only the account's key ID is needed, so no app is resolved. The planner gets the offer ID as
  // typed and no client to look it up with, and no extra JSON is set.
  client::Account account = session.account();
  PlannedOutput output;
  output.plan = products::WinBackOffers::deleteItem(operands[0], account.credentials.keyID, session.now());
  return handOverPlan(session, output);
}

}  // namespace cvn::cli
