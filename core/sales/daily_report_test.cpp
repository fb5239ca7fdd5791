#include "core/sales/daily_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/sales_reports.h"

namespace cvn::sales::SalesHistory {
namespace {

const std::string kHeader = "Apple Identifier\tProduct Type Identifier\tUnits\tDeveloper Proceeds\n";

// The units of each row, in order.
std::vector<std::int64_t> unitsOf(const std::vector<SalesRow>& rows) {
  std::vector<std::int64_t> units;
  for (const SalesRow& row : rows) units.push_back(row.units);
  return units;
}

TEST(ParseReport, ReadsTheFullReportFormat) {
  const std::string text = testing::salesReportText(
      {{"app.a", "1F", "12", "0.70", "US", "USD", "6401", ""},
       {"app.a.pro", "IAY", "2", "4.99", "DE", "EUR", "640101", "app.a"},
       {"app.a.gems", "IA1", "-1", "0.99", "JP", "JPY", "640102", "app.a"}},
      "2026-02-27");
  const std::vector<SalesRow> rows = parseReport(text, "2026-03-01");
  ASSERT_EQ(rows.size(), 3u);
  // Every row is dated with the day asked for, not the report's own dates.
  EXPECT_EQ(rows[0], (SalesRow{"2026-03-01", "6401", "app.a", "", "1F", "US", 12, 0.70 * 12, "USD"}));
  EXPECT_EQ(rows[1], (SalesRow{"2026-03-01", "640101", "app.a.pro", "app.a", "IAY", "DE", 2, 4.99 * 2, "EUR"}));
  EXPECT_EQ(rows[2].proceeds, -0.99);  // a refund takes its proceeds back
}

TEST(ParseReport, UnitsAndProceedsRules) {
  const std::string text = kHeader +
                           "A\t1\t3\t0.7\n"
                           "A\t1\t3.9\t1\n"
                           "A\t1\t-2.5\t1\n"
                           "A\t1\t+4\t1\n"
                           "A\t1\t0x1p3\t1\n"  // hexadecimal, as strtod reads it
                           "A\t1\t\t1\n"
                           "A\t1\tabc\t1\n"
                           "A\t1\t1,5\t1\n"
                           "A\t1\tnan\t1\n"
                           "A\t1\tinf\t1\n"
                           "A\t1\t1e30\t1\n"
                           "A\t1\t2\tabc\n"   // unreadable proceeds count as 0; the row stays
                           "A\t1\t2\t+1.5\n"
                           "A\t1\t2\tnan\n"   // not finite: 0, which the cache can store
                           "A\t1\t2\t-inf\n"
                           "A\t1\t9000000000000000000\t1e300\n"  // the product overflows: 0
                           "A\t1\t5\n";       // short line: proceeds empty
  const std::vector<SalesRow> rows = parseReport(text, "2026-03-01");
  EXPECT_EQ(unitsOf(rows), (std::vector<std::int64_t>{3, 3, -2, 4, 8, 2, 2, 2, 2, 9000000000000000000, 5}));
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].proceeds, 0.7 * 3);
  EXPECT_EQ(rows[2].proceeds, -2);
  EXPECT_EQ(rows[5].proceeds, 0);
  EXPECT_EQ(rows[6].proceeds, 3);
  for (std::size_t i : {7, 8, 9, 10}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].proceeds, 0);
  }
}

TEST(ParseReport, TextLayoutAndColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t rows;
  };
  const std::string header28 = testing::salesReportHeader() + "\n";
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"header only", header28, 0},
      {"no Developer Proceeds", "Apple Identifier\tProduct Type Identifier\tUnits\nA\t1\t3\n", 0},
      {"columns reordered, extras, CR LF, blank lines",
       "Extra\tUnits\tDeveloper Proceeds\tProduct Type Identifier\tApple Identifier\r\n\r\n"
       "x\t3\t0.5\t7\tA\r\n\n\nx\t4\t0.5\tIA1\tB\r\n",
       2},
      {"line breaks VT FF NEL LS PS",
       kHeader + "A\t1\t1\t1\vA\t1\t2\t1\fA\t1\t3\t1\xC2\x85" "A\t1\t4\t1\xE2\x80\xA8" "A\t1\t5\t1\xE2\x80\xA9", 5},
      {"line ends before Units", kHeader + "A\t1\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseReport(c.text, "2026-03-01").size(), c.rows);
  }

  // The first of two equal column names counts; fields are trimmed of spaces, tabs and no-break
  // spaces; broken UTF-8 is repaired, not refused; optional columns missing leave members empty.
  const std::string text =
      "Apple Identifier\tUnits\tProduct Type Identifier\tDeveloper Proceeds\tUnits\n"
      " A\xFF \t 2\xC2\xA0\t1\t1\t9\n";
  const std::vector<SalesRow> rows = parseReport(text, "2026-03-01");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (SalesRow{"2026-03-01", "A\xEF\xBF\xBD", "", "", "1", "", 2, 2, ""}));
}

}  // namespace
}  // namespace cvn::sales::SalesHistory
