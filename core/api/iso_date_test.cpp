#include "core/api/iso_date.h"

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

using namespace std::chrono;

TEST(ISODateTest, WritesWholeSecondsInUTC) {
  EXPECT_EQ(formatISODate(sys_days(2026y / March / 1) + 9h + 30min), "2026-03-01T09:30:00Z");
  EXPECT_EQ(formatISODate(sys_seconds{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatISODate(sys_days(1969y / December / 31) + 23h + 59min + 59s), "1969-12-31T23:59:59Z");
}

TEST(ISODateTest, ReadsTheInternetFormWithAZone) {
  const sys_seconds expected = sys_days(2024y / May / 1) + 12h + 30min;
  EXPECT_EQ(parseISODate("2024-05-01T12:30:00Z"), expected);
  EXPECT_EQ(parseISODate("2024-05-01T14:30:00+02:00"), expected);
  EXPECT_EQ(parseISODate("2024-05-01T07:00:00-05:30"), expected);
  EXPECT_EQ(parseISODate("2024-02-29T00:00:00Z"), sys_seconds(sys_days(2024y / February / 29)));
}

TEST(ISODateTest, RefusesOtherForms) {
  for (const char* text : {"", "2024-05-01", "2024-05-01T12:30:00", "2024-05-01T12:30:00.5Z",
                           "2024-05-01 12:30:00Z", "2024-05-01T12:30Z", "2024-13-01T12:30:00Z",
                           "2023-02-29T12:30:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:30:00+0200",
                           "2024-05-01T12:30:00z", "2024-05-01T12:30:00Zx", "+024-05-01T12:30:00Z"}) {
    EXPECT_EQ(parseISODate(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace cvn::api
