/*
 * Checks how a summary becomes the labels, day entries and bar segments of the chart, how day keys
 * turn into local dates and back, which event a hover highlights, and the series colours. The
 * series tests build a small summary by hand, construct the series with one shared English format
 * and compare label texts, stored day values and drawn points separately, because a zero can be
 * stored without being drawn. The day tests depend on the process's time zone, so those that read
 * keys first switch it to New York, whose clock changes give days of 23 and 25 hours.
 */
#include "app/sales/country_series.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <QPalette>
#include <QTimeZone>

#include "app/sales/sales_format_rules.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

using ::testing::ElementsAre;
using sales::SalesHistory::CountryDay;
using sales::SalesHistory::Summary;
using sales::SalesHistory::Territory;

// Runs the test in another local time zone, then restores the process's.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. The environment belongs to the whole process, so the object has to outlive every
  // local date the test computes.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ differs from an empty one, so a variable that did not exist before is removed
    // rather than set to "".
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read TZ again; restoring the variable alone could leave the test's zone
    // in effect.
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Territories from (code, downloads, proceeds) and their per-day rows, as the core gives them.
Summary summaryOf(std::vector<Territory> territories, std::vector<CountryDay> rows, std::vector<std::string> days) {
  // `days` alone fills `daily`, with zero totals, so a test can name a day that has no country
  // rows and still expect an entry for it.
  Summary summary;
  summary.territories = std::move(territories);
  summary.countryDaily = std::move(rows);
  for (const std::string& day : days) summary.daily.push_back({day, 0, 0});
  return summary;
}

std::vector<std::string> labelTexts(const CountrySeries& series) {
  std::vector<std::string> texts;
  for (const QString& label : series.labels) texts.push_back(label.toStdString());
  return texts;
}

const SalesFormat english("en_US");

TEST(CountrySeriesTest, RanksTheTopFiveCountriesAndSumsTheRestUnderOthers) {
  // Six positive countries; "CH" (sixth) and "AT" (no downloads at all over the period, yet with
  // a row) go under Others.
  const Summary summary = summaryOf(
      {{"US", 50, 0}, {"DE", 40, 0}, {"FR", 30, 0}, {"JP", 20, 0}, {"GB", 10, 0}, {"CH", 5, 0}, {"AT", 0, 0}},
      {{"2025-06-01", "AT", 0, 0},
       {"2025-06-01", "CH", 3, 0},
       {"2025-06-01", "US", 30, 0},
       {"2025-06-02", "CH", 2, 0},
       {"2025-06-02", "DE", 40, 0},
       {"2025-06-02", "US", 20, 0}},
      {"2025-06-01", "2025-06-02", "2025-06-03"});
  const CountrySeries series(summary, SalesMetric::downloads, english);

  EXPECT_THAT(labelTexts(series),
              ElementsAre("United States", "Germany", "France", "Japan", "United Kingdom", "Others"));
  // Asserted rather than expected, since the lookups with at() below throw when a day is missing.
  ASSERT_EQ(series.days.size(), 3u);
  const CountrySeries::Day& first = series.days.at("2025-06-01");
  EXPECT_EQ(first.value(0), 30);
  EXPECT_EQ(first.value(5), 3);  // CH's 3 and AT's 0
  EXPECT_EQ(first.total(), 33);
  // A day without rows has its entry, with no values and no points.
  EXPECT_TRUE(series.days.at("2025-06-03").values.empty());
  EXPECT_EQ(series.days.at("2025-06-03").total(), 0);
  // Points by day, then in label order.
  std::vector<std::pair<std::string, std::size_t>> points;
  for (const CountrySeries::Point& point : series.points) points.emplace_back(point.day, point.label);
  EXPECT_THAT(points, ElementsAre(std::pair<std::string, std::size_t>{"2025-06-01", 0},
                                  std::pair<std::string, std::size_t>{"2025-06-01", 5},
                                  std::pair<std::string, std::size_t>{"2025-06-02", 0},
                                  std::pair<std::string, std::size_t>{"2025-06-02", 1},
                                  std::pair<std::string, std::size_t>{"2025-06-02", 5}));
  EXPECT_EQ(series.points[0].date, salesDayDate("2025-06-01"));
}

// The two sides treat NaN differently: a NaN total is not above zero, so DE is not ranked, yet its
// NaN row is not equal to zero, so it brings in Others. The last case has no rows at all, which
// shows that names come from the territory totals: QX with 2 goes before XK with 1, although XK is
// listed first.
TEST(CountrySeriesTest, OthersOnlyWhenALeftOverRowIsNonZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Territory> territories;
    std::vector<CountryDay> rows;
    std::vector<std::string> labels;
    SalesMetric metric = SalesMetric::downloads;
  };
  const Case cases[] = {
      {"exactly five, the rest zero",
       {{"US", 5, 0}, {"DE", 4, 0}, {"FR", 3, 0}, {"JP", 2, 0}, {"GB", 1, 0}, {"AT", 0, 0}},
       {{"2025-06-01", "AT", 0, 0}, {"2025-06-01", "US", 5, 0}},
       {"United States", "Germany", "France", "Japan", "United Kingdom"}},
      {"all zero or negative: nothing", {{"US", 0, 0}, {"DE", -2, 0}}, {{"2025-06-01", "US", 0, 0}}, {}},
      {"a NaN total drops out, a NaN row of a left-over country counts",
       {{"US", 5, 5}, {"DE", 1, nan}},
       {{"2025-06-01", "DE", 1, nan}},
       {"United States", "Others"},
       SalesMetric::proceeds},
      {"a code without a name shows as itself", {{"XK", 1, 0}, {"QX", 2, 0}}, {}, {"QX", "Kosovo"}},
  };
  for (const Case& c : cases) {
    const CountrySeries series(summaryOf(c.territories, c.rows, {"2025-06-01"}), c.metric, english);
    EXPECT_EQ(labelTexts(series), c.labels) << c.name;
  }
}

TEST(CountrySeriesTest, ProceedsRankByDollarsAndRefundsGoToOthers) {
  // FR refunded more than it sold: never a top country; its rows make Others negative that day.
  // JP and DE tie on proceeds: the earlier in `territories` ranks first.
  const Summary summary = summaryOf({{"US", 9, 10}, {"FR", 8, -4}, {"JP", 7, 6}, {"DE", 1, 6}},
                                    {{"2025-06-01", "FR", 1, -5}, {"2025-06-01", "US", 2, 10},
                                     {"2025-06-02", "FR", 1, 1}, {"2025-06-02", "JP", 3, 0}},
                                    {"2025-06-01", "2025-06-02"});
  const CountrySeries series(summary, SalesMetric::proceeds, english);
  // US has 10, JP and DE 6 each, and FR's -4 keeps it out, so Others takes index 3 here rather
  // than 5.
  EXPECT_THAT(labelTexts(series), ElementsAre("United States", "Japan", "Germany", "Others"));
  EXPECT_EQ(series.days.at("2025-06-01").value(3), -5);
  EXPECT_EQ(series.days.at("2025-06-01").total(), 5);
  // JP's row of 0 dollars holds its label with 0 but draws nothing.
  const CountrySeries::Day& second = series.days.at("2025-06-02");
  ASSERT_EQ(second.values.size(), 4u);
  // Read from the vector because value() returns 0 both for a stored zero and for no value, which
  // would hide the difference between JP and DE.
  EXPECT_EQ(second.values[1], 0.0);
  EXPECT_EQ(second.values[2], std::nullopt);
  std::vector<double> values;
  for (const CountrySeries::Point& point : series.points) values.push_back(point.value);
  // US 10 and Others -5 on the first day, then FR's 1 under Others; JP's 3 downloads play no part
  // under proceeds.
  EXPECT_THAT(values, ElementsAre(10, -5, 1));
}

TEST(SalesDayTest, KeysReadAsTheLocalStartOfTheirDayAcrossADaylightSavingChange) {
  ScopedTimeZone newYork("America/New_York");
  const QDateTime march9 = salesDayDate("2025-03-09");
  // The expected date names its zone explicitly, so it does not rest on the TZ switch that the
  // function under test relies on.
  EXPECT_EQ(march9, QDateTime(QDate(2025, 3, 9), QTime(0, 0), QTimeZone("America/New_York")));
  EXPECT_EQ(march9.secsTo(salesDayDate("2025-03-10")), 23 * 3600);  // clocks went forward
  EXPECT_EQ(salesDayDate("2025-11-02").secsTo(salesDayDate("2025-11-03")), 25 * 3600);
  EXPECT_EQ(salesDayKey(QDateTime(QDate(2025, 3, 9), QTime(23, 59), QTimeZone("America/New_York"))), "2025-03-09");
  // 03:30 UTC on the 10th is still the 9th in New York.
  EXPECT_EQ(salesDayKey(QDateTime(QDate(2025, 3, 10), QTime(3, 30), Qt::UTC)), "2025-03-09");

  // Dropped pieces decide these: "x" goes and leaves three integers, while "3x" goes and leaves
  // only two. "2025-06-03-1" has four, and "2025-02-30" has three that make no calendar date.
  const std::pair<const char*, QDate> keys[] = {
      {"2025-06-03", QDate(2025, 6, 3)}, {"2025--06--03", QDate(2025, 6, 3)}, {"x-2025-6-3", QDate(2025, 6, 3)},
      {"2025-06", QDate()},              {"", QDate()},                       {"2025-02-30", QDate()},
      {"2025-06-03-1", QDate()},         {"2025-06-3x", QDate()},
  };
  for (const auto& [key, day] : keys) {
    EXPECT_EQ(salesDayDate(key), day.isValid() ? day.startOfDay() : distantPast()) << key;
  }
  EXPECT_EQ(distantPast().date(), QDate(1, 1, 1));
}

TEST(SalesDayTest, AHoveredDayHighlightsTheFirstEventWithinADayAndAHalf) {
  ScopedTimeZone newYork("America/New_York");
  const auto events = [](std::vector<std::string> days) {
    std::vector<sales::SalesHistory::Event> made;
    for (std::string& day : days) made.push_back({std::move(day), "pricing", "ppp-prices", {}, {}});
    return made;
  };
  // Noon shows that the distance is taken from the start of the hovered day. March 12 begins 48
  // hours after that start, out of reach, but exactly 36 hours (129,600 seconds) after noon, which
  // the included bound would accept.
  const QDateTime noonOfMarch10(QDate(2025, 3, 10), QTime(12, 0), QTimeZone("America/New_York"));
  struct Case {
    std::vector<std::string> events;
    std::optional<std::string> highlighted;
  };
  // March 8 starts 47 hours before the hovered day, because March 9 has 23. With both the 9th and
  // the 10th in reach, list order wins over the nearer day.
  const Case cases[] = {
      {{"2025-03-10"}, "2025-03-10"},
      {{"2025-03-09"}, "2025-03-09"},  // the day before, 23 hours long
      {{"2025-03-11"}, "2025-03-11"},
      {{"2025-03-08", "2025-03-12"}, std::nullopt},
      {{"2025-03-09", "2025-03-10"}, "2025-03-09"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(highlightedEventDay(events(c.events), noonOfMarch10), c.highlighted)
        << ::testing::PrintToString(c.events);
  }
  EXPECT_EQ(highlightedEventDay(events({"2025-03-10"}), std::nullopt), std::nullopt);
}

TEST(SalesDayTest, SeriesColoursByIndexWithOneGreyForTheRest) {
  EXPECT_EQ(seriesColor(0, false), QColor(0x2A, 0x78, 0xD6));
  EXPECT_EQ(seriesColor(0, true), QColor(0x39, 0x87, 0xE5));
  EXPECT_EQ(seriesColor(4, false), QColor(0xE8, 0x7B, 0xA4));
  // Indices 5 and 9 both lie past the five own colours; they differ here only because one asks for
  // the dark grey and the other for the light.
  EXPECT_EQ(seriesColor(5, true), QColor(0x6D, 0x6C, 0x67));
  EXPECT_EQ(seriesColor(9, false), QColor(0x9A, 0x98, 0x93));
  QPalette dark;
  // Only the window colour is set, as that is what the palette overload goes by when it picks the
  // variant.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  EXPECT_EQ(seriesColor(1, dark), seriesColor(1, true));
}

}  // namespace
}  // namespace cvn::app
