/*
 * Pins the exact texts and defaults that the sales rules and SalesFormat give for plain values.
 * Most tests compare whole strings, so a changed word, sign or space fails them. The number and
 * date checks name their locale, which keeps them independent of the machine's settings, and only
 * the preferences test works with a file, in a temporary folder of its own.
 */
#include "app/sales/sales_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

using sales::SalesHistory::Event;
using sales::SalesHistory::Window;

// Shared by the tests below, which can do so because its methods are const and leave no visible
// state behind.
const SalesFormat english("en_US");

TEST(SalesTextsTest, PreferencesReadTheirDefaultsForAnythingElse) {
  cvn::testing::TemporaryFolder folder;
  platform::Preferences preferences(folder.path() / "preferences.json");
  // These three reads come before any write, so they show the defaults for values that were never
  // stored.
  EXPECT_EQ(readSalesDays(preferences), 30);
  EXPECT_EQ(readSalesMetric(preferences), SalesMetric::downloads);
  EXPECT_FALSE(readSalesByCountry(preferences));

  // 1 and 365 are the ends of the accepted range, with 0 and 366 just outside it. 100000 is a
  // proper number but too large, while 90.5, the quoted 90 and true are not whole numbers.
  const std::pair<const char*, int> days[] = {
      {"90", 90}, {"45", 45}, {"1", 1},   {"365", 365},   {"0", 30},   {"-5", 30},
      {"366", 30}, {"100000", 30}, {"90.5", 30}, {"\"90\"", 30}, {"true", 30},
  };
  for (const auto& [json, expected] : days) {
    // Written as raw JSON because writeSalesDays takes an int and could not store the malformed
    // entries.
    preferences.setJSON(salesDaysKey, json);
    EXPECT_EQ(readSalesDays(preferences), expected) << json;
  }
  // The loop ends on true, which reads as 30, so getting 90 here proves that the write replaced
  // it.
  writeSalesDays(preferences, 90);
  EXPECT_EQ(readSalesDays(preferences), 90);

  // The capitalised "Proceeds" comes last to show that the match is exact: it falls back to
  // downloads.
  const std::pair<const char*, SalesMetric> metrics[] = {
      {"proceeds", SalesMetric::proceeds}, {"downloads", SalesMetric::downloads}, {"Proceeds", SalesMetric::downloads}};
  for (const auto& [raw, metric] : metrics) {
    preferences.setString(salesMetricKey, raw);
    EXPECT_EQ(readSalesMetric(preferences), metric) << raw;
  }
  // Stores true because false is also the default and would not show that anything was written.
  writeSalesByCountry(preferences, true);
  EXPECT_TRUE(readSalesByCountry(preferences));
}

TEST(SalesTextsTest, TheLoadKeyEndsWithTheBarWithoutAReportsKey) {
  EXPECT_EQ(salesLoadKey(30, "89012345", std::nullopt), "30|89012345|");
  EXPECT_EQ(salesLoadKey(90, "89012345", "REPORTS1"), "90|89012345|REPORTS1");
  // An empty vendor number still leaves both bars, so the key keeps its three parts.
  EXPECT_EQ(salesLoadKey(30, "", std::nullopt), "30||");
}

TEST(SalesTextsTest, Warnings) {
  const std::string tail = " could not be downloaded, so these totals may be low. Refresh to try again.";
  // One failed day takes the singular "report"; without a reason the text ends after the advice,
  // with no empty brackets.
  EXPECT_EQ(downloadWarningText(1, std::nullopt), QString::fromStdString("1 daily report" + tail));
  EXPECT_EQ(downloadWarningText(3, "HTTP 500"), QString::fromStdString("3 daily reports" + tail + " (HTTP 500)"));
  EXPECT_EQ(currencyWarningText({"EUR", "JPY"}), "Proceeds in EUR, JPY are left out: no exchange rate for them.");
}

TEST(SalesTextsTest, NumbersMoneyAndDaysInTheUsersLocale) {
  const SalesFormat german("de_DE");
  // Each pair is a text and what it should be. The same number in two locales shows that
  // separators, the place of the dollar sign and the date order come from the locale. 2.25 is
  // exact in binary and so a true tie, and 10 keeps its ".0" because the fraction has a fixed
  // length. "QX" has the right form but no name, while "D" is refused for its length.
  const std::tuple<QString, QString> cases[] = {
      {english.integer(1234567), "1,234,567"},
      {german.integer(1234567), "1.234.567"},
      {english.usd(1234.5), "$1,234.50"},
      {english.usd(-3), "-$3.00"},
      {english.usdWhole(1234.6), "$1,235"},
      {german.usdWhole(1234.6), QString::fromUtf8("1.235\u00a0$")},
      {english.oneFraction(2.25), "2.2"},  // half to even, as ICU rounds
      {english.oneFraction(10), "10.0"},
      {english.signedPercent(0), "+0%"},
      {english.signedPercent(0.123), "+12%"},
      {english.signedPercent(-0.05), "-5%"},
      {english.date(QDate(2025, 6, 3)), "Jun 3, 2025"},
      {german.date(QDate(2025, 6, 3)), "03.06.2025"},
      {dateRangeText("2025-06-01", "2025-06-30", english), "Jun 1, 2025 to Jun 30, 2025"},
      {axisLabel(2500, SalesMetric::proceeds, english), "$2,500"},
      {axisLabel(2500, SalesMetric::downloads, english), "2,500"},
      {axisLabel(std::nan(""), SalesMetric::downloads, english), ""},
      {english.regionName("DE"), "Germany"},
      {german.regionName("DE"), "Deutschland"},
      {english.regionName("QX"), ""},
      {english.regionName("D"), ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(SalesTextsTest, TheChartsHelpNamesTheSplitOnlyWhenSplit) {
  // Compared in full, so any trace of the split would fail it; the split form below is checked as
  // far as "Hover", just past the place where the two sentences join.
  EXPECT_EQ(chartHelpText(SalesMetric::proceeds, false),
            "Proceeds per day. Hover a day for its numbers by country. Dashed lines mark price and language changes "
            "applied from this computer; hover one to find its before and after card.");
  EXPECT_TRUE(chartHelpText(SalesMetric::downloads, true)
                  .startsWith("Downloads per day, stacked by country: the top five over this period and everything "
                              "else as Others. Hover"));
}

TEST(SalesTextsTest, TheReadoutListsEveryLabelThenTheTotal) {
  // A day without any values still lists both labels, each with "0", and a zero total.
  CountrySeries::Day empty{QDate(2025, 6, 3).startOfDay(), {}};
  const DayReadoutTexts zeros = dayReadoutTexts(empty, SalesMetric::downloads, {"Germany", "Others"}, english);
  EXPECT_EQ(zeros.date, "Jun 3, 2025");
  ASSERT_EQ(zeros.rows.size(), 2u);
  EXPECT_EQ(zeros.rows[1].label, "Others");
  EXPECT_EQ(zeros.rows[1].value, "0");
  // The colour is the label's position, so the second label has 1.
  EXPECT_EQ(zeros.rows[1].colour, 1u);
  EXPECT_EQ(zeros.total, "0");

  // The middle country has no value and reads "$0.00"; the negative one lowers the total: 12.50 +
  // 0 - 3.00 = 9.50.
  CountrySeries::Day refunds{QDate(2025, 6, 3).startOfDay(), {12.5, std::nullopt, -3.0}};
  const DayReadoutTexts texts =
      dayReadoutTexts(refunds, SalesMetric::proceeds, {"Germany", "France", "Others"}, english);
  std::vector<QString> values;
  for (const auto& row : texts.rows) values.push_back(row.value);
  EXPECT_THAT(values, ::testing::ElementsAre("$12.50", "$0.00", "-$3.00"));
  EXPECT_EQ(texts.total, "$9.50");
}

TEST(SalesTextsTest, CardsCompareThePerDayAverages) {
  struct Case {
    const char* name;
    Window before;
    Window after;
    QString downloads;
    std::optional<QString> downloadsChange;
    // Compared only when a downloads change is expected, as it has no meaning without one.
    bool gain;
    QString proceeds;
    std::optional<QString> proceedsChange;
    QString footer;
  };
  // Each average divides by its own window's days: in the last case 14 / 14 = 1 before and 26 / 13
  // = 2 after, so +100%. A window of zero days averages 0, which gives no change when it comes
  // before and -100% when it comes after 28 / 14 = 2. The first case has equal downloads, and its
  // "+0%" counts as a gain.
  const Case cases[] = {
      {"unchanged", {14, 140, 28}, {14, 140, 14}, "10.0 to 10.0", "+0%", true, "$2.00 to $1.00", "-50%",
       "14 days before and after"},
      {"no days before", {0, 0, 0}, {3, 30, 3}, "0.0 to 10.0", std::nullopt, false, "$0.00 to $1.00", std::nullopt,
       "3 of 14 days after so far"},
      {"nothing after yet", {14, 28, 0}, {0, 0, 0}, "2.0 to 0.0", "-100%", false, "$0.00 to $0.00", std::nullopt,
       "0 of 14 days after so far"},
      {"thirteen days after", {14, 14, 0}, {13, 26, 0}, "1.0 to 2.0", "+100%", true, "$0.00 to $0.00", std::nullopt,
       "13 of 14 days after so far"},
  };
  for (const Case& c : cases) {
    // Only the windows vary between cases; the day, kind and command stay fixed and are checked
    // once after the loop.
    const EventCardTexts texts =
        eventCardTexts(Event{"2025-06-03", "pricing", "ppp-prices", c.before, c.after}, english);
    EXPECT_EQ(texts.downloads.values, c.downloads) << c.name;
    EXPECT_EQ(texts.downloads.change, c.downloadsChange) << c.name;
    if (c.downloadsChange) {
      EXPECT_EQ(texts.downloads.gain, c.gain) << c.name;
    }
    EXPECT_EQ(texts.proceeds.values, c.proceeds) << c.name;
    EXPECT_EQ(texts.proceeds.change, c.proceedsChange) << c.name;
    EXPECT_EQ(texts.footer, c.footer) << c.name;
  }

  // Empty windows are enough here, since the title, date and help do not depend on the figures.
  const EventCardTexts pricing = eventCardTexts(Event{"2025-06-03", "pricing", "ppp-prices", {}, {}}, english);
  EXPECT_TRUE(pricing.pricing);
  EXPECT_EQ(pricing.title, "Prices changed");
  EXPECT_EQ(pricing.date, "Jun 3, 2025");
  EXPECT_EQ(pricing.help,
            "Per-day averages over the 14 days before ppp-prices was applied and the days after it. Other things "
            "change too, so read it as a signal, not proof.");
  EXPECT_EQ(eventCardTexts(Event{"2025-06-03", "locales", "add", {}, {}}, english).title, "Languages added");
}

}  // namespace
}  // namespace cvn::app
