// `cvn prices` (today's prices of an app and its products, per territory), `cvn price-items` (what
// has a price), `cvn price-ladders` (the price points of an item per territory, cached),
// `cvn price-levels` (each territory's purchasing-power price level), `cvn rates` (the day's
// US-dollar exchange rates), `cvn ppp-prices` (the purchasing-power plan of an app's prices), the
// subscription tools `cvn equalize-prices`, `cvn match-us-prices` and `cvn ppp-clear-subs`, and
// `cvn verify-prices` (live prices tested against the purchasing-power rules).

#include <fmt/format.h>

#include <ostream>
#include <set>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/api/utc_day.h"
#include "core/platform/preferences.h"
#include "core/client/app_resolver.h"
#include "core/client/http.h"
#include "core/products/product_catalog.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/ppp_math.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_ladders.h"
#include "core/pricing/price_report.h"
#include "core/pricing/price_verification.h"
#include "core/pricing/priced_item.h"
#include "core/pricing/pricing_settings.h"
#include "core/pricing/subscription_pricing.h"
#include "core/pricing/territories.h"

namespace cvn::cli {

namespace {

// Used twice in pricesCommand, for the operand check and for the empty --product error, so both
// show the same usage text.
constexpr std::string_view kPricesSynopsis = "cvn prices <app> [--product <product ID>] [--territories <code>,...]";

// "usa, DEU" -> {"USA", "DEU"}.
std::set<std::string> territoryCodes(const std::string& text) {
  // A set, so repeated codes collapse and the result comes out in alphabetical order whatever
  // order was typed: "usa,DEU,USA" gives {"DEU", "USA"}.
  std::set<std::string> codes;
  std::size_t start = 0;
  // The <= matters: it gives an empty text, or the nothing after a trailing comma, one more pass
  // that ends in the empty-code error. For "USA," the second pass starts at 4, which equals the
  // size, so the piece is empty and the call throws. With < the stray comma would be accepted
  // silently.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // The last code has no comma after it, so its end is the end of the text. That sets start to
    // size + 1 below, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    std::string code;
    for (char c : std::string_view(text).substr(start, comma - start)) {
      // Spaces are dropped wherever they stand, and a to z is raised by plain arithmetic, so the
      // locale has no say. Other characters pass through unchanged: this function checks the form
      // of the list, not whether a territory with that code exists.
      if (c == ' ') continue;
      code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (code.empty()) {
      throw UsageError("--territories takes territory codes separated by commas, such as USA,DEU");
    }
    codes.insert(code);
    start = comma + 1;
  }
  return codes;
}

// The heading above an item's prices in `cvn prices`. The kind is compared as text: "app" yields
// the bare name, "iap" an in-app purchase, and any other value is titled a subscription, so a new
// kind needs its own case here. The product ID may be absent and the name empty; the first gets a
// placeholder, the second is left out.
std::string itemTitle(const pricing::PriceReport::Item& item) {
  if (item.kind == "app") return item.name;
  std::string title = item.kind == "iap" ? "In-app purchase" : "Subscription";
  title += "  " + (item.productID ? printable(*item.productID) : std::string("(no product ID)"));
  if (!item.name.empty()) title += "  " + printable(item.name);
  return title;
}

// One line per territory, built from left to right with the optional parts last. A missing
// currency shows as "-" and a missing price as "no price", so the columns before the optional
// parts stay in place. A scheduled price is added as "then 4.99 from 2027-01-17", with "?" when
// the start is known but the price is not.
void printPrice(std::ostream& out, const pricing::TerritoryPrice& price) {
  out << "  " << printable(price.territory) << "  " << (price.currency ? printable(*price.currency) : "-") << "  "
      << (price.price ? printable(*price.price) : "no price");
  // Three states: true prints "manual", false prints "automatic", and an absent value prints
  // nothing, since neither word could be vouched for.
  if (price.manual) out << "  " << (*price.manual ? "manual" : "automatic");
  if (price.upcoming) {
    out << "  then " << (price.upcoming->price ? printable(*price.upcoming->price) : "?") << " from "
        << printable(price.upcoming->startDate);
  }
  out << '\n';
}

// What most commands here need before they can do their work: a client for the account and the app
// the user named. pricingTarget fills the first two members; pricedItems also fills the items.
// Code that received its target from pricingTarget must not read an empty list as "this app has no
// items".
struct PricingTarget {
  std::shared_ptr<client::ASCClient> client;
  client::AppRef app;
  std::vector<pricing::PricedItem> items;
};

// The app `appQuery` names, through the account's client; no items.
PricingTarget pricingTarget(Session& session, const client::Account& account, const std::string& appQuery) {
  // The client goes in first because resolving the app on the next line already sends its requests
  // through it.
  PricingTarget target{session.client(account.credentials), {}, {}};
  target.app = client::AppResolver::resolve(appQuery, *target.client, session.stop());
  return target;
}

// The app and its priced items, subscriptions included.
PricingTarget pricedItems(Session& session, const client::Account& account, const std::string& appQuery) {
  PricingTarget target = pricingTarget(session, account, appQuery);
  // The list is asked for by the resolved app ID, not by the text the user typed, so the app has
  // to be resolved first.
  target.items = pricing::PricedItem::list(target.app.id, true, *target.client, session.stop());
  return target;
}

// Shared by the listing of `cvn price-items` and the first line of `cvn price-ladders`, so a
// change of format shows in both. An empty name or absent state becomes "-", which keeps the
// number of columns constant.
void printItem(std::ostream& out, const pricing::PricedItem& item) {
  out << "  " << pricing::priceKindRawValue(item.kind) << "  " << printable(item.productID) << "  "
      << (item.name.empty() ? "-" : printable(item.name)) << "  " << (item.state ? printable(*item.state) : "-")
      << "  (" << printable(item.id) << ")\n";
}

// `cvn price-ladders --json`: the item, its price points by territory, and the first territory
// whose read failed with why ("AFG: <the server's text>").
struct PrintedLadders {
  pricing::PricedItem item{};
  std::map<std::string, std::vector<pricing::LadderPoint>> ladders{};
  std::optional<std::string> error{};

  // Ties each JSON key to a member. The keys are part of what scripts read, so a member may be
  // renamed freely while its key text stays; a new member does not appear in the output until it
  // is listed here.
  static constexpr auto fields =
      api::fields(api::field("item", &PrintedLadders::item), api::field("ladders", &PrintedLadders::ladders),
                  api::field("error", &PrintedLadders::error));
};

// One territory of `cvn price-levels --json`: its level (US = 1) when the rates give one, and the
// published level when there is one.
struct PrintedPriceLevel {
  std::string territory{};
  std::string currency{};
  std::optional<double> level{};
  std::optional<double> publishedLevel{};

  static constexpr auto fields =
      api::fields(api::field("territory", &PrintedPriceLevel::territory),
                  api::field("currency", &PrintedPriceLevel::currency), api::field("level", &PrintedPriceLevel::level),
                  api::field("published_level", &PrintedPriceLevel::publishedLevel));
};

// What the price planners print after the plan's members (`--json`).

// `cvn ppp-prices`: the settings planned with, the data's dates and each item's plan.
struct PrintedPPPPrices {
  std::string appID{};
  double floor = 0;
  double maxLevel = 0;
  bool includeSubscriptions = false;
  // The total over all plans, kept next to them so that a reader of the JSON need not add up the
  // changes of each plan.
  std::size_t changeCount = 0;
  // The date of the purchasing-power factors, from PPPTable::asOf(). It is separate from the
  // rates' date because the two data sets age independently.
  std::string pppData{};
  std::optional<std::string> fxUpdated{};  // the rates' day, yyyy-MM-dd
  std::vector<pricing::PPP::ItemPlan> plans{};

  static constexpr auto fields = api::fields(
      api::field("app_id", &PrintedPPPPrices::appID), api::field("floor", &PrintedPPPPrices::floor),
      api::field("max_level", &PrintedPPPPrices::maxLevel),
      api::field("include_subscriptions", &PrintedPPPPrices::includeSubscriptions),
      api::field("change_count", &PrintedPPPPrices::changeCount), api::field("ppp_data", &PrintedPPPPrices::pppData),
      api::field("fx_updated", &PrintedPPPPrices::fxUpdated), api::field("plans", &PrintedPPPPrices::plans));
};

// `cvn equalize-prices` and `cvn match-us-prices`: the subscription, its territories' changes and
// warnings, and the day the prices start (absent: at once).
struct PrintedSubscriptionPrices {
  std::string appID{};
  pricing::PricedItem subscription{};
  std::vector<pricing::SubscriptionPricing::TerritoryChange> changes{};
  std::vector<std::string> warnings{};
  std::optional<std::string> startDate{};

  static constexpr auto fields = api::fields(
      api::field("app_id", &PrintedSubscriptionPrices::appID),
      api::field("subscription", &PrintedSubscriptionPrices::subscription),
      api::field("changes", &PrintedSubscriptionPrices::changes),
      api::field("warnings", &PrintedSubscriptionPrices::warnings),
      api::field("start_date", &PrintedSubscriptionPrices::startDate));
};

// `cvn ppp-clear-subs`: each subscription's pending price rows and their total.
struct PrintedPendingClear {
  std::string appID{};
  std::vector<pricing::SubscriptionPricing::PendingRow> rows{};
  // The sum of the pending counts in rows, added up by pppClearSubsCommand; the two must be
  // changed together.
  std::int64_t total = 0;

  static constexpr auto fields =
      api::fields(api::field("app_id", &PrintedPendingClear::appID), api::field("rows", &PrintedPendingClear::rows),
                  api::field("total", &PrintedPendingClear::total));
};

}  // namespace

// Resolves the app, lists its priced items and prints them. The JSON form holds the items alone,
// without the app heading of the text form. The product IDs shown here are the ones `cvn
// price-ladders` matches its second operand against.
int priceItemsCommand(Session& session) {
  std::string query = session.arguments().operands(1, 1, 1, "cvn price-items <app>")[0];
  PricingTarget target = pricedItems(session, session.account(), query);
  if (session.arguments().json()) {
    session.out() << api::encode(target.items).pretty() << '\n';
    return kExitOK;
  }
  session.out() << printable(target.app.name) << " (" << printable(target.app.id) << ")\n";
  for (const pricing::PricedItem& item : target.items) printItem(session.out(), item);
  return kExitOK;
}

// Finds one item of the app, settles which territories to read, asks the ladder cache for them and
// prints what came back. The cache's answer has two parts, the ladders it has and the failures
// with their reasons, and a requested territory may be in neither, so the text output handles all
// three cases.
int priceLaddersCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn price-ladders <app> <product ID>|app [<territory>...] [--refresh]";
  const Arguments& arguments = session.arguments();
  // The lower bound of 2 is what allows operands[0] and operands[1] to be read below without a
  // check; the rest, from index 2, are territories.
  std::vector<std::string> operands = arguments.operands(1, 2, 1000, synopsis);
  std::vector<std::string> territories;
  for (std::size_t i = 2; i < operands.size(); ++i) {
    for (const std::string& code : territoryCodes(operands[i])) territories.push_back(code);
  }
  PricingTarget target = pricedItems(session, session.account(), operands[0]);
  // Points into target.items, so target must stay alive and its list unchanged until the last use
  // of item. Null after the loop means that nothing matched.
  const pricing::PricedItem* item = nullptr;
  for (const pricing::PricedItem& candidate : target.items) {
    const bool isApp = candidate.kind == pricing::PriceKind::app;
    // The word "app" selects the app's own price and nothing else. With any other text the app
    // entry is ruled out first, and the remaining items are compared by product ID; the first
    // match wins.
    if (operands[1] == "app" ? isApp : !isApp && platform::canonicallyEqual(candidate.productID, operands[1])) {
      item = &candidate;
      break;
    }
  }
  // Thrown before any territory or ladder is requested, so a mistyped product ID costs no further
  // reads. The hint carries the resolved app ID, which can be pasted as it stands.
  if (item == nullptr) {
    throw api::ASCError::notFound(fmt::format("No subscription or IAP with productId '{}'; see `cvn price-items {}`",
                                              operands[1], target.app.id));
  }
  // No territory named means all the store's territories. The list maps territory to currency, and
  // just the codes are needed here.
  if (territories.empty()) {
    for (const auto& entry : pricing::Territories::list(*target.client, session.stop())) territories.push_back(entry.first);
  }
  pricing::PriceLadders cache{pricing::PriceLadders::defaultDirectory(session.context().folders, session.demo())};
  // The --refresh flag is handed to the cache, as is the current time; this command makes no
  // decision of its own about the age of stored ladders.
  pricing::PriceLadders::Answer answer = cache.ladders(item->kind, item->id, territories, *target.client,
                                                       arguments.flag("refresh"), session.now(), session.stop());
  const auto& ladders = answer.ladders;
  if (arguments.json()) {
    std::optional<std::string> error;
    // The JSON has room for one error, so just the first failure is reported, as territory and
    // reason. The text output below gives a reason for each territory that has one.
    if (!answer.failures.empty()) error = answer.failures.front().territory + ": " + answer.failures.front().reason;
    session.out() << api::encode(PrintedLadders{*item, ladders, error}).pretty() << '\n';
    return ladders.size() == territories.size() ? kExitOK : kExitFailure;
  }
  // Indexed by territory so that the loop below can look a reason up while it walks the requested
  // territories. emplace keeps the first reason if a territory failed more than once.
  std::map<std::string, std::string> failed;  // territory -> why its read failed
  for (const pricing::PriceLadders::Failure& failure : answer.failures) failed.emplace(failure.territory, failure.reason);
  std::ostream& out = session.out();
  printItem(out, *item);
  // Walks the requested territories, not the ladders found, so that a territory without a ladder
  // still gets its line and the user's order is kept.
  for (const std::string& territory : territories) {
    auto it = ladders.find(territory);
    if (it == ladders.end()) {
      auto reason = failed.find(territory);
      out << "  " << printable(territory)
          << (reason != failed.end() ? "  not read: " + printable(reason->second) : "  not read; try again later")
          << '\n';
      continue;
    }
    out << "  " << printable(territory) << "  " << it->second.size() << " points:";
    for (const pricing::LadderPoint& point : it->second) out << ' ' << platform::formatDouble(point.price);
    out << '\n';
  }
  return ladders.size() == territories.size() ? kExitOK : kExitFailure;
}

// Joins three sources by territory: the store's territories with their currencies, the
// purchasing-power factors combined with the day's exchange rates, and the published levels used
// as a reference. The store's list drives the loop, so --territories can narrow the output but not
// add a territory to it.
int priceLevelsCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  arguments.operands(1, 0, 0, "cvn price-levels [--territories <code>,...]");
  // Absent means no filter, which differs from an empty set; territoryCodes never returns an empty
  // set, it throws instead.
  std::optional<std::set<std::string>> only;
  if (auto text = arguments.value("territories")) only = territoryCodes(*text);
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  std::map<std::string, std::string> currencies = pricing::Territories::list(*client, session.stop());
  pricing::ExchangeRates::Snapshot rates = pricing::ExchangeRates::load(
      session.context().environment, *session.context().transport, session.now(), session.stop());
  const pricing::PPPMath math{pricing::PPPTable::factors(), rates.rates};
  std::vector<PrintedPriceLevel> printed;
  std::ostream& out = session.out();
  // The heading belongs to the text form alone: printed with --json it would come before the JSON
  // and make the output unreadable to a parser.
  if (!arguments.json()) {
    out << "Price levels (US = 1) from factors of " << pricing::PPPTable::asOf() << " and rates"
        << (rates.updated ? " of " + printable(*rates.updated) : std::string()) << '\n';
  }
  for (const auto& [territory, currency] : currencies) {
    if (only && !only->contains(territory)) continue;
    std::optional<double> level = math.level(territory, currency);
    const auto& published = pricing::PPPMath::publishedLevels();
    auto reference = published.find(territory);
    if (arguments.json()) {
      // JSON rows are collected and written in one piece after the loop, because they form a
      // single value; text rows are written as they are computed. If the filter leaves no
      // territory, the JSON is still written, with an empty list.
      printed.push_back({territory, currency, level,
                         reference != published.end() ? std::optional(reference->second) : std::nullopt});
      continue;
    }
    // Two decimals here, while the JSON above carries the unrounded level: 0.4567 prints as 0.46.
    out << "  " << printable(territory) << "  " << printable(currency) << "  "
        << (level ? platform::formatFixed(*level, 2) : std::string("no level"));
    if (reference != published.end()) out << "  (published " << platform::formatFixed(reference->second, 2) << ")";
    out << '\n';
  }
  if (arguments.json()) out << api::encode(printed).pretty() << '\n';
  return kExitOK;
}

// Loads the app's product catalog, then has the price reader build one report over the app, its
// in-app purchases and its subscriptions, limited by --product and --territories when they are
// given. Both options are checked before the account is opened, so a usage error costs no request.
int pricesCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  std::string query = arguments.operands(1, 1, 1, kPricesSynopsis)[0];
  std::optional<std::set<std::string>> territories;
  if (auto text = arguments.value("territories")) territories = territoryCodes(*text);
  std::optional<std::string> product = arguments.value("product");
  // An option given with empty text is not the same as an option left out: the latter sets no
  // product filter, the former is most likely an unset shell variable and is refused.
  if (product && product->empty()) throw UsageError(fmt::format("Missing --product; usage: {}", kPricesSynopsis));

  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  client::AppRef app = client::AppResolver::resolve(query, *client, session.stop());
  products::ProductCatalog catalog = products::ProductCatalog::load(app.id, *client, session.stop());
  pricing::PriceReport report = pricing::PriceReader::report(app.id, catalog.iaps, catalog.allSubscriptions(), product,
                                                             territories, *client, session.now(), session.stop());
  if (arguments.json()) {
    session.out() << report.toJSON().pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // The day is counted in UTC, so near midnight it can differ from the user's local date.
  out << printable(app.name) << " (" << printable(app.id) << "): prices on " << api::UTCDay::string(session.now())
      << '\n';
  for (const pricing::PriceReport::Item& item : report.items) {
    out << itemTitle(item) << '\n';
    // An item without prices keeps its title and says so, which tells it apart from an item that
    // is not in the report.
    if (item.territories.empty()) out << "  (no prices)\n";
    for (const pricing::TerritoryPrice& price : item.territories) printPrice(out, price);
  }
  return kExitOK;
}

// The one command here that opens no account: the rates come through the session's transport
// alone, so it works without App Store credentials being read by this function.
int ratesCommand(Session& session) {
  // Called for its check alone: the bounds of 0 refuse stray operands, and there is no result to
  // keep.
  session.arguments().operands(1, 0, 0, "cvn rates");
  pricing::ExchangeRates::Snapshot snapshot = pricing::ExchangeRates::load(
      session.context().environment, *session.context().transport, session.now(), session.stop());
  if (session.arguments().json()) {
    session.out() << snapshot.toJSON().pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << "Units per US dollar, " << snapshot.rates.size() << " currencies"
      << (snapshot.updated ? ", updated " + printable(*snapshot.updated) : std::string()) << '\n';
  for (const auto& [currency, rate] : snapshot.rates) {
    out << "  " << printable(currency) << "  " << platform::formatDouble(rate) << '\n';
  }
  return kExitOK;
}

namespace {

// A date of the rate service ("Mon, 01 Dec 2025 00:00:01 +0000") in ISO 8601, as dates in JSON are
// written; a text that reads as no date stays as it is.
std::string isoDateOf(const std::string& text) {
  const std::optional<std::chrono::system_clock::time_point> date = client::parseHTTPDate(text);
  return date ? isoTime(*date) : text;
}

// Passed to the operand check and, through pricingSettings, to the errors of the number options,
// so each kind of usage error of `cvn ppp-prices` shows the same line.
constexpr std::string_view kPPPSynopsis =
    "cvn ppp-prices <app> [--floor <share>] [--max-level <level>] [--no-subscriptions]";

// A number option within `range`; `fallback` when not given.
double numberOption(const Arguments& arguments, const std::string& name, double fallback,
                    pricing::PricingSettings::Range range, std::string_view meaning, std::string_view synopsis) {
  std::optional<std::string> text = arguments.value(name);
  // The fallback is returned as it is, without a range check; the range applies to what the user
  // typed.
  if (!text) return fallback;
  std::optional<double> value = pricing::PricingSettings::parseNumber(*text, range);
  // parseNumber gives no value for a text it does not accept within the range. The message offers
  // the fallback as its example, and since the fallback is the setting in force, the user sees the
  // value that leaving the option out would have used.
  if (!value) {
    throw UsageError(fmt::format("--{} takes {} from {} to {}, such as {}; usage: {}", name, meaning,
                                 platform::formatDouble(range.low), platform::formatDouble(range.high),
                                 platform::formatDouble(fallback), synopsis));
  }
  return *value;
}

// The pricing settings: the floor and maximum level of the options, else the settings the desktop
// program shares, else the defaults.
pricing::PricingSettings pricingSettings(const Arguments& arguments, const platform::Preferences& preferences,
                                         std::string_view synopsis) {
  using Settings = pricing::PricingSettings;
  // Saved settings are loaded first because each of them then serves as the fallback of its
  // option. Members without an option here, such as includeSubscriptions, keep their loaded value.
  Settings settings = Settings::load(preferences);
  settings.floor =
      numberOption(arguments, "floor", settings.floor, Settings::kFloorRange, "a share of Apple's price", synopsis);
  settings.maxLevel = numberOption(arguments, "max-level", settings.maxLevel, Settings::kMaxLevelRange,
                                   "a price level (US = 1)", synopsis);
  return settings;
}

std::string joinedCodes(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : ", ") + printable(code);
  return text;
}

// The lines that show one item's plan under the plan's items.
void describePlan(const pricing::PPP::ItemPlan& plan, std::vector<std::string>& lines) {
  const pricing::PricedItem& item = plan.item;
  std::string title = printable(item.productID);
  // The app's own entry shows no name in brackets; products show theirs when they have one.
  if (item.kind != pricing::PriceKind::app && !item.name.empty()) title += " (" + printable(item.name) + ")";
  // A plan with an error has nothing else worth printing, so it takes one line and the rest is
  // skipped. Other items' plans are still described, since the caller goes through them one by
  // one.
  if (plan.error) {
    lines.push_back(title + ": not planned: " + printable(*plan.error));
    return;
  }
  std::string head = title + ": US " + (plan.usaPrice ? platform::formatDouble(*plan.usaPrice) : "?");
  const std::size_t n = plan.changes.size();
  // The two endings swap so that noun and verb agree: 1 gives "1 price changes", 3 gives "3 prices
  // change".
  head += n == 0 ? "; no price changes" : fmt::format("; {} price{} change{}", n, n == 1 ? "" : "s", n == 1 ? "s" : "");
  // Tested apart from the count because the set of custom territories can change while no price
  // does; the line then reads "no price changes; custom territories change".
  if (plan.customSetChanges()) head += "; custom territories change";
  lines.push_back(head);
  for (const pricing::PPP::Change& change : plan.changes) {
    // With from 9.99, to 4.99, a percentChange of -50.1, a level of 0.4 and the floor applied, the
    // line is "ECU  USD  9.99 -> 4.99  (-50.1%, level 0.40, floored)". Warnings follow on the same
    // line, so one change stays one line.
    std::string line = fmt::format("  {}  {}  {} -> {}  ({}%, level {}{})", printable(change.territory),
                                   printable(change.currency), platform::formatDouble(change.from),
                                   platform::formatDouble(change.to), platform::formatFixed(change.percentChange, 1),
                                   platform::formatFixed(change.level, 2), change.floored ? ", floored" : "");
    for (const std::string& warning : change.warnings) line += "  " + printable(warning);
    lines.push_back(line);
  }
  // Two kinds of territory without a change are kept apart: these were left at Apple's price by
  // the maximum level, while those below lacked data to plan with. Raising --max-level can affect
  // the first kind.
  if (!plan.skippedRich.empty()) {
    lines.push_back("  Apple's price (level at or above the maximum): " + joinedCodes(plan.skippedRich));
  }
  if (!plan.skipped.empty()) {
    lines.push_back("  not planned (no level, rate, Apple price or price point): " + joinedCodes(plan.skipped));
  }
}

}  // namespace

int pppPricesCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  std::string query = arguments.operands(1, 1, 1, kPPPSynopsis)[0];
  // The desktop program's settings are the defaults; the options win.
  pricing::PricingSettings settings = pricingSettings(arguments, session.preferences(), kPPPSynopsis);
  // The flag can only switch subscriptions off. If the saved settings already leave them out, they
  // stay out, as there is no option to bring them in.
  if (arguments.flag("no-subscriptions")) settings.includeSubscriptions = false;

  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  client::AppRef app = client::AppResolver::resolve(query, *client, session.stop());
  // The same directory as `cvn price-ladders` uses, so the two commands work from one store of
  // ladders.
  const pricing::PriceLadders ladders{
      pricing::PriceLadders::defaultDirectory(session.context().folders, session.demo())};
  pricing::PPP::PricesPlan planned = pricing::PPP::planAppPrices(
      *client, account.credentials.keyID, app.id, settings, session.context().environment,
      *session.context().transport, ladders, session.now(), session.stop(),
      [&](const pricing::PricedItem& item, std::size_t index, std::size_t count) {
        // Progress goes to the error stream, which keeps standard output free for the plan or its
        // JSON. The index counts from 0, hence the + 1: the first of 12 items prints "Planned 1 of
        // 12".
        session.err() << "Planned " << (index + 1) << " of " << count << ": " << printable(item.productID) << '\n';
      });

  PlannedOutput output;
  for (const pricing::PPP::ItemPlan& plan : planned.plans) describePlan(plan, output.notes);
  const std::size_t changes = planned.changeCount();
  if (!planned.changeSet.items.empty()) {
    output.notes.push_back(fmt::format("{} territory price{} would change.", changes, changes == 1 ? "" : "s"));
  } else {
    // With no items in the change set, a count of 0 would explain little, so the line is worked
    // out from the plans themselves.
    output.notes.push_back(pricing::PPP::nothingPlannedLine(planned.plans));
  }
  output.notes.push_back(fmt::format("PPP data {}, exchange rates {}", pricing::PPPTable::asOf(),
                                     planned.fxUpdated ? printable(*planned.fxUpdated) : std::string("unknown")));
  output.extra = api::encode(PrintedPPPPrices{
      .appID = app.id,
      .floor = settings.floor,
      .maxLevel = settings.maxLevel,
      .includeSubscriptions = settings.includeSubscriptions,
      .changeCount = changes,
      .pppData = std::string(pricing::PPPTable::asOf()),
      .fxUpdated = planned.fxUpdated ? std::optional(isoDateOf(*planned.fxUpdated)) : std::nullopt,
      .plans = planned.plans,
  });
  // Comes last because it moves the change set out of planned, which the tests above still read.
  // Without items the plan member is left unset, and just the notes and the extra JSON are handed
  // over.
  if (!planned.changeSet.items.empty()) output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

namespace {

// A subscription tool's plan handed over as its change set: its territories' changes, its
// warnings, then "3 territories change, effective 2027-01-17.".
int handOverSubscriptionPlan(Session& session, const std::string& appID,
                             pricing::SubscriptionPricing::ToolPlan planned) {
  // Refers into planned, which was taken by value so that its change set can be moved from at the
  // end. That move touches the changeSet member alone, so plan stays valid.
  const pricing::SubscriptionPricing::Plan& plan = planned.plan;
  PlannedOutput output;
  for (const pricing::SubscriptionPricing::TerritoryChange& change : plan.changes) {
    output.notes.push_back(fmt::format("  {}  {} -> {}", printable(change.territory),
                                       change.from ? platform::formatDouble(*change.from) : "(none)",
                                       platform::formatDouble(change.to)));
  }
  for (std::string& note : pricing::SubscriptionPricing::planNotes(plan)) output.notes.push_back(std::move(note));
  output.extra =
      api::encode(PrintedSubscriptionPrices{appID, plan.subscription, plan.changes, plan.warnings, plan.startDate});
  // The test is on the plan's items, not its changes: without items there is nothing to hand over
  // as a plan, though the notes and warnings are still shown.
  if (!plan.items.empty()) output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

}  // namespace

// Resolves the app and leaves the rest to the pricing library, which gets the product ID as typed
// and finds the subscription itself. That is why pricingTarget is enough and no item list is read.
// The result goes through the same handover as `cvn match-us-prices`, so both print alike.
int equalizePricesCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(1, 2, 2, "cvn equalize-prices <app> <product ID>");
  client::Account account = session.account();
  PricingTarget target = pricingTarget(session, account, operands[0]);
  return handOverSubscriptionPlan(
      session, target.app.id,
      pricing::SubscriptionPricing::equalizeChangeSet(*target.client, account.credentials.keyID, target.app.id,
                                                      operands[1], session.now(), session.stop()));
}

// Like equalizePricesCommand, but the planning also needs the stored price ladders and the
// --allow-increase choice. The flag is passed on as it is; its effect is decided in
// matchUSChangeSet.
int matchUSPricesCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  std::vector<std::string> operands =
      arguments.operands(1, 2, 2, "cvn match-us-prices <app> <product ID> [--allow-increase]");
  client::Account account = session.account();
  PricingTarget target = pricingTarget(session, account, operands[0]);
  const pricing::PriceLadders ladders{
      pricing::PriceLadders::defaultDirectory(session.context().folders, session.demo())};
  return handOverSubscriptionPlan(
      session, target.app.id,
      pricing::SubscriptionPricing::matchUSChangeSet(*target.client, account.credentials.keyID, target.app.id,
                                                     operands[1], ladders, arguments.flag("allow-increase"),
                                                     session.now(), session.stop()));
}

// Plans the removal of pending subscription prices for the whole app, with one note per row and a
// closing note from the library. This function does not carry the removal out; it hands over a
// change set, as the other planners do.
int pppClearSubsCommand(Session& session) {
  std::string query = session.arguments().operands(1, 1, 1, "cvn ppp-clear-subs <app>")[0];
  client::Account account = session.account();
  PricingTarget target = pricingTarget(session, account, query);
  pricing::SubscriptionPricing::PendingPlan planned = pricing::SubscriptionPricing::clearPendingChangeSet(
      *target.client, account.credentials.keyID, target.app.id, session.now(), session.stop());
  // Summed here for the JSON: rows with 3 and 5 pending prices give a total of 8.
  std::int64_t total = 0;
  PlannedOutput output;
  for (const pricing::SubscriptionPricing::PendingRow& row : planned.pending.rows) {
    total += row.pending;
    output.notes.push_back(fmt::format("  {}  {} pending", printable(row.productID), row.pending));
  }
  output.notes.push_back(pricing::SubscriptionPricing::pendingNote(planned.pending));
  output.extra = api::encode(PrintedPendingClear{target.app.id, planned.pending.rows, total});
  if (!planned.pending.items.empty()) output.plan = std::move(planned.changeSet);
  return handOverPlan(session, output);
}

// Reads the live prices and reports on them without planning a change, so it prints its result
// directly rather than through handOverPlan. Floor and maximum level come from pricingSettings, as
// in `cvn ppp-prices`; to test prices set by that command, give both the same options.
int verifyPricesCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn verify-prices <app> [--floor <share>] [--max-level <level>]";
  const Arguments& arguments = session.arguments();
  std::string query = arguments.operands(1, 1, 1, synopsis)[0];
  const pricing::PricingSettings settings = pricingSettings(arguments, session.preferences(), synopsis);
  client::Account account = session.account();
  PricingTarget target = pricingTarget(session, account, query);
  const std::vector<pricing::SubscriptionPricing::VerifyRow> rows = pricing::SubscriptionPricing::verifyApp(
      *target.client, target.app.id, settings, session.context().environment, *session.context().transport,
      session.now(), session.stop());
  if (arguments.json()) {
    session.out() << api::encode(rows).pretty() << '\n';
    // Success means that the check ran, not that the prices passed. Both forms return kExitOK even
    // with findings, so a script has to look at the issues of the rows.
    return kExitOK;
  }
  std::ostream& out = session.out();
  std::string markets;
  // The heading names the sampled territories because the test covers just these; a row without
  // issues says nothing about other markets.
  for (std::string_view code : pricing::SubscriptionPricing::sampleTerritories) {
    markets += (markets.empty() ? "" : ", ") + std::string(code);
  }
  out << printable(target.app.name) << " (" << printable(target.app.id) << "): prices in " << markets
      << " against floor " << platform::formatDouble(settings.floor) << " and maximum level "
      << platform::formatDouble(settings.maxLevel) << '\n';
  std::size_t failing = 0;
  for (const pricing::SubscriptionPricing::VerifyRow& row : rows) {
    out << "  " << pricing::priceKindRawValue(row.kind) << "  " << printable(row.productID) << "  US "
        << (row.usaPrice ? platform::formatDouble(*row.usaPrice) : std::string("-"));
    // Absent and 0 differ: an absent count prints nothing, while a count of 0 prints "0
    // scheduled".
    if (row.scheduled) out << "  " << *row.scheduled << " scheduled";
    std::string issues;
    for (const std::string& issue : row.issues) issues += (issues.empty() ? "" : ", ") + printable(issue);
    out << "  " << (row.issues.empty() ? std::string("ok") : issues) << '\n';
    // Counts items, not issues: an item with three issues adds 1, which keeps the figure
    // comparable with the number of rows in the last line.
    if (!row.issues.empty()) ++failing;
  }
  if (rows.empty()) out << "  (no subscriptions or in-app purchases)\n";
  out << failing << " of " << counted(static_cast<std::int64_t>(rows.size()), "item", "items") << " with findings.\n";
  return kExitOK;
}

}  // namespace cvn::cli
