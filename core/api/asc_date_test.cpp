/*
 * Checks that equivalent date texts parse to one UTC moment while TZ names a far-off zone, and
 * that malformed or out-of-range texts give nullopt. The test changes TZ for the whole process and
 * puts the earlier state back at its end. Its checks are EXPECT rather than ASSERT, so a failed
 * one still lets the restore run.
 */
#include "core/api/asc_date.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

using namespace std::chrono;

TEST(ASCDateTest, ReadsBothFormsAsUTC) {
  // A far time zone must not change the result.
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv pointed to.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();

  const auto base = sys_days(2024y / May / 1) + 12h + 30min;
  EXPECT_EQ(ASCDate::parse("2024-05-01T12:30:00Z"), base);
  EXPECT_EQ(ASCDate::parse("2024-05-01T12:30:00.123Z"), base + 123ms);
  EXPECT_EQ(ASCDate::parse("2024-05-01T14:30:00+02:00"), base);
  EXPECT_EQ(ASCDate::parse("2024-05-01T05:30:00-0700"), base);
  EXPECT_EQ(ASCDate::parse("2024-05-01T12:30:00.5-00:00"), base + 500ms);
  EXPECT_EQ(ASCDate::parse(std::optional<std::string>("2024-05-01T12:30:00Z")), base);

  for (const char* text : {"2024-05-01", "", "2024-05-01T12:30:00", "2024-05-01 12:30:00Z", "2024-02-30T00:00:00Z",
                           "2024-05-01T24:00:00Z", "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00Zjunk",
                           // Beyond what the clock holds: unreadable, never wrapped into another date.
                           "0001-01-01T00:00:00Z", "2300-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ASCDate::parse(text).has_value()) << text;
  }
  EXPECT_FALSE(ASCDate::parse(std::optional<std::string>()).has_value());

  // The null test tells a TZ that was unset from one set to an empty text.
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace cvn::api
