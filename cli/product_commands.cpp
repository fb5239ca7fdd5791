// `cvn products` (an app's in-app purchases and subscriptions, as App Store Connect lists them),
// `cvn product` (one product by its product ID, the app found from the ID unless --app is given)
// and `cvn add-product` (the plan that creates a product or brings it up to date).

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/client/app_resolver.h"
#include "core/platform/numbers.h"
#include "core/products/product_catalog.h"
#include "core/products/product_planner.h"

namespace cvn::cli {

namespace {

std::string text(const std::optional<std::string>& value) { return value ? printable(*value) : std::string("-"); }

OutJSON iapJSON(const products::ProductCatalog::IAP& iap) {
  OutJSON json = OutJSON::object();
  json.set("kind", "iap").set("id", iap.id);
  if (iap.attributes) {
    json.setIf("product_id", iap.attributes->productId).setIf("name", iap.attributes->name);
    json.setIf("type", iap.attributes->inAppPurchaseType).setIf("state", iap.attributes->state);
  }
  return json;
}

OutJSON subscriptionJSON(const products::ProductCatalog::Subscription& subscription) {
  OutJSON json = OutJSON::object();
  json.set("kind", "subscription").set("id", subscription.id);
  if (subscription.attributes) {
    json.setIf("product_id", subscription.attributes->productId).setIf("name", subscription.attributes->name);
    json.setIf("period", subscription.attributes->subscriptionPeriod).setIf("state", subscription.attributes->state);
  }
  return json;
}

void printIAP(std::ostream& out, const products::ProductCatalog::IAP& iap) {
  const auto& a = iap.attributes;
  out << "  " << (a ? text(a->productId) : "-") << "  " << (a ? text(a->name) : "-") << "  "
      << (a ? text(a->inAppPurchaseType) : "-") << "  " << (a ? text(a->state) : "-") << "  (" << printable(iap.id)
      << ")\n";
}

void printSubscription(std::ostream& out, const products::ProductCatalog::Subscription& subscription) {
  const auto& a = subscription.attributes;
  out << "    " << (a ? text(a->productId) : "-") << "  " << (a ? text(a->name) : "-") << "  "
      << (a ? text(a->subscriptionPeriod) : "-") << "  " << (a ? text(a->state) : "-") << "  ("
      << printable(subscription.id) << ")\n";
}

constexpr std::string_view kAddProductSynopsis =
    "cvn add-product <app> <product ID> [--price <USD>] [--type <type>] [--period <period>] "
    "[--trial <days or duration> | --no-trial] [--keep-price] [--platform <platform>]";

}  // namespace

int addProductCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  arguments.allowOnly("add-product", {"price", "type", "period", "trial", "no-trial", "keep-price", "platform"});
  const std::vector<std::string> operands = arguments.operands(1, 2, 2, kAddProductSynopsis);
  products::AddProduct::Request request;
  request.productID = operands[1];
  if (std::optional<std::string> price = arguments.value("price")) {
    request.price = platform::parseDouble(*price);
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
  // The request's own refusals come before the account and the app are looked up.
  products::AddProduct::checkRequest(request);

  AppTarget target = appTarget(session, operands[0]);
  products::AddProduct::Plan planned = products::AddProduct::plan(
      *target.client, target.account.credentials.keyID, target.app.id, request, session.now(), session.stop());

  const bool subscription = planned.kind.kind == pricing::PriceKind::subscription;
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
  for (const std::string& warning : planned.warnings) output.notes.push_back("Warning: " + warning);
  OutJSON warnings = OutJSON::array();
  for (const std::string& warning : planned.warnings) warnings.push(warning);
  output.extra.set("app_id", target.app.id)
      .set("product_id", request.productID)
      .set("kind", pricing::priceKindRawValue(planned.kind.kind))
      .setIf("iap_type", planned.kind.iapType)
      .setIf("period", planned.kind.period)
      .set("name", planned.name)
      .setIf("existing_id", planned.existingID)
      .setIf("existing_state", planned.existingState)
      .set("warnings", std::move(warnings));
  if (!planned.changeSet.items.empty()) output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

int productsCommand(Session& session) {
  session.arguments().allowOnly("products", {});
  std::string query = session.arguments().operands(1, 1, 1, "cvn products <app>")[0];
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  client::AppRef app = client::AppResolver::resolve(query, *client, session.stop());
  products::ProductCatalog catalog = products::ProductCatalog::load(app.id, *client, session.stop());
  if (session.arguments().json()) {
    OutJSON iaps = OutJSON::array();
    for (const auto& iap : catalog.iaps) iaps.push(iapJSON(iap));
    OutJSON groups = OutJSON::array();
    for (const auto& group : catalog.groups) {
      OutJSON entry = OutJSON::object();
      entry.set("id", group.group.id);
      if (group.group.attributes) entry.setIf("reference_name", group.group.attributes->referenceName);
      OutJSON subscriptions = OutJSON::array();
      for (const auto& subscription : group.subscriptions) subscriptions.push(subscriptionJSON(subscription));
      entry.set("subscriptions", std::move(subscriptions));
      groups.push(std::move(entry));
    }
    OutJSON json = OutJSON::object();
    json.set("app_id", app.id).set("iaps", std::move(iaps)).set("subscription_groups", std::move(groups));
    session.out() << json.pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << printable(app.name) << " (" << printable(app.id) << ")\n";
  out << "In-app purchases: " << catalog.iaps.size() << '\n';
  for (const auto& iap : catalog.iaps) printIAP(out, iap);
  out << "Subscription groups: " << catalog.groups.size() << '\n';
  for (const auto& group : catalog.groups) {
    out << "  " << (group.group.attributes ? text(group.group.attributes->referenceName) : "-") << "  ("
        << printable(group.group.id) << ")\n";
    for (const auto& subscription : group.subscriptions) printSubscription(out, subscription);
  }
  return kExitOK;
}

int productCommand(Session& session) {
  session.arguments().allowOnly("product", {"app"});
  std::string productID = session.arguments().operands(1, 1, 1, "cvn product <product ID> [--app <app>]")[0];
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  client::AppRef app =
      products::ProductResolver::resolve(productID, session.arguments().value("app"), *client, session.stop());
  products::ProductCatalog catalog = products::ProductCatalog::load(app.id, *client, session.stop());
  std::optional<products::ProductCatalog::Product> product = catalog.product(productID);
  if (!product) {
    throw api::ASCError::notFound(
        fmt::format("No product {} in {} ({}); see `cvn products {}`", productID, app.name, app.id, app.id));
  }
  OutJSON json = product->ifIAP() ? iapJSON(*product->ifIAP()) : subscriptionJSON(*product->ifSubscription());
  if (session.arguments().json()) {
    json.set("app_id", app.id);
    session.out() << json.pretty() << '\n';
    return kExitOK;
  }
  session.out() << printable(app.name) << " (" << printable(app.id) << ")\n";
  if (product->ifIAP()) {
    printIAP(session.out(), *product->ifIAP());
  } else {
    printSubscription(session.out(), *product->ifSubscription());
  }
  return kExitOK;
}

}  // namespace cvn::cli
