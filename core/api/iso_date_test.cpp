/*
 * Checks date texts in both directions: formatISODate() on fixed instants, parseISODate() on
 * accepted and refused forms, and the two together at the limits of the supported years.
 */
#include "core/api/iso_date.h"

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

using namespace std::chrono;

TEST(ISODateTest, WritesWholeSecondsInUTC) {
  EXPECT_EQ(formatISODate(sys_days(2026y / March / 1) + 9h + 30min), "2026-03-01T09:30:00Z");
  EXPECT_EQ(formatISODate(sys_seconds{}), "1970-01-01T00:00:00Z");
  // One second before the epoch: the day is rounded down, not towards zero, so the time of day
  // stays positive.
  EXPECT_EQ(formatISODate(sys_days(1969y / December / 31) + 23h + 59min + 59s), "1969-12-31T23:59:59Z");
}

TEST(ISODateTest, ReadsTheInternetFormWithAZone) {
  const sys_seconds expected = sys_days(2024y / May / 1) + 12h + 30min;
  EXPECT_EQ(parseISODate("2024-05-01T12:30:00Z"), expected);
  EXPECT_EQ(parseISODate("2024-05-01T14:30:00+02:00"), expected);
  // Subtracting a negative offset adds it: 07:00 plus 5:30 is 12:30 UTC.
  EXPECT_EQ(parseISODate("2024-05-01T07:00:00-05:30"), expected);
  EXPECT_EQ(parseISODate("2024-02-29T00:00:00Z"), sys_seconds(sys_days(2024y / February / 29)));
}

TEST(ISODateTest, RefusesOtherForms) {
  // The last text has a sign where a digit belongs; each of the four year places must be a digit.
  for (const char* text : {"", "2024-05-01", "2024-05-01T12:30:00", "2024-05-01T12:30:00.5Z",
                           "2024-05-01 12:30:00Z", "2024-05-01T12:30Z", "2024-13-01T12:30:00Z",
                           "2023-02-29T12:30:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:30:00+0200",
                           "2024-05-01T12:30:00z", "2024-05-01T12:30:00Zx", "+024-05-01T12:30:00Z"}) {
    EXPECT_EQ(parseISODate(text), std::nullopt) << text;
  }
}

// What is read can be written back: times that fall outside the years 1 to 9999 once their offset
// is applied are refused, at both ends; the edges themselves read and write back unchanged.
TEST(ISODateTest, ReadsOnlyTimesOfTheYears1To9999) {
  // "9999-12-31T23:59:59-00:01" becomes 00:00:59 on the first day of 10000, and
  // "0001-01-01T11:59:59+12:00" falls one second short of year 1.
  for (const char* text : {"9999-12-31T23:59:59-12:00", "9999-12-31T23:59:59-00:01", "0001-01-01T00:00:00+00:01",
                           "0001-01-01T11:59:59+12:00", "0000-06-01T00:00:00Z"}) {
    EXPECT_EQ(parseISODate(text), std::nullopt) << text;
  }
  for (const char* text : {"9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"}) {
    const std::optional<sys_seconds> read = parseISODate(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(formatISODate(*read), text);
  }
  // Here the offsets lead away from the limits, so the same edge dates are accepted.
  EXPECT_EQ(formatISODate(*parseISODate("9999-12-31T23:59:59+12:00")), "9999-12-31T11:59:59Z");
  EXPECT_EQ(formatISODate(*parseISODate("0001-01-01T00:00:00-12:00")), "0001-01-01T12:00:00Z");
}

}  // namespace
}  // namespace cvn::api
