// The demo account's generated sales reports: golden draws, the report window, monthly sums, the
// history events and the container.

#include "core/demo/demo_sales.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "core/demo/demo_sales_internal.h"
#include "core/demo/demo_store.h"
#include "core/sales/sales_reports.h"
#include "testing/failing_allocations.h"

namespace cvn::demo {
namespace {

using namespace std::chrono;
using DemoSales::Line;

std::string dayText(sys_days day) {
  const year_month_day date(day);
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// 12:00 UTC on a day: morning of the same day in Los Angeles.
system_clock::time_point noonUTC(year_month_day day) { return sys_days(day) + hours(12); }

// The report's text, unpacked by the reader the sales features use.
std::string unpack(const std::string& gzip) { return sales::SalesReports::gunzip(gzip); }

// The report's rows as fields; the first is the header.
std::vector<std::vector<std::string>> rows(const std::string& gzip) {
  std::vector<std::vector<std::string>> result;
  const std::string text = unpack(gzip);
  EXPECT_TRUE(text.ends_with('\n'));
  for (const std::string& line : splitNonEmpty(text, '\n')) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    result.push_back(std::move(fields));
  }
  return result;
}

std::optional<std::string> daily(std::string_view day, system_clock::time_point now) {
  return DemoSales::report("DAILY", day, "89012345", now);
}

TEST(DemoSalesTest, DrawsTheGoldenNumbers) {
  EXPECT_EQ(DemoSales::seed(DemoSales::kOffsetBasis, "abc"), 0xe16801510db89efdULL);
  DemoSales::Stream stream("abc");
  EXPECT_EQ(stream.next(), 0.8478532664985899);
  EXPECT_EQ(stream.next(), 0.08316319123599636);
  EXPECT_EQ(stream.next(), 0.768673880369279);

  double total = 0;
  for (const auto& [country, weight] : DemoSales::countryWeights()) total += weight;
  EXPECT_EQ(DemoSales::countryWeights().size(), 50u);
  EXPECT_EQ(total, 102.8);

  // Quillnote's US mean on a weekday is 30 x 140 / 102.8; on Tuesday 2025-03-04 it draws 31 units,
  // 5 of them (15 %, rounded) for its Mac version.
  const auto lines = DemoSales::dayLines("2025-03-04", noonUTC(2025y / March / 10));
  EXPECT_EQ(lines.at(Line{"QUILLNOTE01", "Quillnote", "1F", "6741000101", "", "US", 0, 0}), 26);
  EXPECT_EQ(lines.at(Line{"QUILLNOTE01", "Quillnote", "F1", "6741000101", "", "US", 0, 0}), 5);
  for (const auto& [line, units] : lines) {
    EXPECT_GT(units, 0);
    // Only Quillnote has a Mac version.
    if (line.type == "F1") {
      EXPECT_EQ(line.appleID, "6741000101");
    }
  }
  // The same day asked again gives the same units.
  EXPECT_EQ(DemoSales::dayLines("2025-03-04", noonUTC(2025y / March / 10)), lines);

  // A Poisson count for a small mean can be 0; a mean of 0 gives nothing and draws nothing.
  DemoSales::Stream none("x");
  EXPECT_EQ(DemoSales::units(0, none), 0);
  EXPECT_EQ(none.next(), DemoSales::Stream("x").next());
}

TEST(DemoSalesTest, WritesApplesReportForTheDaysBeforeToday) {
  const auto now = noonUTC(2025y / March / 10);  // Los Angeles: 2025-03-10
  const auto report = daily("2025-03-04", now);
  ASSERT_TRUE(report);
  const auto table = rows(*report);
  ASSERT_GT(table.size(), 100u);
  EXPECT_EQ(table[0].size(), 28u);
  EXPECT_EQ(table[0][6], "Product Type Identifier");
  EXPECT_EQ(table[0][27], "Order Type");
  const std::vector<std::string> quillnoteUS = {
      "APPLE", "US", "QUILLNOTE01", "Tidepool Software", "Quillnote", "", "1F", "26", "0.00", "03/04/2025",
      "03/04/2025", "USD", "US", "USD", "6741000101", "0.00", "", "", "", "", "Productivity", "", "iPhone", "iOS",
      "", "", "", ""};
  EXPECT_NE(std::find(table.begin(), table.end(), quillnoteUS), table.end());
  for (std::size_t i = 1; i < table.size(); ++i) {
    ASSERT_EQ(table[i].size(), 28u);
    if (i > 1) {
      // Sorted by Apple Identifier, territory, type.
      EXPECT_LE(std::tie(table[i - 1][14], table[i - 1][12], table[i - 1][6]),
                std::tie(table[i][14], table[i][12], table[i][6]));
    }
    if (table[i][6] == "IAY") {
      EXPECT_EQ(table[i][18], "New");
      EXPECT_EQ(table[i][19], "1 Month");
      EXPECT_FALSE(table[i][17].empty());
    }
  }

  // The window: yesterday through the day 365 days back; today, later days and older ones never.
  struct Case {
    std::string day;
    bool answered;
  };
  for (const Case& c : std::vector<Case>{{"2025-03-09", true},
                                         {"2024-03-10", true},
                                         {"2024-03-09", false},
                                         {"2025-03-10", false},
                                         {"2025-04-01", false}}) {
    EXPECT_EQ(daily(c.day, now).has_value(), c.answered) << c.day;
  }
  EXPECT_FALSE(DemoSales::report("DAILY", "2025-03-04", "12345678", now));
  EXPECT_FALSE(DemoSales::report("WEEKLY", "2025-03-04", "89012345", now));

  // The container: no time stamp, a zero CRC and the text's length.
  const std::string text = unpack(*report);
  EXPECT_EQ(report->substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  EXPECT_EQ(report->substr(report->size() - 8, 4), std::string(4, '\0'));
  const auto* size = reinterpret_cast<const unsigned char*>(report->data() + report->size() - 4);
  EXPECT_EQ(size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::uint32_t>(size[3]) << 24, text.size());
}

TEST(DemoSalesTest, MonthlyReportsSumTheirDays) {
  // In Los Angeles it is 2025-03-04: the current month holds the 1st to the 3rd.
  const auto now = noonUTC(2025y / March / 4);
  const auto march = DemoSales::report("MONTHLY", "2025-03", "89012345", now);
  ASSERT_TRUE(march);
  const auto table = rows(*march);
  std::map<std::string, std::int64_t> monthly;  // apple id | territory | type -> units
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_EQ(table[i][9], "03/01/2025");
    EXPECT_EQ(table[i][10], "03/03/2025");
    monthly[table[i][14] + "|" + table[i][12] + "|" + table[i][6]] += std::stoll(table[i][7]);
  }
  std::map<std::string, std::int64_t> summed;
  for (std::string_view day : {"2025-03-01", "2025-03-02", "2025-03-03"}) {
    for (const auto& [line, units] : DemoSales::dayLines(day, now)) {
      summed[line.appleID + "|" + line.territory + "|" + line.type] += units;
    }
  }
  EXPECT_EQ(monthly, summed);

  EXPECT_FALSE(DemoSales::report("MONTHLY", "2025-03", "89012345", noonUTC(2025y / March / 1)));
  // February of a year without 29 February: 28 days.
  const auto february = rows(*DemoSales::report("MONTHLY", "2025-02", "89012345", now));
  EXPECT_EQ(february[1][10], "02/28/2025");
  EXPECT_FALSE(DemoSales::report("MONTHLY", "2024-02", "89012345", now));  // older than 365 days
}

TEST(DemoSalesTest, PurchasingPowerPricesLowerPricesAndLiftDownloadsInTheirCountries) {
  // Brightloaf (1.99) got purchasing-power prices 35 days before `now` in India, not in the US.
  const auto now = noonUTC(2025y / June / 1);
  auto brightloaf = [&](std::string_view day, const std::string& country) {
    std::vector<std::pair<Line, std::int64_t>> found;
    for (const auto& entry : DemoSales::dayLines(day, now)) {
      if (entry.first.appleID == "6741000106" && entry.first.territory == country) found.push_back(entry);
    }
    return found;
  };
  std::int64_t before = 0;
  std::int64_t after = 0;
  for (int offset = 1; offset <= 28; ++offset) {
    const auto beforeDay = dayText(sys_days(2025y / June / 1) - days(35 + offset));
    const auto afterDay = dayText(sys_days(2025y / June / 1) - days(35 - offset));
    for (const auto& [line, units] : brightloaf(beforeDay, "IN")) {
      EXPECT_EQ(line.price, 1.99);
      EXPECT_EQ(line.proceeds, 1.39);
      before += units;
    }
    for (const auto& [line, units] : brightloaf(afterDay, "IN")) {
      EXPECT_NEAR(line.price, 1.99 * 0.45, 1e-12);
      EXPECT_EQ(line.proceeds, 0.63);
      after += units;
    }
    for (const auto& [line, units] : brightloaf(afterDay, "US")) {
      EXPECT_EQ(line.price, 1.99);
    }
  }
  // A lift of 2.4 on a mean of 0.35 a day.
  EXPECT_GT(after, 2 * before);
}

// zlib running out of memory while a report is packed is running out of memory, never a report
// without its body, which a sync would take for that day's broken answer. zlib's own allocations
// are the nothrow ones (its zalloc may not throw).
TEST(DemoSalesTest, PackingRunsOutOfMemoryNeverServesAnEmptyBody) {
  const std::string text = unpack(*daily("2025-03-04", noonUTC(2025y / March / 10)));
  for (const bool keepFailing : {false, true}) {
    SCOPED_TRACE(keepFailing ? "every allocation from one on failing" : "one allocation failing");
    unsigned long zlibs = 0;
    for (unsigned long number = 1;; ++number) {
      ASSERT_LT(number, 1000u);
      std::optional<std::string> packed;
      cvn::testing::failAllocationNumber(number, keepFailing);
      try {
        packed = DemoSales::gzip(text);
      } catch (const std::bad_alloc&) {
      }
      cvn::testing::failAllocationsOnThisThread(false);
      const bool struck = cvn::testing::numberedAllocationFailed();
      if (cvn::testing::numberedAllocationWasNothrow()) ++zlibs;
      cvn::testing::failAllocationNumber(0);
      if (packed) {
        EXPECT_EQ(unpack(*packed), text) << "allocation " << number << " failing";
      }
      if (!struck) break;
      EXPECT_FALSE(packed) << "allocation " << number << " failed unnoticed";
    }
    EXPECT_GE(zlibs, 1u) << "zlib's own allocations come from the program's allocator";
  }
}

TEST(DemoSalesTest, ReadsAndWritesDayTexts) {
  struct Case {
    std::string_view text;
    std::optional<year_month_day> day;
  };
  const std::vector<Case> cases = {
      {"2025-03-07", 2025y / March / 7},  {"2025-3-7", 2025y / March / 7},
      {"2024-02-29", 2024y / February / 29}, {"2026-02-30", std::nullopt},
      {"2025-13-01", 2026y / January / 1},  {"2025-03-07-x", 2025y / March / 7},
      {"2025--03-07", 2025y / March / 7}, {"2025-03", std::nullopt},
      {"latest", std::nullopt},          {"2025-03-00", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = DemoSales::parseDay(c.text);
    EXPECT_EQ(parsed ? std::optional(year_month_day(*parsed)) : std::nullopt, c.day) << c.text;
  }
  EXPECT_EQ(DemoSales::slashDate("2025-03-07"), "03/07/2025");
}

}  // namespace
}  // namespace cvn::demo
