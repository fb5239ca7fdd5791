/*
 * Checks the report code from the gzip container up to the choice of month, without a network.
 * Compressed input is built in memory by the testing helpers, and broken containers are made by
 * altering single bytes of a good one. The memory test fails one allocation after another until a
 * run gets through untouched. The month tests script an answer per request line, then look at the
 * result and at which requests were made.
 */
#include "core/sales/sales_reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/sales/sales_reports_internal.h"
#include "testing/caught_asc_error.h"
#include "testing/failing_allocations.h"
#include "testing/fake_asc.h"
#include "testing/sales_reports.h"
#include "testing/scripted_transport.h"

namespace cvn::sales {
namespace {

using api::ASCError;
using client::Endpoint;
using testing::GzipOptions;
using testing::gzipMember;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

// One app sale and one in-app purchase that names the app's SKU as its parent.
const std::string kReport = testing::salesReportText({
    {"app.a", "1F", "12", "0.70", "US", "USD", "6401", ""},
    {"app.a.pro", "IAY", "2", "4.99", "US", "USD", "640101", "app.a"},
});

// Unpacks data that must be refused and returns the message; the kind and path are checked here
// for every caller. The limit parameter needs the overload from the internal header.
std::string decodingMessage(const std::string& data, std::size_t limit = SalesReports::kMaxUnpackedBytes) {
  const ASCError error = testing::caughtASCError([&] { SalesReports::gunzip(data, limit); });
  EXPECT_EQ(error.kind(), ASCError::Kind::decoding);
  EXPECT_EQ(error.path(), "/v1/salesReports");
  return error.message();
}

TEST(SalesReportsGunzip, ReadsHeaderFieldsAndEveryMember) {
  struct Case {
    const char* name;
    std::string data;
  };
  // Each half is its own member in the "two members" case, so a reader that stops after the first
  // returns only half the text.
  const std::string half1 = kReport.substr(0, kReport.size() / 2);
  const std::string half2 = kReport.substr(kReport.size() / 2);
  const std::vector<Case> cases = {
      {"no flags", gzipMember(kReport)},
      {"file name", gzipMember(kReport, {.name = "S_D_89012345_20260301.txt"})},
      {"all header fields", gzipMember(kReport, {.extra = std::string("AP\x02\0xy", 6), .name = "r.txt",
                                                 .comment = "daily", .headerCRC = true})},
      {"wrong trailer CRC", gzipMember(kReport, {.badCRC = true})},
      // Several members, as some servers write large reports: all of them count.
      {"two members", gzipMember(half1, {.name = "a"}) + gzipMember(half2)},
      {"trailing zeros", gzipMember(kReport) + std::string(16, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SalesReports::gunzip(c.data), kReport);
  }
}

TEST(SalesReportsGunzip, RefusesBrokenContainers) {
  const std::string good = gzipMember(kReport);
  const std::string deflated = testing::rawDeflate(kReport);
  std::string corrupt = good;
  // With no optional fields the header is 10 bytes, so byte 10 starts the compressed data. The low
  // three bits of 0xff mark a final block of type 3.
  corrupt[10] = '\xff';  // a reserved DEFLATE block type
  // 78 9c opens a zlib stream, where a gzip file has 1f 8b.
  std::string zlibStream = "\x78\x9c" + deflated + "\0\0\0\0";
  // Keeps just the fixed 10-byte header; byte 3 holds the flags, and 0x08 announces a file name.
  // With the 20 letters the data is 30 bytes, more than the 18 that are refused as no gzip stream
  // at all.
  std::string nameToTheEnd = gzipMember("", {.name = "x"}).substr(0, 10);
  nameToTheEnd[3] = 0x08;
  nameToTheEnd += std::string(20, 'n');  // a file name without its zero fills the data
  std::string extraPastTheEnd = good;
  // Flag 0x04 announces an extra field whose length is the next two bytes, low byte first: 0xffff
  // claims 65535 bytes, far more than the data has.
  extraPastTheEnd[3] = 0x04;
  extraPastTheEnd[10] = '\xff';
  extraPastTheEnd[11] = '\xff';
  struct Case {
    const char* name;
    std::string data;
    std::string message;
  };
  // In the last case eight zero bytes take the place of the trailer (CRC-32 and size, four bytes
  // each), so the cut falls in the compressed data.
  const std::vector<Case> cases = {
      {"18 bytes", good.substr(0, 18), "not a gzip stream"},
      {"zlib stream", zlibStream, "not a gzip stream"},
      {"header up to the trailer", nameToTheEnd, "truncated gzip stream"},
      {"extra field past the end", extraPastTheEnd, "truncated gzip stream"},
      {"corrupt data", corrupt, "could not inflate the report: invalid block type"},
      {"data cut short", good.substr(0, good.size() / 2) + std::string(8, '\0'),
       "could not inflate the report: the compressed data ends before the end of the stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodingMessage(c.data), c.message);
  }
  // A file that unpacks beyond the limit is refused, whatever its header claims.
  EXPECT_EQ(decodingMessage(gzipMember(std::string(5000, 'a')), 4096),
            "could not inflate the report: it unpacks to more than 4096 bytes");
  // The limit itself is still allowed: 4096 bytes pass with a limit of 4096.
  EXPECT_EQ(SalesReports::gunzip(gzipMember(std::string(4096, 'a')), 4096), std::string(4096, 'a'));
}

// zlib running out of memory (its state, its window) ends the work as running out of memory does
// anywhere: it is never a report that could not be inflated, which would fail only that day.
// zlib's own allocations are the nothrow ones (its zalloc may not throw); the others grow the text.
TEST(SalesReportsGunzip, RunningOutOfMemoryIsThrownNeverADecodingError) {
  // Two members, so that the failures also reach the work on the second one.
  const std::string data = gzipMember(kReport) + gzipMember(kReport);
  for (const bool keepFailing : {false, true}) {
    unsigned long zlibs = 0;
    unsigned long number = 1;
    for (;; ++number) {
      // Stops a walk that would never come to an untouched run.
      ASSERT_LT(number, 1000u);
      std::string unpacked;
      bool threw = false;
      cvn::testing::failAllocationNumber(number, keepFailing);
      try {
        unpacked = SalesReports::gunzip(data);
      } catch (const std::bad_alloc&) {
        threw = true;
      } catch (const ASCError& error) {
        // Failing must end before the message is built, since that allocates too; the break below
        // skips the switch-off after the try block.
        cvn::testing::failAllocationsOnThisThread(false);
        ADD_FAILURE() << "allocation " << number << " failing: " << error.message();
        break;
      }
      cvn::testing::failAllocationsOnThisThread(false);
      // Both answers about this run are taken before the number is set back to 0.
      const bool struck = cvn::testing::numberedAllocationFailed();
      if (cvn::testing::numberedAllocationWasNothrow()) ++zlibs;
      cvn::testing::failAllocationNumber(0);
      // The run needed fewer allocations than `number`, so each of them has had its turn to fail,
      // and the text must now be complete.
      if (!struck) {
        EXPECT_EQ(unpacked, kReport + kReport);
        break;
      }
      EXPECT_TRUE(threw) << "allocation " << number << " failing";
    }
    EXPECT_GE(zlibs, 2u) << "zlib's own allocations (its state, its window) come from the program's allocator";
  }
}

TEST(SalesReportsUnits, SumsAppUnitsPerAppleIdentifier) {
  // Columns are found by name, and the first "Units" counts, not the one holding 99. A is 3 + 2 =
  // 5, B is 3 - 1 = 2, and C is 4 + 16 = 20. D has no readable count, so it gets no entry at all,
  // not a zero.
  const std::string report =
      "Units\tProduct Type Identifier\tApple Identifier\tUnits\r\n"
      "\r\n"
      "3\t1F\tA\t99\r\n"
      "2\tF1\tA\n"        // Mac rows add to the same app
      "3.9\t1\tB\n"       // truncated toward zero
      "-1\t1\tB\n"        // refunds subtract
      "+4\t1T\tC\n"
      "0x10\t1E\tC\n"     // strtod reads hexadecimal
      "5\tIA1\tA\n"       // in-app purchases are not downloads
      "5\tIAY\tA\n"
      "abc\t1\tD\n"
      "nan\t1\tD\n"
      "inf\t1\tD\n"
      "1e30\t1\tD\n"
      "1,5\t1\tD\n"
      "7\t1\n";           // too short: no Apple Identifier
  EXPECT_EQ(SalesReports::unitsByApp(report), (SalesReports::Units{{"A", 5}, {"B", 2}, {"C", 20}}));
}

TEST(SalesReportsUnits, SumsSaturateAndMissingColumnsGiveNothing) {
  // The first row of each app already sits at a limit of the 64-bit range, so the second would
  // overflow a plain sum.
  const std::string big = "Apple Identifier\tProduct Type Identifier\tUnits\n"
                          "A\t1\t9223372036854775807\nA\t1\t5\n"
                          "B\t1\t-9223372036854775808\nB\t1\t-5\n";
  EXPECT_EQ(SalesReports::unitsByApp(big),
            (SalesReports::Units{{"A", INT64_MAX}, {"B", INT64_MIN}}));
  EXPECT_TRUE(SalesReports::unitsByApp("Apple Identifier\tProduct Type Identifier\nA\t1\n").empty());
  EXPECT_TRUE(SalesReports::unitsByApp("").empty());
  EXPECT_EQ(SalesReports::unitProductTypes().size(), 7u);
}

std::string lineOf(const Endpoint& endpoint) {
  const std::string url = endpoint.url();
  return "GET " + url.substr(url.find('/', std::string("https://").size()));
}

std::string monthLine(const std::string& month) {
  return lineOf(Endpoint::salesReport("MONTHLY", month, "89012345"));
}

std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hour) {
  return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(hour);
}

class LatestMonthUnitsTest : public ::testing::Test {
 protected:
  // Declared before `client`, because members are initialized in order and the client is built on
  // it.
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<client::ASCClient> client = testing::makeTestClient(transport);
  const std::string monthly = gzipMember(testing::salesReportText({{"a", "1F", "40", "0", "US", "USD", "6401", ""}}));
};

TEST_F(LatestMonthUnitsTest, AsksForLastMonthInLosAngeles) {
  struct Case {
    std::chrono::system_clock::time_point now;
    std::string month;
  };
  // In the last case 03:00 UTC on 1 March is 19:00 on 28 February in Los Angeles, so the current
  // month there is February and the report wanted is January's.
  const std::vector<Case> cases = {
      {utc(2026, 3, 15, 12), "2026-02"},
      {utc(2026, 1, 15, 12), "2025-12"},
      {utc(2026, 3, 31, 18), "2026-02"},  // 31 March minus a month is the end of February
      {utc(2026, 3, 1, 3), "2026-01"},    // still 28 February in Los Angeles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    transport->on(monthLine(c.month), ScriptedAnswer::status(200, monthly));
    const SalesReports::MonthUnits result = SalesReports::latestMonthUnits("89012345", *client, c.now, {});
    EXPECT_EQ(result.month, c.month);
    EXPECT_EQ(result.units, (SalesReports::Units{{"6401", 40}}));
    const client::HTTPRequest request = transport->requests().back();
    EXPECT_EQ(request.headers.at("Accept"), "application/a-gzip");
    EXPECT_EQ(request.timeout, 60);
  }
}

TEST_F(LatestMonthUnitsTest, StepsBackOneMonthOnceWhenTheReportIsMissing) {
  const auto now = utc(2026, 3, 2, 20);
  transport->on(monthLine("2026-02"), ScriptedAnswer::apiError(404, "NOT_FOUND", "no report"));
  transport->on(monthLine("2026-01"), ScriptedAnswer::status(200, monthly));
  EXPECT_EQ(SalesReports::latestMonthUnits("89012345", *client, now, {}).month, "2026-01");

  // February still answers 404 from above, so now both months are missing and the second 404 must
  // come out.
  transport->on(monthLine("2026-01"), ScriptedAnswer::apiError(404, "NOT_FOUND", "no report"));
  EXPECT_EQ(testing::caughtASCError([&] { SalesReports::latestMonthUnits("89012345", *client, now, {}); }).status(),
            404);
  // December was not asked for: there is no third attempt.
  EXPECT_EQ(transport->count(monthLine("2025-12")), 0u);

  // Any other refusal is passed on at once.
  transport->on(monthLine("2026-02"), ScriptedAnswer::apiError(403, "FORBIDDEN", "role"));
  // January was already requested by the calls above, so the count is compared with its earlier
  // value, not with zero.
  const std::size_t before = transport->count(monthLine("2026-01"));
  EXPECT_THROW(SalesReports::latestMonthUnits("89012345", *client, now, {}), ASCError);
  EXPECT_EQ(transport->count(monthLine("2026-01")), before);
}

TEST(SalesReportsKeyRefusal, NamesTheKeyToFix) {
  const ASCError forbidden = ASCError::api(403, {});
  EXPECT_EQ(SalesReports::keyRefusal(forbidden, true)->errorDescription(),
            "The reports key cannot read sales reports; it needs the Sales, Finance or Admin role.");
  EXPECT_EQ(SalesReports::keyRefusal(ASCError::api(401, {}), false)->errorDescription(),
            "This API key cannot read sales reports. Add a reports key with the Sales role in Settings > Accounts.");
  EXPECT_EQ(SalesReports::keyRefusal(forbidden, false)->kind(), ASCError::Kind::invalidCredentials);
  EXPECT_FALSE(SalesReports::keyRefusal(ASCError::api(404, {}), true));
  // This error also concerns the key, but only errors of kind api with status 401 or 403 are
  // reworded.
  EXPECT_FALSE(SalesReports::keyRefusal(ASCError::unauthorized({}), true));
}

}  // namespace
}  // namespace cvn::sales
