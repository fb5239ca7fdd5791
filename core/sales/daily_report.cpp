#include "core/sales/daily_report.h"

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
  if (!appleID || !productType || !units || !proceeds) return rows;
  const std::optional<std::size_t> sku = columnIndex(fields, "SKU");
  const std::optional<std::size_t> parentSKU = columnIndex(fields, "Parent Identifier");
  const std::optional<std::size_t> country = columnIndex(fields, "Country Code");
  const std::optional<std::size_t> currency = columnIndex(fields, "Currency of Proceeds");

  rows.reserve(lines.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    splitFields(lines[i], fields);
    const std::optional<std::int64_t> count = readUnits(fieldAt(fields, units));
    if (!count) continue;
    double amount = readNumber(fieldAt(fields, proceeds)).value_or(0) * static_cast<double>(*count);
    if (!std::isfinite(amount)) amount = 0;
    SalesRow& row = rows.emplace_back();
    row.date = day;
    row.appleID = fieldAt(fields, appleID);
    row.sku = fieldAt(fields, sku);
    row.parentSKU = fieldAt(fields, parentSKU);
    row.productType = fieldAt(fields, productType);
    row.country = fieldAt(fields, country);
    row.units = *count;
    row.proceeds = amount;
    row.currency = fieldAt(fields, currency);
  }
  return rows;
}

}  // namespace cvn::sales::SalesHistory
