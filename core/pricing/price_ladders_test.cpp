/*
 * Runs PriceLadders against scripted server answers and a real temporary folder, comparing the
 * ladders returned, the requests sent and the bytes left in the cache file. A test scripts answers
 * per territory with serve(), seeds the cache through cacheLadder() or by writing a file itself,
 * then calls ladders() and counts requests with reads() or lines(). Expected files are built by
 * binaryLadder(), which spells out the binary form separately from the code under test and can
 * also produce damaged ladders. Time never comes from the system clock: fixture and cache share
 * one fixed `now`, so ages and stored times are exact.
 */
#include "core/pricing/price_ladders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/api/price_point_id.h"
#include "core/platform/files.h"
#include "core/pricing/testing/scripted_prices.h"
#include "testing/temporary_folder.h"

namespace cvn::pricing {
namespace {

using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
namespace fs = std::filesystem;

// The transport, client and request log used below come from the base fixture; this class adds the
// cache and the helpers that script it.
class PriceLaddersTest : public testing::PricingTest {
 protected:
  using Ladders = std::map<std::string, std::vector<LadderPoint>>;

  // Both serve() and reads() build their key here, so an answer is found and a request counted
  // only if path, territory filter and page limit all match what the code under test sends.
  static client::Endpoint pointsEndpoint(const std::string& territory, const std::string& item = "iap1") {
    return client::Endpoint("/v2/inAppPurchases/" + item + "/pricePoints",
                            {{"filter[territory]", territory}, {"limit", "200"}});
  }
  // Builds one answer page. A nullopt price stands for a point without a readable price, and
  // without `next` the body has no `links` at all, which ends the paging.
  static std::string page(const std::vector<std::pair<std::string, std::optional<std::string>>>& points,
                          const std::optional<std::string>& next = std::nullopt) {
    std::vector<api::JSONValue> resources;
    for (const auto& [id, price] : points) resources.push_back(testing::pricePoint("inAppPurchasePricePoints", id, price, ""));
    api::JSONValue::Object body{{"data", api::JSONValue(std::move(resources))}};
    if (next) body.emplace("links", api::JSONValue::object({{"next", *next}}));
    return api::JSONValue(std::move(body)).serialized();
  }
  // Answers are used in order and the last one repeats: a single 404 for DEU serves all three of
  // its reads in a later test.
  void serve(const std::string& territory, std::vector<ScriptedAnswer> answers) {
    transport->on(testing::getLine(pointsEndpoint(territory)), std::move(answers));
  }
  std::size_t reads(const std::string& territory) const {
    return transport->count(testing::getLine(pointsEndpoint(territory)));
  }
  // Drops the failures, so tests about them call cache.ladders() directly. The empty stop token
  // never asks for a stop.
  Ladders ladders(const std::vector<std::string>& territories, bool refresh = false) {
    return cache.ladders(PriceKind::iap, "iap1", territories, *client, refresh, now, {}).ladders;
  }
  // Caches `points` of `territory` as read `age` before now, beside the kind's other ladders.
  void cacheLadder(PriceKind kind, const std::string& territory, std::vector<LadderPoint> points,
                   std::chrono::seconds age) {
    // Reading with a clock set back 365 days keeps ladders that are already stale at `now`. A DEU
    // ladder aged 2,592,000 s lies 28,944,000 s after that earlier clock, so it counts as fresh
    // and survives when the next call rewrites the file.
    auto cached = cache.cachedLadders(kind, now - std::chrono::hours(24 * 365));
    // A negative age gives a read time in the future. A ladder already cached for the territory is
    // replaced.
    cached.insert_or_assign(territory, PriceLadders::cached(std::move(points), now - age));
    cache.store(kind, cached);
  }
  std::string cacheText(PriceKind kind = PriceKind::iap) const {
    // The placeholder makes a missing file show up as a plain mismatch when the text is compared.
    return platform::readFile(cache.cacheFile(kind)).value_or("(none)");
  }
  // One territory's ladder in the cache file's binary form (little-endian numbers): `ids` are the
  // texts after the `shared` bytes each id has of the first (default none); `idEnds` and `idBytes`
  // default to what `ids` gives.
  template <class T>
  static std::string little(T value) {
    // Copies the number's bytes and turns them round on a big-endian machine, so the expected file
    // is the same everywhere: a 32-bit 1 becomes 01 00 00 00.
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
    return bytes;
  }
  // Defaults describe a sound ladder; each optional argument overrides one part so that a test can
  // make just that part wrong. The arguments are not checked against each other.
  static std::string binaryLadder(const std::string& territory, std::int64_t readAt, const std::vector<double>& prices,
                                  const std::vector<std::string>& ids, std::optional<std::vector<std::uint32_t>> idEnds = {},
                                  std::optional<std::uint32_t> idBytes = {}, std::vector<std::uint16_t> shared = {}) {
    std::string text;
    std::vector<std::uint32_t> ends;
    for (const std::string& id : ids) {
      text += id;
      // Ends are running totals, not lengths: ids "u" and "v" give 1 and 2, so an id starts where
      // the one before it ended.
      ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
    // The head is a one-byte code length, the code, 8 bytes of read time, then 4 bytes each for
    // the point count and the id byte count: 20 bytes for a three-letter territory.
    std::string out = little(static_cast<std::uint8_t>(territory.size())) + territory + little(readAt) +
                      little(static_cast<std::uint32_t>(prices.size())) +
                      little(idBytes.value_or(static_cast<std::uint32_t>(text.size())));
    // Fills missing entries with 0, meaning the id is stored whole. The count follows the prices,
    // as the point count in the head does.
    shared.resize(prices.size());
    // The arrays follow one another whole, not point by point: 8 bytes per price, 2 per shared
    // length, 4 per end, then the id text. USA with the single id "u" takes 20 + 8 + 2 + 4 + 1 =
    // 35 bytes.
    for (double price : prices) out += little(price);
    for (std::uint16_t length : shared) out += little(length);
    for (std::uint32_t end : idEnds.value_or(ends)) out += little(end);
    return out + text;
  }

  cvn::testing::TemporaryFolder folder;
  // Declared after `folder`, whose path it needs when it is initialized. Only `directory` is
  // given, so maxAge stays at its default of 2,592,000 s.
  PriceLadders cache{folder.path() / "Corvane" / "ladders"};
  // Ladders read during a test carry this time, which is why 1'800'000'000 appears in the expected
  // files.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
};

TEST_F(PriceLaddersTest, ReadsPointsInAnswerOrderPageAfterPageAndCachesThem) {
  const std::string second = "https://api.appstoreconnect.apple.com/v2/inAppPurchases/iap1/pricePoints?cursor=2";
  const std::string id = api::PricePointID{R"({"s":"iap1","t":"JPN","p":"10003"})", "iap1", "JPN", "10003"}.encoded();
  // The points are sorted neither by id nor by price, so any reordering would show. "skip" has no
  // price and "nan" on the second page is not a usable number; both must vanish without failing
  // the read.
  serve("JPN", {ScriptedAnswer::status(200, page({{"b", "300"}, {"skip", std::nullopt}, {"a", "100"}}, second))});
  transport->on("GET /v2/inAppPurchases/iap1/pricePoints?cursor=2",
                ScriptedAnswer::status(200, page({{id, "200.5"}, {"nan", "nan"}})));
  Ladders result = ladders({"JPN"});
  EXPECT_THAT(result, ElementsAre(Pair("JPN", ElementsAre(LadderPoint{"b", 300}, LadderPoint{"a", 100},
                                                          LadderPoint{id, 200.5}))));
  // One file for the kind: each point's price and its id verbatim.
  EXPECT_EQ(cacheText(), "corvane ladders 2\n" + binaryLadder("JPN", 1'800'000'000, {300, 100, 200.5}, {"b", "a", id}));
  // The mask leaves only the owner, group and other bits, so the comparison demands read and write
  // for the owner and nothing for anyone else.
  EXPECT_EQ((fs::status(cache.cacheFile(PriceKind::iap)).permissions() & fs::perms::all), fs::perms(0600));
  // The next call is served from the cache.
  const std::size_t before = lines().size();
  EXPECT_EQ(ladders({"JPN"}), result);
  // An unchanged request log shows that the second call sent nothing at all, not merely that it
  // gave an equal result.
  EXPECT_EQ(lines().size(), before);
}

TEST_F(PriceLaddersTest, FreshCachedLaddersAreUsedAndOthersAreReadAgain) {
  // One second inside the limit. The next ladder, aged exactly 2,592,000 s, is already too old,
  // because a ladder is fresh only while its age is less than maxAge.
  cacheLadder(PriceKind::iap, "USA", {{"u", 0.99}}, std::chrono::seconds(2591999));
  cacheLadder(PriceKind::iap, "DEU", {{"d", 0.99}}, std::chrono::seconds(2592000));  // too old
  cacheLadder(PriceKind::iap, "ESP", {{"e", 0.99}}, std::chrono::seconds(-3600));    // in the future
  cacheLadder(PriceKind::subscription, "GBR", {{"g", 0.99}}, std::chrono::seconds(10));  // another kind
  for (const char* territory : {"USA", "DEU", "ESP", "GBR"}) {
    // Every territory gets an answer with a recognizable id, so a fresh ladder that was read
    // needlessly would show as "new-USA" instead of "u".
    serve(territory, {ScriptedAnswer::status(200, page({{std::string("new-") + territory, "1.99"}}))});
  }
  Ladders result = ladders({"USA", "DEU", "ESP", "GBR"});
  EXPECT_EQ(result.at("USA"), (std::vector<LadderPoint>{{"u", 0.99}}));
  EXPECT_EQ(result.at("ESP"), (std::vector<LadderPoint>{{"e", 0.99}}));
  for (const char* territory : {"DEU", "GBR"}) {
    EXPECT_EQ(result.at(territory), (std::vector<LadderPoint>{{std::string("new-") + territory, 1.99}})) << territory;
    EXPECT_EQ(reads(territory), 1u);
  }
  EXPECT_EQ(reads("USA") + reads("ESP"), 0u);
  // The file keeps the fresh ladders with the time each was read.
  auto cached = cache.cachedLadders(PriceKind::iap, now);
  // USA and ESP were kept, DEU was replaced, and GBR is new here because its cached ladder
  // belonged to subscriptions.
  EXPECT_THAT(cached, ::testing::SizeIs(4));
  EXPECT_EQ(cached.at("DEU").readAt, 1'800'000'000);
  EXPECT_EQ(cached.at("USA").readAt, 1'800'000'000 - 2591999);

  // Refresh reads every territory asked for and keeps the others.
  ladders({"USA"}, /*refresh=*/true);
  EXPECT_EQ(reads("USA"), 1u);
  cached = cache.cachedLadders(PriceKind::iap, now);
  EXPECT_EQ(cached.at("USA").points(), (std::vector<LadderPoint>{{"new-USA", 1.99}}));
  EXPECT_EQ(cached.at("ESP").points(), (std::vector<LadderPoint>{{"e", 0.99}}));
}

// Each case puts something unusable at the cache path and expects the same outcome: no exception,
// one read, and the server's ladder.
TEST_F(PriceLaddersTest, ACacheFileThatCannotBeReadIsNoCache) {
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  const fs::path file = cache.cacheFile(PriceKind::iap);
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros can only be used in functions that do; a failed one
    // leaves the lambda, not the test.
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { fs::create_directories(file / "inside"); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to a folder", [&] { fs::create_directory_symlink(folder.path(), file); }},
      {"not a ladder file", [&] { platform::writeFileAtomically(file, R"([{"id":"u","price":0.99}])"); }},
      {"a cut ladder file", [&] { platform::writeFileAtomically(file, "corvane ladders 1\nUSA\t1800000000\t2\nu\t\t1\n"); }},
      {"a price that is no number", [&] { platform::writeFileAtomically(file, "corvane ladders 1\nUSA\t1800000000\t1\nu\t\tx\n"); }},
      {"a binary file cut short", [&] {
         // Keeps 30 of the 35 bytes: head, price and shared length are whole, while the id end and
         // the id text are gone.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}).substr(0, 30));
       }},
      {"a binary file with bytes after its last ladder", [&] {
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}) + "x");
       }},
      {"a binary ladder without points", [&] {
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {}, {}));
       }},
      {"binary ladders out of order", [&] {
         // Both ladders are sound by themselves. A stored file is written from a std::map, so its
         // territories ascend, and USA before DEU breaks that order.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}) +
                                                 binaryLadder("DEU", 1'800'000'000, {1}, {"d"}));
       }},
      {"a binary price that is no number", [&] {
         // NaN compares false with everything, so a test for `price < 0` alone would let it
         // through.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {NAN}, {"u"}));
       }},
      {"binary ids that do not add up", [&] {
         // The second id would run from 2 back to 1; as unsigned 32-bit numbers that length is
         // 4,294,967,295.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1, 2}, {"u", "v"}, std::vector<std::uint32_t>{2, 1}));
       }},
      {"a binary id past the ids", [&] {
         // The text holds one byte but the id claims to end at 2.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}, std::vector<std::uint32_t>{2}));
       }},
      {"a binary empty id", [&] {
         // Both ends are 1 and nothing is shared, so the second id has no bytes.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1, 2}, {"u", ""}));
       }},
      {"a binary id sharing more than the first id holds", [&] {
         // The second id claims two bytes of the first, "u", which has only one.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1, 2}, {"u", "v"}, {}, {},
                                                                                 std::vector<std::uint16_t>{0, 2}));
       }},
      {"a binary point count past the file's end", [&] {
         // Sized from the count alone, this ladder would take 56 GiB.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + little(std::uint8_t{3}) + "USA" +
                                                 little(std::int64_t{1'800'000'000}) + little(std::uint32_t{0xFFFFFFFF}) +
                                                 little(std::uint32_t{1}) + std::string(64, '\1'));
       }},
      {"a binary id text past the file's end", [&] {
         // The id end is right and only the byte count in the head is far too large, so the count
         // itself has to be held against what is left of the file.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}, {}, 0xFFFFFFFF));
       }},
      {"a negative binary price", [&] {
         // The first price is 0, which is allowed, so it is the second that spoils the file.
         platform::writeFileAtomically(file, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {0, -0.99}, {"u", "v"}));
       }},
      {"a negative price", [&] { platform::writeFileAtomically(file, "corvane ladders 1\nUSA\t1800000000\t1\nu\t\t-0.99\n"); }},
      {"a link to a good ladder file", [&] {
         // The target is a ladder file that would load if it stood at the cache path itself, so
         // only the link can be the reason it is not used.
         const fs::path elsewhere = folder.path() / "elsewhere.ladders";
         platform::writeFileAtomically(elsewhere, "corvane ladders 2\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}));
         fs::create_symlink(elsewhere, file);
       }},
      {"a newer form", [&] {
         // The body is a valid ladder of form 2; the number in the first line alone makes the file
         // unusable.
         platform::writeFileAtomically(file, "corvane ladders 3\n" + binaryLadder("USA", 1'800'000'000, {1}, {"u"}));
       }},
  };
  std::size_t expectedReads = 0;
  for (const Case& c : cases) {
    // Gives each case an empty folder, including after the case that leaves a non-empty folder at
    // the file's path. remove_all deletes a symbolic link rather than following it, so the link to
    // the temporary folder costs nothing else.
    fs::remove_all(cache.directory);
    fs::create_directories(cache.directory);
    c.make();
    Ladders result;
    EXPECT_NO_THROW(result = ladders({"USA"})) << c.what;
    // The linked file and the newer form hold "u" at 1 while the server says 0.99, so a ladder
    // taken from either file would be noticed.
    EXPECT_THAT(result, ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99})))) << c.what;
    // The transport's count runs on through all cases, so the expected total grows by one each
    // time: the file was not used, and one good answer needed no repeat.
    EXPECT_EQ(reads("USA"), ++expectedReads) << c.what;
  }
}

TEST_F(PriceLaddersTest, ACacheFileThatIsALinkIsReplacedNeverItsTarget) {
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  const fs::path file = cache.cacheFile(PriceKind::iap);
  const fs::path mine = folder.path() / "notes.txt";
  // Mode 0644 differs from the 0600 of cache files, so a permission change reaching through the
  // link would show as well as a changed text.
  platform::writeFileAtomically(mine, "my notes", fs::perms(0644));
  fs::create_directories(cache.directory);
  // One target exists and one does not: writing through the first link would overwrite the notes,
  // through the second it would create a file.
  for (const fs::path& target : {mine, folder.path() / "nowhere.txt"}) {
    fs::remove(file);
    fs::create_symlink(target, file);
    EXPECT_THAT(ladders({"USA"}), ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99})))) << target;
    // symlink_status looks at the link itself; plain is_regular_file(file) would follow it and
    // also accept a link to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << target;
    EXPECT_THAT(cache.cachedLadders(PriceKind::iap, now), ElementsAre(Pair("USA", ::testing::_))) << target;
  }
  EXPECT_EQ(platform::readFile(mine), "my notes");
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0644));
  // Again looks without following, so nothing of any type may have appeared at the dangling
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "nowhere.txt")));
}

TEST_F(PriceLaddersTest, TheFreePointIsAPriceAndTheEarliestReadTimeIsStale) {
  // 0 is the free point, a real price.
  cacheLadder(PriceKind::iap, "USA", {{"free", 0}, {"u", 0.99}}, std::chrono::seconds(10));
  EXPECT_EQ(cache.cachedLadders(PriceKind::iap, now).at("USA").points(),
            (std::vector<LadderPoint>{{"free", 0}, {"u", 0.99}}));
  // The earliest time a file can hold is long ago, not fresh; the latest is in the future, fresh.
  std::map<std::string, PriceLadders::Cached> stored;
  // compact() takes plain seconds, so it can hold the extreme values. With this one, `now -
  // readAt` in 64 bits would overflow, so the age cannot be found by simple subtraction. One short
  // id always fits, hence the unchecked dereference.
  stored.emplace("DEU", *PriceLadders::compact({{"d", 1}}, std::numeric_limits<std::int64_t>::min()));
  stored.emplace("ESP", *PriceLadders::compact({{"e", 1}}, std::numeric_limits<std::int64_t>::max()));
  cache.store(PriceKind::iap, stored);
  EXPECT_THAT(cache.cachedLadders(PriceKind::iap, now), ElementsAre(Pair("ESP", ::testing::_)));
}

TEST_F(PriceLaddersTest, AFileOfTheOlderTextFormIsReadAndWrittenAgainInTheBinaryForm) {
  // The two long ids differ in one digit near the end of what they encode, so they share a long
  // start. They name item iap9 although ladders() asks for iap1: a cached ladder serves every item
  // of the kind, ids unchanged.
  const std::string first = api::PricePointID{R"({"s":"iap9","t":"JPN","p":"10002"})", "iap9", "JPN", "10002"}.encoded();
  const std::string id = api::PricePointID{R"({"s":"iap9","t":"JPN","p":"10003"})", "iap9", "JPN", "10003"}.encoded();
  fs::create_directories(cache.directory);
  // In the text form a territory line gives code, read time and point count, and each point line
  // gives id, a middle field that may be empty, and price. DEU was read 100,000,000 s before
  // `now`, far past the limit.
  platform::writeFileAtomically(cache.cacheFile(PriceKind::iap),
                                "corvane ladders 1\nDEU\t1700000000\t1\nd\t\t0.99\n"  // too old
                                "JPN\t1800000000\t3\n" + first + "\t10002\t100\nb\t\t300\n" + id + "\t10003\t200.5\n");
  const std::map<std::string, PriceLadders::Cached> read = cache.cachedLadders(PriceKind::iap, now);
  ASSERT_THAT(read, ElementsAre(Pair("JPN", ::testing::_)));
  const std::vector<LadderPoint> points{{first, 100}, {"b", 300}, {id, 200.5}};
  EXPECT_EQ(read.at("JPN").points(), points);
  EXPECT_EQ(read.at("JPN").readAt, 1'800'000'000);

  // A run served from it asks for nothing and leaves the file in the binary form, where an id
  // keeps only what it does not share with the first.
  EXPECT_THAT(ladders({"JPN"}), ElementsAre(Pair("JPN", points)));
  // With no request sent, the rewrite checked below is due to the file's old form and not to newly
  // read ladders.
  EXPECT_THAT(lines(), IsEmpty());
  // This form of std::mismatch is given no end for `id`, so it relies on `id` being no shorter
  // than `first`.
  const auto shared = static_cast<std::uint16_t>(std::mismatch(first.begin(), first.end(), id.begin()).first - first.begin());
  // Without a real common start the comparison below would pass even if ids were stored whole.
  ASSERT_GT(shared, 20);
  // Sharing is counted against the first id, not the one before: the third id skips its common
  // start although "b" stands between them. The first id is stored whole with 0. DEU, being stale,
  // is not written back.
  EXPECT_EQ(cacheText(), "corvane ladders 2\n" + binaryLadder("JPN", 1'800'000'000, {100, 300, 200.5},
                                                               {first, "b", id.substr(shared)}, {}, {},
                                                               {0, 0, shared}));
  // Equality covers ids, prices and read times, so the change of form has lost nothing.
  EXPECT_EQ(cache.cachedLadders(PriceKind::iap, now), read);
}

TEST_F(PriceLaddersTest, FailedOrEmptyAnswersAreReadAgainUpToThreeTimes) {
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  serve("DEU", {ScriptedAnswer::apiError(404, "NOT_FOUND", "gone")});
  // An answered read without any priced point counts as a pass just like a failed one, so FRA gets
  // its ladder only on the third pass.
  serve("FRA", {ScriptedAnswer::status(200, page({{"nothing", std::nullopt}})), ScriptedAnswer::failure(),
                ScriptedAnswer::status(200, page({{"f", "1.09"}}))});
  Ladders result;
  EXPECT_NO_THROW(result = ladders({"USA", "DEU", "FRA"}));
  EXPECT_THAT(result, ElementsAre(Pair("FRA", ElementsAre(LadderPoint{"f", 1.09})),
                                  Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_EQ(reads("USA"), 1u);
  EXPECT_EQ(reads("DEU"), 3u);
  EXPECT_GE(reads("FRA"), 3u);  // the transport failure is also retried by the client
  // Nothing is stored for a territory given up, so the next call tries it again.
  EXPECT_FALSE(cache.cachedLadders(PriceKind::iap, now).contains("DEU"));
}

// A territory left out because its last read failed is named with the failure's text, in the
// order asked; one whose last read was answered, even without a point, or that was read after all,
// is not.
TEST_F(PriceLaddersTest, TerritoriesWhoseLastReadFailedAreNamedWithWhy) {
  const ScriptedAnswer refused = ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "not allowed");
  const ScriptedAnswer empty = ScriptedAnswer::status(200, page({}));
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  serve("DEU", {refused});
  // FRA and GBR are mirror images: FRA fails twice and then gets an empty answer, so it is absent
  // without a failure; GBR is answered twice and fails last, so it is named.
  serve("FRA", {refused, refused, empty});
  serve("GBR", {empty, empty, ScriptedAnswer::apiError(404, "NOT_FOUND", "gone")});
  serve("ITA", {refused, ScriptedAnswer::status(200, page({{"i", "1.09"}}))});
  // GBR is asked for before DEU, so failures sorted by territory would not match the expected
  // order.
  const PriceLadders::Answer answer =
      cache.ladders(PriceKind::iap, "iap1", {"USA", "GBR", "ITA", "FRA", "DEU"}, *client, false, now, {});
  EXPECT_THAT(answer.ladders, ElementsAre(Pair("ITA", ::testing::_), Pair("USA", ::testing::_)));
  EXPECT_THAT(answer.failures,
              ElementsAre(PriceLadders::Failure{"GBR", "gone"}, PriceLadders::Failure{"DEU", "not allowed"}));
}

TEST_F(PriceLaddersTest, LaddersThatCannotBeWrittenAreNeverCached) {
  EXPECT_EQ(cache.cacheFile(PriceKind::app), cache.directory / "app.ladders");
  EXPECT_EQ(cache.cacheFile(PriceKind::subscription), cache.directory / "subscription.ladders");
  // Each of the first three breaks one storing rule: a lower-case code, a line break in an id, a
  // negative price. DEU is the sound one that must still be cached.
  serve("usa", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  serve("USA", {ScriptedAnswer::status(200, page({{"line\nbreak", "0.99"}}))});
  serve("FRA", {ScriptedAnswer::status(200, page({{"f", "0"}, {"minus", "-0.99"}}))});
  serve("DEU", {ScriptedAnswer::status(200, page({{"d", "0.99"}}))});
  // The caller gets all four ladders, negative price included; the rules apply to the file only.
  // "usa" comes last because std::map compares bytes and capitals sort before small letters.
  EXPECT_THAT(ladders({"usa", "USA", "FRA", "DEU"}),
              ElementsAre(Pair("DEU", ElementsAre(LadderPoint{"d", 0.99})),
                          Pair("FRA", ElementsAre(LadderPoint{"f", 0}, LadderPoint{"minus", -0.99})),
                          Pair("USA", ElementsAre(LadderPoint{"line\nbreak", 0.99})),
                          Pair("usa", ElementsAre(LadderPoint{"u", 0.99}))));
  // A negative price would make the whole file no cache: its ladder is left out, the others kept.
  EXPECT_THAT(cache.cachedLadders(PriceKind::iap, now), ElementsAre(Pair("DEU", ::testing::_)));
}

TEST_F(PriceLaddersTest, PathsByKindAndAnItemThatCannotBeAskedFor) {
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::subscription, "s1"), "/v1/subscriptions/s1/pricePoints");
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::iap, "i1"), "/v2/inAppPurchases/i1/pricePoints");
  EXPECT_EQ(PriceLadders::pricePointsPath(PriceKind::app, "a1"), "/v1/apps/a1/appPricePoints");
  EXPECT_EQ(PriceLadders::defaultDirectory(platform::Folders{"/h", "/h/data", "/h/cache", "/h/config"}, false),
            fs::path("/h/cache/Corvane/ladders"));
  EXPECT_EQ(PriceLadders::defaultDirectory(platform::Folders{"/h", "/h/data", "/h/cache", "/h/config"}, true),
            fs::path("/h/cache/Corvane/Demo/ladders"));

  cacheLadder(PriceKind::iap, "USA", {{"u", 0.99}}, std::chrono::seconds(10));
  // "../x" is not one path segment, so pricePointsPath() would throw for it; ladders() instead
  // answers from the cache what it can and leaves DEU out.
  PriceLadders::Answer result = cache.ladders(PriceKind::iap, "../x", {"USA", "DEU"}, *client, false, now, {});
  EXPECT_THAT(result.ladders, ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_THAT(result.failures, IsEmpty());  // DEU was not read
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(PriceLaddersTest, AnUnwritableCacheFolderOnlyMeansReadingAgain) {
  platform::createFolders(folder.path() / "Corvane");
  // A regular file at the folder's path means the cache can be neither read nor created. Its
  // parent is made first so that this write succeeds.
  platform::writeFileAtomically(cache.directory, "a file where the folder should be");
  serve("USA", {ScriptedAnswer::status(200, page({{"u", "0.99"}}))});
  EXPECT_THAT(ladders({"USA"}), ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  EXPECT_THAT(ladders({"USA"}), ElementsAre(Pair("USA", ElementsAre(LadderPoint{"u", 0.99}))));
  // One read per call: the first ladder could not be kept, and the failed write cost neither call
  // its result.
  EXPECT_EQ(reads("USA"), 2u);
}

}  // namespace
}  // namespace cvn::pricing
