#pragma once
// SalesHistory::parseReport: one unpacked daily sales summary report read into the rows that the
// sales cache keeps for its day. Rows of every product type are kept; what counts as a download is
// decided when the rows are summed. Stateless and thread-safe; never throws except std::bad_alloc.

#include <string>
#include <string_view>
#include <vector>

#include "core/sales/sales_store.h"

namespace cvn::sales::SalesHistory {

// The rows of `report`, in report order, each dated `day` (the report's own dates are not read).
// A header without "Apple Identifier", "Product Type Identifier", "Units" or "Developer Proceeds"
// gives no rows; "SKU", "Parent Identifier", "Country Code" and "Currency of Proceeds" are read
// where the header has them. A line whose units cannot be read is skipped. Proceeds are the
// per-unit "Developer Proceeds" (0 when unreadable) times the units; a product that is not a
// finite number (nan, inf, or an overflow) counts as 0, so one bad line can neither poison a sum
// nor be refused by the cache.
std::vector<SalesRow> parseReport(std::string_view report, const std::string& day);

}  // namespace cvn::sales::SalesHistory
