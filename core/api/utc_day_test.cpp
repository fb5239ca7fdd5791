#include "core/api/utc_day.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace cvn::api {
namespace {

using namespace std::chrono;

// Runs the tests under a time zone ten hours behind UTC, as a user in Hawaii would.
class UTCDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // A POSIX zone rule (UTC-10, no daylight saving), so it holds without a time-zone database.
    setenv("TZ", "HST10", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(UTCDayTest, DayTexts) {
  const sys_seconds lastSecond = sys_days(2024y / March / 31) + 23h + 59min + 59s;
  EXPECT_EQ(UTCDay::string(lastSecond), "2024-03-31");
  EXPECT_EQ(UTCDay::string(lastSecond + 1s), "2024-04-01");
  // The process really is in a far zone: locally that moment is still the 31st.
  const std::time_t local = system_clock::to_time_t(lastSecond + 1s);
  std::tm parts{};
  ASSERT_NE(localtime_r(&local, &parts), nullptr);
  EXPECT_EQ(parts.tm_mday, 31);
  EXPECT_EQ(UTCDay::string(system_clock::time_point(lastSecond) + 999ms), "2024-03-31");
  EXPECT_EQ(UTCDay::string(sys_days(999y / January / 5)), "0999-01-05");
}

TEST_F(UTCDayTest, Adding) {
  const sys_seconds noon = sys_days(2024y / May / 10) + 12h;
  EXPECT_EQ(UTCDay::adding(noon, 0), UTCDay::string(noon));
  EXPECT_EQ(UTCDay::adding(noon, -3), "2024-05-07");
  EXPECT_EQ(UTCDay::adding(sys_days(2023y / December / 31) + 5h, 1), "2024-01-01");
  EXPECT_EQ(UTCDay::adding(sys_days(2024y / February / 28), 1), "2024-02-29");
  EXPECT_EQ(UTCDay::adding(sys_days(2023y / February / 28), 1), "2023-03-01");
  EXPECT_EQ(UTCDay::adding(system_clock::time_point(noon), 30), "2024-06-09");
}

}  // namespace
}  // namespace cvn::api
