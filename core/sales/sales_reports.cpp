/*
 * Fetches one month's sales report, unpacks it and adds up units per app, in the order
 * latestMonthUnits, download, gunzip, unitsByApp. The only state kept between calls is the
 * constant set of product types, so calls do not affect each other. Rows that cannot be used drop
 * out silently, while request and unpacking errors travel up as exceptions. Rewording a refused
 * key is a separate step that callers take with keyRefusal.
 */
#include "core/sales/sales_reports.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "core/api/asc_error.h"
#include "core/sales/pacific_calendar.h"
#include "core/sales/report_text.h"
#include "core/sales/saturating_add.h"

namespace cvn::sales::SalesReports {

namespace {

// The Los Angeles month `monthsBack` months before `now`, as "YYYY-MM".
std::string pacificMonth(std::chrono::system_clock::time_point now, int monthsBack) {
  // Only the year and month are used, so a day moved by the step does not matter: 31 March less
  // one month still gives February.
  const CivilDate date = pacificCivilDate(now, CalendarStep::months, -monthsBack);
  return fmt::format("{:04d}-{:02d}", date.year, date.month);
}

}  // namespace

const std::set<std::string, std::less<>>& unitProductTypes() {
  static const std::set<std::string, std::less<>> types = {"1", "1F", "1T", "F1", "1E", "1EP", "1EU"};
  return types;
}

std::optional<api::ASCError> keyRefusal(const api::ASCError& error, bool hasReportsKey) {
  if (error.kind() != api::ASCError::Kind::api || (error.status() != 401 && error.status() != 403)) return std::nullopt;
  return api::ASCError::invalidCredentials(
      hasReportsKey ? "The reports key cannot read sales reports; it needs the Sales, Finance or Admin role."
                    : "This API key cannot read sales reports. Add a reports key with the Sales role in Settings > "
                      "Accounts.");
}

bool isKeyRefusal(const api::ASCError& error) {
  if (error.kind() != api::ASCError::Kind::invalidCredentials) return false;
  // Status 403 always yields a refusal, so neither optional is empty; the wording depends only on
  // the flag, so both flags cover every refusal.
  const api::ASCError refused = api::ASCError::api(403, {});
  return error == *keyRefusal(refused, true) || error == *keyRefusal(refused, false);
}

Units unitsByApp(std::string_view report) {
  Units units;
  const ReportLines text(report);
  const std::vector<std::string_view>& lines = text.lines();
  if (lines.empty()) return units;
  std::vector<std::string_view> fields;
  splitFields(lines[0], fields);
  const std::optional<std::size_t> appleID = columnIndex(fields, "Apple Identifier");
  const std::optional<std::size_t> productType = columnIndex(fields, "Product Type Identifier");
  const std::optional<std::size_t> unitsColumn = columnIndex(fields, "Units");
  if (!appleID || !productType || !unitsColumn) return units;
  // One length check per row then covers all three indexes: with columns 2, 1 and 0, a row needs
  // at least three fields.
  const std::size_t lastNeeded = std::max({*appleID, *productType, *unitsColumn});
  const auto& types = unitProductTypes();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    splitFields(lines[i], fields);
    if (fields.size() <= lastNeeded) continue;
    if (!types.contains(fields[*productType])) continue;
    const std::optional<std::int64_t> count = readUnits(fields[*unitsColumn]);
    if (!count) continue;
    // The map's transparent comparator looks up the view directly; a string is built only for an
    // ID not seen before.
    auto entry = units.find(fields[*appleID]);
    if (entry == units.end()) entry = units.emplace(std::string(fields[*appleID]), 0).first;
    entry->second = saturatingAdd(entry->second, *count);
  }
  return units;
}

Units download(const std::string& vendorNumber, const std::string& month, client::ASCClient& client,
               std::stop_token stop) {
  // The unpacked text is a temporary that lives until unitsByApp returns, which is long enough
  // because Units owns its keys.
  const std::string body = client.getData(client::Endpoint::salesReport("MONTHLY", month, vendorNumber), kAccept, kTimeout, stop);
  return unitsByApp(gunzip(body));
}

MonthUnits latestMonthUnits(const std::string& vendorNumber, client::ASCClient& client,
                            std::chrono::system_clock::time_point now, std::stop_token stop) {
  // The loop ends only by return or throw, after two rounds at most.
  for (int monthsBack = 1;; ++monthsBack) {
    std::string month = pacificMonth(now, monthsBack);
    try {
      Units units = download(vendorNumber, month, client, stop);
      return MonthUnits{std::move(month), std::move(units)};
    } catch (const api::ASCError& error) {
      // Last month's report may not exist yet: one step further back, once.
      const bool missing = error.kind() == api::ASCError::Kind::api && error.status() == 404;
      if (!missing || monthsBack > 1) throw;
    }
  }
}

}  // namespace cvn::sales::SalesReports
