// `cvn prices` (today's prices of an app and its products, per territory) and `cvn rates` (the
// day's US-dollar exchange rates).

#include <fmt/format.h>

#include <ostream>
#include <set>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/utc_day.h"
#include "core/client/app_resolver.h"
#include "core/products/product_catalog.h"
#include "core/platform/numbers.h"
#include "core/pricing/exchange_rates.h"
#include "core/pricing/price_report.h"

namespace cvn::cli {

namespace {

constexpr std::string_view kPricesSynopsis = "cvn prices <app> [--product <product ID>] [--territories <code>,...]";

// "usa, DEU" -> {"USA", "DEU"}.
std::set<std::string> territoryCodes(const std::string& text) {
  std::set<std::string> codes;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string code;
    for (char c : std::string_view(text).substr(start, comma - start)) {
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

std::string itemTitle(const pricing::PriceReport::Item& item) {
  if (item.kind == "app") return item.name;
  std::string title = item.kind == "iap" ? "In-app purchase" : "Subscription";
  title += "  " + (item.productID ? printable(*item.productID) : std::string("(no product ID)"));
  if (!item.name.empty()) title += "  " + printable(item.name);
  return title;
}

void printPrice(std::ostream& out, const pricing::TerritoryPrice& price) {
  out << "  " << printable(price.territory) << "  " << (price.currency ? printable(*price.currency) : "-") << "  "
      << (price.price ? printable(*price.price) : "no price");
  if (price.manual) out << "  " << (*price.manual ? "manual" : "automatic");
  if (price.upcoming) {
    out << "  then " << (price.upcoming->price ? printable(*price.upcoming->price) : "?") << " from "
        << printable(price.upcoming->startDate);
  }
  out << '\n';
}

}  // namespace

int pricesCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  arguments.allowOnly("prices", {"product", "territories"});
  std::string query = arguments.operands(1, 1, 1, kPricesSynopsis)[0];
  std::optional<std::set<std::string>> territories;
  if (auto text = arguments.value("territories")) territories = territoryCodes(*text);
  std::optional<std::string> product = arguments.value("product");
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
  out << printable(app.name) << " (" << printable(app.id) << "): prices on " << api::UTCDay::string(session.now())
      << '\n';
  for (const pricing::PriceReport::Item& item : report.items) {
    out << itemTitle(item) << '\n';
    if (item.territories.empty()) out << "  (no prices)\n";
    for (const pricing::TerritoryPrice& price : item.territories) printPrice(out, price);
  }
  return kExitOK;
}

int ratesCommand(Session& session) {
  session.arguments().allowOnly("rates", {});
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

}  // namespace cvn::cli
