/*
 * Resolves the header line to column positions, then reads each later line through those
 * positions, so a report may order its columns freely. One field buffer serves the header and the
 * data lines, so the positions must be taken before the first data line is split. A row is added
 * only once its units are read.
 */
#include "core/sales/daily_report.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/sales/report_text.h"

namespace cvn::sales::SalesHistory {

std::vector<SalesRow> parseReport(std::string_view report, const std::string& day) {
  std::vector<SalesRow> rows;
  const ReportLines text(report);
  const std::vector<std::string_view>& lines = text.lines();
  if (lines.size() < 2) return rows;

  std::vector<std::string_view> fields;
  splitFields(lines[0], fields);
  const std::optional<std::size_t> appleID = columnIndex(fields, "Apple Identifier");
  const std::optional<std::size_t> productType = columnIndex(fields, "Product Type Identifier");
  const std::optional<std::size_t> units = columnIndex(fields, "Units");
  const std::optional<std::size_t> proceeds = columnIndex(fields, "Developer Proceeds");
  // The result is empty here too, so a caller cannot tell a missing column from a report without
  // data lines.
  if (!appleID || !productType || !units || !proceeds) return rows;
  const std::optional<std::size_t> sku = columnIndex(fields, "SKU");
  const std::optional<std::size_t> parentSKU = columnIndex(fields, "Parent Identifier");
  const std::optional<std::size_t> country = columnIndex(fields, "Country Code");
  const std::optional<std::size_t> currency = columnIndex(fields, "Currency of Proceeds");

  // The fields after the last column read are never split.
  std::size_t lastNeeded = std::max({*appleID, *productType, *units, *proceeds});
  for (const std::optional<std::size_t>& column : {sku, parentSKU, country, currency}) {
    if (column) lastNeeded = std::max(lastNeeded, *column);
  }

  rows.reserve(lines.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // An index becomes a count: with the last needed column at index 3, four fields are split.
    splitFields(lines[i], fields, lastNeeded + 1);
    const std::optional<std::int64_t> count = readUnits(fieldAt(fields, units));
    if (!count) continue;
    // Units carry the sign: -1 at 0.99 gives -0.99.
    double amount = readNumber(fieldAt(fields, proceeds)).value_or(0) * static_cast<double>(*count);
    if (!std::isfinite(amount)) amount = 0;
    // Copies the field, as the views own no characters and the rows outlive this call.
    const auto text = [&](const std::optional<std::size_t>& column) { return std::string(fieldAt(fields, column)); };
    // Built in place from its members, without zeroing the row first.
    rows.emplace_back(day, text(appleID), text(sku), text(parentSKU), text(productType), text(country), *count,
                      amount, text(currency));
  }
  return rows;
}

}  // namespace cvn::sales::SalesHistory
