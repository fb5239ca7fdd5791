/*
 * Checks the payload parser with a table of cases, then the whole load order against a temporary
 * folder, a scripted transport and a fixed clock. The load tests plant a cache whose EUR rate is
 * 0.5 while the served payload says 0.92, so the returned number tells which source was used.
 * Request counts and the bytes left on disk confirm it.
 */
#include "core/pricing/exchange_rates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/api/asc_error.h"
#include "core/api/decoding.h"
#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "testing/caught_asc_error.h"
#include "testing/scripted_transport.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using cvn::testing::ScriptedAnswer;
using cvn::testing::ScriptedTransport;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
namespace fs = std::filesystem;

constexpr const char* kPayload =
    R"({"result":"success","time_last_update_utc":"Fri, 02 Jan 2026 00:02:31 +0000","rates":{"USD":1,"EUR":0.92,"JPY":157.1}})";

// Returns a marker when nothing is thrown, so a comparison with an expected message fails visibly
// instead of passing by accident.
std::string errorText(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no error>";
}

struct ParseCase {
  std::string name;
  std::string payload;
  std::map<std::string, double> rates;  // empty: fails with "no rates in payload"
  std::optional<std::string> updated;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheRatesMember) {
  const ParseCase& c = GetParam();
  // An empty map switches the case to expecting the error; its `updated` value is then not looked
  // at.
  if (c.rates.empty()) {
    EXPECT_EQ(errorText([&] { ExchangeRates::parse(c.payload); }),
              "Unexpected response from exchange rates: no rates in payload");
    return;
  }
  ExchangeRates::Snapshot snapshot = ExchangeRates::parse(c.payload);
  EXPECT_EQ(snapshot.rates, c.rates);
  EXPECT_EQ(snapshot.updated, c.updated);
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores. In the mixed-type case A to D are skipped for not being numbers,
// -2 and 0 are kept, and the numeric update time is dropped because it is not text.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ParseTest,
    ::testing::Values(
        ParseCase{"RatesWinOverConversionRates", R"({"rates":{"EUR":0.9},"conversion_rates":{"GBP":0.8}})", {{"EUR", 0.9}},
                  std::nullopt},
        ParseCase{"ConversionRatesWhenRatesMissing",
                  R"({"conversion_rates":{"GBP":0.8},"time_last_update_utc":"Thu"})", {{"GBP", 0.8}}, "Thu"},
        ParseCase{"NullRatesFailWithoutLookingFurther", R"({"rates":null,"conversion_rates":{"GBP":0.8}})", {},
                  std::nullopt},
        ParseCase{"OnlyNumbersCountWhateverTheirSign",
                  R"({"rates":{"A":"1","B":null,"C":[1],"D":{"x":1},"E":-2,"F":0},"time_last_update_utc":17})",
                  {{"E", -2}, {"F", 0}}, std::nullopt},
        ParseCase{"NoNumberMember", R"({"rates":{"A":"1"}})", {}, std::nullopt},
        ParseCase{"RatesNotAnObject", R"({"rates":[1,2]})", {}, std::nullopt},
        ParseCase{"TopLevelNotAnObject", R"([{"rates":{"A":1}}])", {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ExchangeRatesTest, NonJSONFailsWithTheDecoderError) {
  EXPECT_THROW(ExchangeRates::parse("<html>"), api::DecodingError);
}

TEST(ExchangeRatesTest, SnapshotJSONIsARateFile) {
  ExchangeRates::Snapshot snapshot{{{"EUR", 0.92}, {"USD", 1}}, "Fri"};
  // The map is ordered by currency code, so EUR is written before USD and the text can be compared
  // exactly.
  EXPECT_EQ(snapshot.toJSON().compact(), R"({"rates":{"EUR":0.92,"USD":1},"time_last_update_utc":"Fri"})");
  EXPECT_EQ(ExchangeRates::parse(snapshot.toJSON().compact()), snapshot);
  // Decoding goes through the `fields` table instead of parse(), so this keeps the table's member
  // names in step with toJSON().
  EXPECT_EQ(api::decode<ExchangeRates::Snapshot>(snapshot.toJSON().compact()), snapshot);
  const ExchangeRates::Snapshot undated{{{"EUR", 0.5}}};
  EXPECT_EQ(undated.toJSON().compact(), R"({"rates":{"EUR":0.5}})");
}

// Keeps each load test away from the real cache, network and clock: the environment points into a
// temporary folder, answers come from the script, and `now` is passed in.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment = {{"HOME", folder.path().string()}, {"XDG_CACHE_HOME", (folder.path() / "cache").string()}};
    // Spelled out instead of calling cacheURL(), so a change of the cache's location makes these
    // tests fail.
    cache = folder.path() / "cache" / "Corvane" / "exchangeRates.json";
  }

  // The empty braces give a stop token that can never be asked to stop; cancellation is scripted
  // through the transport instead.
  ExchangeRates::Snapshot load() { return ExchangeRates::load(environment, *transport, now, {}); }
  void writeCache(const std::string& bytes, std::chrono::seconds age) {
    platform::createFolders(cache.parent_path());
    platform::writeFileAtomically(cache, bytes);
    // Set after the write, which would otherwise leave the real time on the file. Ages count back
    // from the fixed `now`, and a negative age dates the file after it.
    cvn::testing::setModificationTime(cache, now - age);
  }
  // An answer serves repeated loads, and a later one for the same URL takes its place.
  void serve(ScriptedAnswer answer) { transport->on("GET " + ExchangeRates::serviceURL(), std::move(answer)); }

  cvn::testing::TemporaryFolder folder;
  platform::Environment environment;
  fs::path cache;
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
};

TEST_F(LoadTest, FetchSendsOneGetAndCachesTheBodyByteForByte) {
  serve(ScriptedAnswer::status(200, kPayload));
  ExchangeRates::Snapshot snapshot = load();
  EXPECT_THAT(snapshot.rates, ElementsAre(Pair("EUR", 0.92), Pair("JPY", 157.1), Pair("USD", 1)));
  EXPECT_EQ(snapshot.updated, "Fri, 02 Jan 2026 00:02:31 +0000");
  // An assertion that ends the test, because the next line indexes the first request.
  ASSERT_EQ(transport->requests().size(), 1u);
  const client::HTTPRequest request = transport->requests()[0];
  // Compares the whole request, so an added header, such as a token, or a changed timeout fails
  // here.
  EXPECT_EQ(request, (client::HTTPRequest{"GET", ExchangeRates::serviceURL(), {{"Accept", "application/json"}},
                                          std::nullopt, 30}));
  EXPECT_TRUE(request.url.starts_with("https://"));
  EXPECT_TRUE(request.url.ends_with("/v6/latest/USD"));
  EXPECT_EQ(platform::readFile(cache), kPayload);
  // Which currencies a user converts is theirs alone: the file is the owner's only.
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LoadTest, ACacheThatIsNoRegularFileCountsAsNoCache) {
  fs::create_directories(cache);  // a folder where the file should be
  serve(ScriptedAnswer::status(200, kPayload));
  EXPECT_EQ(load().rates.at("EUR"), 0.92);
  // The fetch that just succeeded left nothing readable in the folder's place, so this failure has
  // no old rates to fall back on.
  serve(ScriptedAnswer::status(503, "down"));
  EXPECT_THAT(cvn::testing::caughtASCError([&] { load(); }).errorDescription(), HasSubstr("No exchange rates: "));
}

TEST_F(LoadTest, ACacheFileThatIsALinkIsNoCacheAndIsReplacedNeverItsTarget) {
  // The user's own rate file, fresh and valid, linked in the cache's place.
  const fs::path mine = folder.path() / "my-rates.json";
  platform::writeFileAtomically(mine, R"({"rates":{"EUR":0.5}})", fs::perms(0644));
  // Dated `now`, the linked file would pass as a fresh cache if the link were followed, and load()
  // would return 0.5 without a request.
  cvn::testing::setModificationTime(mine, now);
  platform::createFolders(cache.parent_path());
  serve(ScriptedAnswer::status(200, kPayload));
  // One target exists and the other does not. The first pass leaves a regular file in the cache's
  // place, which must be removed before the second link can be made.
  for (const fs::path& target : {mine, folder.path() / "nowhere.json"}) {
    fs::remove(cache);
    fs::create_symlink(target, cache);
    EXPECT_EQ(load().rates.at("EUR"), 0.92) << target;
    // symlink_status looks at the entry itself; plain status would follow a link and accept its
    // target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache))) << target;
    EXPECT_EQ(platform::readFile(cache), kPayload) << target;
  }
  // One request per pass shows that neither link was read as a cache.
  EXPECT_EQ(transport->requests().size(), 2u);
  EXPECT_EQ(platform::readFile(mine), R"({"rates":{"EUR":0.5}})");
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0644));
  // The write must not have gone through the dangling link and created its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "nowhere.json")));
}

TEST_F(LoadTest, OverrideFileReplacesCacheAndService) {
  // Fresh enough to be returned, so GBP alone in the result proves that the override is read
  // first.
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::seconds(10));
  platform::writeFileAtomically(folder.path() / "rates.json", R"({"rates":{"GBP":0.8}})");
  // A file the user names is read through a link, as any file of theirs.
  fs::create_symlink(folder.path() / "rates.json", folder.path() / "linked-rates.json");
  environment["EXCHANGE_RATES_PATH"] = (folder.path() / "linked-rates.json").string();
  EXPECT_EQ(load().rates, (std::map<std::string, double>{{"GBP", 0.8}}));
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_EQ(platform::readFile(cache), R"({"rates":{"EUR":0.5}})");

  environment["EXCHANGE_RATES_PATH"] = (folder.path() / "missing.json").string();
  EXPECT_THAT(errorText([&] { load(); }), ::testing::HasSubstr("missing.json"));
  EXPECT_THROW(load(), std::system_error);
  // The file is readable but holds no rates. The resulting error must come out even though the
  // valid cache is still there, and no request may be sent.
  platform::writeFileAtomically(folder.path() / "rates.json", R"({"rates":{}})");
  environment["EXCHANGE_RATES_PATH"] = (folder.path() / "rates.json").string();
  EXPECT_THROW(load(), api::ASCError);
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(LoadTest, CacheIsFreshForStrictlyLessThanADay) {
  serve(ScriptedAnswer::status(200, kPayload));
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::seconds(86399));
  EXPECT_EQ(load().rates.at("EUR"), 0.5);
  EXPECT_TRUE(transport->requests().empty());

  // At exactly 86400 seconds the strict comparison fails, so the service is asked. That fetch also
  // overwrites the cache, which is why it is planted again below.
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::seconds(86400));
  EXPECT_EQ(load().rates.at("EUR"), 0.92);
  EXPECT_EQ(transport->requests().size(), 1u);

  // A modification time after `now` counts as fresh.
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::seconds(-3600));
  EXPECT_EQ(load().rates.at("EUR"), 0.5);
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(LoadTest, AFailedFetchFallsBackToACacheOfAnyAge) {
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::hours(24 * 7));
  // Covers three ways to fail: no connection, a bad status, and a 200 whose body has no rates.
  for (ScriptedAnswer answer : {ScriptedAnswer::failure(), ScriptedAnswer::status(503), ScriptedAnswer::status(200, "{}")}) {
    serve(answer);
    EXPECT_EQ(load().rates.at("EUR"), 0.5);
  }
  // The "{}" body arrived with status 200 but failed to parse before the write, so the old cache
  // is intact.
  EXPECT_EQ(platform::readFile(cache), R"({"rates":{"EUR":0.5}})");
}

TEST_F(LoadTest, WithoutRatesTheErrorNamesTheFetchFailure) {
  struct Case {
    ScriptedAnswer answer;
    std::string message;
  };
  // The first prefix belongs to the error load() throws, and the text after "No exchange rates: "
  // is the fetch's own message. The 201 case carries a valid payload to show that the status alone
  // rejects it.
  const std::vector<Case> cases = {
      {ScriptedAnswer::status(503), "Network error: No exchange rates: Network error: exchange rates HTTP 503"},
      {ScriptedAnswer::status(201, kPayload), "Network error: No exchange rates: Network error: exchange rates HTTP 201"},
      {ScriptedAnswer::status(204), "Network error: No exchange rates: Network error: exchange rates HTTP 204"},
      {ScriptedAnswer::status(304), "Network error: No exchange rates: Network error: exchange rates HTTP 304"},
      {ScriptedAnswer::failure(), "Network error: No exchange rates: Could not connect to the server."},
      {ScriptedAnswer::status(200, R"({"rates":{}})"),
       "Network error: No exchange rates: Unexpected response from exchange rates: no rates in payload"},
  };
  for (const Case& c : cases) {
    serve(c.answer);
    api::ASCError error = cvn::testing::caughtASCError([&] { load(); });
    EXPECT_EQ(error.kind(), api::ASCError::Kind::transport);
    EXPECT_EQ(error.errorDescription(), c.message);
  }
  // No failed answer may leave a file, which could also have served as a fallback for the cases
  // after it.
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(LoadTest, AFreshCacheThatDoesNotParseIsFetchedOverAndNeverTheFallback) {
  writeCache("not json", std::chrono::seconds(60));
  serve(ScriptedAnswer::status(200, kPayload));
  EXPECT_EQ(load().rates.at("EUR"), 0.92);
  EXPECT_EQ(platform::readFile(cache), kPayload);

  // The broken text is tried both as fresh cache and as fallback, yet the message must name the
  // HTTP 500 and not the parse error.
  writeCache("not json", std::chrono::seconds(60));
  serve(ScriptedAnswer::status(500));
  EXPECT_EQ(errorText([&] { load(); }), "Network error: No exchange rates: Network error: exchange rates HTTP 500");
}

TEST_F(LoadTest, AFailedCacheWriteStillReturnsTheRatesAndCancellationIsNotAFailure) {
  platform::createFolders(folder.path() / "cache");
  // A plain file at the folder's path makes both creating the folder and writing the cache fail,
  // and load() must ignore both.
  platform::writeFileAtomically(folder.path() / "cache" / "Corvane", "a file where the folder should be");
  serve(ScriptedAnswer::status(200, kPayload));
  EXPECT_EQ(load().rates.at("EUR"), 0.92);
  // Cleared away so that writeCache can create the real folder.
  fs::remove(folder.path() / "cache" / "Corvane");

  // Too old to be fresh but valid, so an ordinary failure would return 0.5 from it; a cancelled
  // load has to throw instead.
  writeCache(R"({"rates":{"EUR":0.5}})", std::chrono::hours(48));
  serve(ScriptedAnswer::cancelled());
  EXPECT_THROW(load(), platform::CancellationError);
}

}  // namespace
}  // namespace cvn::pricing
