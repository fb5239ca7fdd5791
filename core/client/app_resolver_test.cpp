/*
 * Runs AppResolver against a real ASCClient whose transport is scripted, so URLs, decoding and
 * paging are exercised without a network. A test registers an answer under a request line built by
 * lineOf, calls the resolver, then checks the result and often the lines that were requested. The
 * fixture pins the ICU default locale, on which name order depends. For the concurrent platform
 * probes, Meeting and HangingProbes let handlers on several threads wait for one another, which
 * makes order, failure and cancellation repeatable.
 */
#include "core/client/app_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

using api::ASCError;
using api::Platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

std::string lineOf(const Endpoint& endpoint) {
  const std::string url = endpoint.url();
  return "GET " + url.substr(url.find('/', std::string("https://").size()));
}

// Has to equal the request that AppResolver::apps builds. A change of fields or page size there
// needs the same change here, or the scripted answer no longer applies.
const std::string kApps = lineOf(Endpoint("/v1/apps", {{"fields[apps]", "name,bundleId"}, {"limit", "200"}}));
std::string byIDLine(const std::string& id) {
  return lineOf(Endpoint("/v1/apps/" + id, {{"fields[apps]", "name,bundleId"}}));
}
// Mirrors the filter request of the dotted route in resolve; the name list read that may follow it
// uses kApps.
std::string byBundleLine(const std::string& bundleID) {
  return lineOf(
      Endpoint("/v1/apps", {{"filter[bundleId]", bundleID}, {"fields[apps]", "name,bundleId"}, {"limit", "200"}}));
}
std::string platformLine(const std::string& raw) {
  return lineOf(
      Endpoint("/v1/apps", {{"filter[appStoreVersions.platform]", raw}, {"fields[apps]", "name"}, {"limit", "1"}}));
}

// The arguments are pasted into the JSON without escaping, so they must not contain quotes or
// backslashes.
std::string app(const std::string& id, const std::string& name, const std::string& bundleID) {
  return R"({"type":"apps","id":")" + id + R"(","attributes":{"name":")" + name + R"(","bundleId":")" + bundleID +
         R"("}})";
}
// A resource without attributes, which AppRef::from turns into empty name and bundle ID. It also
// serves the platform probes, where just the presence of a record counts.
std::string bare(const std::string& id) { return R"({"type":"apps","id":")" + id + R"("})"; }
// A non-empty `next` adds the link that makes the client's list call ask for another page.
std::string page(const std::vector<std::string>& resources, const std::string& next = {}) {
  std::string body = R"({"data":[)";
  for (std::size_t i = 0; i < resources.size(); ++i) body += (i ? "," : "") + resources[i];
  body += "]";
  if (!next.empty()) body += R"(,"links":{"next":")" + next + R"("})";
  return body + "}";
}
std::string single(const std::string& resource) { return R"({"data":)" + resource + "}"; }

std::vector<std::string> idsOf(const std::vector<AppRef>& apps) {
  std::vector<std::string> ids;
  for (const auto& a : apps) ids.push_back(a.id);
  return ids;
}

// GoogleTest builds a new fixture for each test, so scripted answers and recorded request lines do
// not carry over from one test to the next.
class AppResolverTest : public ::testing::Test {
 protected:
  // Sorting follows the user's locale: pin it so the results do not depend on the machine.
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    // The default locale belongs to the whole process, so the old one is kept before it is
    // replaced and put back in TearDown for other tests in the same binary.
    saved_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

  // Tidewatch and Tidewatch Pro, plus an app whose name is all digits.
  void scriptTideApps() {
    // The page lists "Tidewatch Pro" before "Tidewatch", the reverse of name order, so
    // expectations in name order also show that the list was sorted.
    transport_->on(kApps, ScriptedAnswer::status(200, page({app("2", "Tidewatch Pro", "com.acme.tidepro"),
                                                            app("1", "Tidewatch", "com.acme.tide"),
                                                            app("3", "2048", "com.acme.numbers")})));
  }

  icu::Locale saved_;
  // transport_ and clock_ must stay declared above client_: members are initialised in declaration
  // order and client_'s initialiser uses both.
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  testing::ManualClock clock_;
  ASCClient client_{
      {"ISSUER", "KEY", testing::makeP256PrivateKeyPEM()}, transport_, RetryPolicy::immediate(), clock_.function()};
};

// --- AppRef

TEST(AppRefTest, JSONFormHasExactlyThreeRequiredKeys) {
  const AppRef ref{"6400", "Tidewatch", "com.acme.tide"};
  EXPECT_EQ(api::encode(ref).compact(), R"({"id":"6400","name":"Tidewatch","bundle_id":"com.acme.tide"})");
  EXPECT_EQ(api::decodeJSON<AppRef>(api::encodeValue(ref)), ref);
  // A key that AppRef does not know is ignored, and empty strings are valid values.
  EXPECT_EQ(api::decode<AppRef>(R"({"id":"1","name":"","bundle_id":"","extra":3})"), (AppRef{"1", "", ""}));
  // Three texts each lack one key. The fourth has all three but a null name, which is refused just
  // like a missing one.
  for (const char* text : {R"({"id":"1","name":"A"})", R"({"id":"1","bundle_id":"b"})",
                           R"({"name":"A","bundle_id":"b"})", R"({"id":"1","name":null,"bundle_id":"b"})"}) {
    EXPECT_THROW(api::decode<AppRef>(text), api::DecodingError) << text;
  }
}

TEST(AppRefTest, ComparesFieldByFieldUnderCanonicalEquivalence) {
  // The names differ in bytes, one precomposed and one with a combining accent, yet count as
  // equal. The cases below show that a different ID or a different letter case still makes two
  // apps unequal.
  EXPECT_EQ((AppRef{"1", "Caf\u00e9", "b"}), (AppRef{"1", "Cafe\u0301", "b"}));
  EXPECT_NE((AppRef{"1", "A", "b"}), (AppRef{"2", "A", "b"}));
  EXPECT_NE((AppRef{"1", "A", "b"}), (AppRef{"1", "a", "b"}));
  EXPECT_NE((AppRef{"1", "A", "b"}), (AppRef{"1", "A", "B"}));
}

// --- apps

TEST_F(AppResolverTest, AppsReadsEveryPageAndSortsStablyCaseInsensitively) {
  // "Alpha" comes on this page and "alpha" on the next, so the tie between them is also tested
  // across the page boundary.
  transport_->on(kApps, ScriptedAnswer::status(200, page({app("1", "beta", "b"), app("2", "Alpha", "a2")},
                                                         "https://api.appstoreconnect.apple.com/v1/apps?cursor=2")));
  // The client reaches this line by following the link in the first page, not by building the
  // query itself.
  transport_->on("GET /v1/apps?cursor=2",
                 ScriptedAnswer::status(200, page({app("3", "alpha", "a3"), bare("4"), app("5", "Gamma", "g")})));
  const auto apps = AppResolver::apps(client_, {});
  // Alpha and alpha compare equal and keep the API's order; no attributes sorts as the empty name.
  EXPECT_THAT(idsOf(apps), ElementsAre("4", "2", "3", "1", "5"));
  EXPECT_EQ(apps[0], (AppRef{"4", "", ""}));
  EXPECT_EQ(apps[1], (AppRef{"2", "Alpha", "a2"}));
}

TEST_F(AppResolverTest, AppsOfAnEmptyAccountAndFailuresPassThrough) {
  transport_->on(kApps, ScriptedAnswer::status(200, page({})));
  EXPECT_THAT(AppResolver::apps(client_, {}), IsEmpty());
  // The same line now answers with an error, which the second call must pass on with its kind and
  // status intact.
  transport_->on(kApps, ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no"));
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::apps(client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 403);
}

TEST(AppResolverSortTest, OrderFollowsTheLocale) {
  // Takes the list by value because sortByName sorts in place; the const list below can then serve
  // both locales.
  auto names = [](std::vector<AppRef> apps, const std::string& locale) {
    AppResolver::sortByName(apps, locale);
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
  };
  const std::vector<AppRef> apps{{"1", "Zebra", ""}, {"2", "\u00c4rger", ""}, {"3", "apple", ""}, {"4", "Banana", ""}};
  // German sorts "Ä" along with "A", which puts the word between "apple" and "Banana". Swedish
  // treats it as a letter of its own after "Z", so it moves to the end.
  EXPECT_THAT(names(apps, "de_DE"), ElementsAre("apple", "\u00c4rger", "Banana", "Zebra"));
  EXPECT_THAT(names(apps, "sv_SE"), ElementsAre("apple", "Banana", "Zebra", "\u00c4rger"));
}

// --- resolve

TEST_F(AppResolverTest, BlankQueriesAreRefusedWithoutReading) {
  // The last query is an ideographic space and a no-break space: trimming covers Unicode spaces,
  // not just the ASCII one.
  for (const char* query : {"", "   ", "\t \t", "\u3000\u00a0"}) {
    const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::resolve(query, client_, {}); });
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput) << query;
    EXPECT_STREQ(error.what(), "No app given");
  }
  // The refusal comes before the first request of any route.
  EXPECT_THAT(transport_->requestLines(), IsEmpty());
}

TEST_F(AppResolverTest, LineBreaksAreNotTrimmed) {
  // A line break survives trimming, so the query is not empty. It is neither numeric nor dotted
  // and thus reaches the name search, which needs the scripted list.
  scriptTideApps();
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::resolve("\n", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No app matches \"\n\"");
}

TEST_F(AppResolverTest, DigitsAreReadAsAnIDAfterTrimming) {
  transport_->on(byIDLine("6400"), ScriptedAnswer::status(200, single(app("6400", "Tidewatch", "com.acme.tide"))));
  // The tab in front and the ordinary and em spaces behind are removed before the numeric test;
  // left in place, they would send the query to the name search.
  EXPECT_EQ(AppResolver::resolve("\t6400 \u2003", client_, {}), (AppRef{"6400", "Tidewatch", "com.acme.tide"}));
  EXPECT_THAT(transport_->requestLines(), ElementsAre(byIDLine("6400")));
}

TEST_F(AppResolverTest, UnicodeDigitsAreAnIDToo) {
  // These digits pass the numeric test as they are and are sent unconverted. The "12" in the
  // result comes from the answer, not from a conversion of the query.
  const std::string arabic = "\u0661\u0662";  // Arabic-Indic one, two
  transport_->on(byIDLine(arabic), ScriptedAnswer::status(200, single(bare("12"))));
  EXPECT_EQ(AppResolver::resolve(arabic, client_, {}), (AppRef{"12", "", ""}));
}

TEST_F(AppResolverTest, AnIDThatNamesNoAppFailsWithTheClientsErrorNotANameMatch) {
  scriptTideApps();  // an app is named "2048"
  transport_->on(byIDLine("2048"), ScriptedAnswer::apiError(404, "NOT_FOUND", "There is no resource"));
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::resolve("2048", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 404);
  // The single request shows that the name list was not consulted, though it holds an app called
  // "2048".
  EXPECT_THAT(transport_->requestLines(), ElementsAre(byIDLine("2048")));
}

// The filter answer holds three cases: a bundle ID that differs in case and is skipped, a resource
// without attributes that is skipped as well, and the exact one that is returned. The sole request
// shows that the name list stays unread.
TEST_F(AppResolverTest, DottedQueryReturnsTheExactBundleIDMatch) {
  // The API's filter ignores case; only the exact bundle ID counts.
  transport_->on(byBundleLine("com.acme.tide"),
                 ScriptedAnswer::status(200, page({app("9", "Other", "com.acme.TIDE"), bare("8"),
                                                   app("1", "Tidewatch", "com.acme.tide")})));
  EXPECT_EQ(AppResolver::resolve(" com.acme.tide", client_, {}), (AppRef{"1", "Tidewatch", "com.acme.tide"}));
  EXPECT_THAT(transport_->requestLines(), ElementsAre(byBundleLine("com.acme.tide")));
}

TEST_F(AppResolverTest, DottedQueryWithoutExactBundleIDFallsThroughToNames) {
  transport_->on(byBundleLine("com.acme.tide"),
                 ScriptedAnswer::status(200, page({app("9", "Other", "com.acme.TIDE")})));
  scriptTideApps();
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::resolve("com.acme.tide", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No app matches \"com.acme.tide\"");
  // The order matters: the bundle ID filter is asked first and the name list is read after it gave
  // no exact match.
  EXPECT_THAT(transport_->requestLines(), ElementsAre(byBundleLine("com.acme.tide"), kApps));

  // A version-like name with dots.
  transport_->on(byBundleLine("watch 2.0"), ScriptedAnswer::status(200, page({})));
  // "watch 2.0" has a dot but is not numeric, because of its letters. After the empty filter
  // answer it is found inside "tidewatch 2.0" and not inside "tide".
  transport_->on(kApps, ScriptedAnswer::status(200, page({app("5", "Tidewatch 2.0", "x"), app("6", "Tide", "y")})));
  EXPECT_EQ(AppResolver::resolve("watch 2.0", client_, {}).id, "5");
}

TEST_F(AppResolverTest, NameMatching) {
  scriptTideApps();
  struct Case {
    const char* query;
    const char* id;
  };
  // "tidewatch" is contained in two names and wins by equalling one of them. "pro" and the trimmed
  // "watch pro" are contained in one name only and win as single candidates.
  for (const Case& c : {Case{"tidewatch", "1"}, Case{"TIDEWATCH", "1"}, Case{"pro", "2"}, Case{" watch PRO ", "2"}}) {
    EXPECT_EQ(AppResolver::resolve(c.query, client_, {}).id, c.id) << c.query;
  }
}

TEST_F(AppResolverTest, SeveralPartialMatchesAreAmbiguousInListOrder) {
  scriptTideApps();
  // "tide" is part of both Tidewatch names and equals neither, so no rule can choose between them.
  // "2048" does not contain it and is not listed.
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::resolve("tide", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::ambiguous);
  // The message holds just the quoted query; the candidates travel separately, and
  // errorDescription joins the two.
  EXPECT_EQ(error.message(), "\"tide\"");
  EXPECT_THAT(error.candidates(), ElementsAre("Tidewatch (1)", "Tidewatch Pro (2)"));
  EXPECT_EQ(error.errorDescription(), "\"tide\" matches several: Tidewatch (1), Tidewatch Pro (2)");
}

TEST_F(AppResolverTest, NamesMatchUnderCanonicalEquivalenceAndUnicodeCase) {
  transport_->on(kApps, ScriptedAnswer::status(200, page({app("1", "CAF\u00c9 Finder", "a"), app("2", "Tea", "b")})));
  // Lower-casing and composing turn the query into "café" and the name into "café finder", so the
  // search succeeds although the original bytes differ in both case and form.
  EXPECT_EQ(AppResolver::resolve("cafe\u0301", client_, {}).id, "1");
}

// --- product IDs

TEST(AppResolverCandidatesTest, ProperPrefixesLongestFirst) {
  struct Case {
    const char* productID;
    std::vector<std::string> candidates;
  };
  // Empty parts are dropped before counting: "com..acme.pro" has three parts and yields
  // "com.acme", while "com..acme" has two and yields nothing.
  for (const Case& c : {Case{"com.acme.app.coins", {"com.acme.app", "com.acme"}}, Case{"com.acme.coins", {"com.acme"}},
                        Case{"com..acme.pro", {"com.acme"}}, Case{".com.acme.pro.", {"com.acme"}},
                        Case{"acme.coins", {}}, Case{"com..acme", {}}, Case{"coins", {}}, Case{"", {}}}) {
    EXPECT_EQ(AppResolver::bundleIDCandidates(c.productID), c.candidates) << c.productID;
  }
}

TEST_F(AppResolverTest, ForProductIDTriesOnlyProperPrefixesOfAtLeastTwoParts) {
  // Neither the whole product ID nor its first part is ever a candidate.
  transport_->on(kApps, ScriptedAnswer::status(
                            200, page({app("1", "Whole", "com.acme.coins"), app("2", "First", "com"), bare("3")})));
  // The one candidate is "com.acme". The scripted apps have the whole product ID, its first part
  // alone and no bundle ID, so none of them matches.
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::forProductID("com.acme.coins", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(error.errorDescription(), "No app whose bundle ID prefixes product ID com.acme.coins; pass the app");

  transport_->on(kApps,
                 ScriptedAnswer::status(200, page({app("1", "Short", "com.acme"), app("2", "Long", "com.acme.app")})));
  // "com.acme.app" is tried first and belongs to app 2. In the next call "com.acme.other" belongs
  // to no app, so the shorter "com.acme" leads to app 1.
  EXPECT_EQ(AppResolver::forProductID("com.acme.app.coins", client_, {}).id, "2");
  EXPECT_EQ(AppResolver::forProductID("com.acme.other.coins", client_, {}).id, "1");
}

TEST_F(AppResolverTest, ForProductIDTakesTheFirstAppInNameOrder) {
  transport_->on(kApps,
                 ScriptedAnswer::status(200, page({app("1", "Zed", "com.acme"), app("2", "Alpha", "com.acme")})));
  // Both apps share the bundle ID. The API lists "Zed" first, but the sorted list puts "Alpha"
  // ahead.
  EXPECT_EQ(AppResolver::forProductID("com.acme.coins", client_, {}).id, "2");
}

TEST_F(AppResolverTest, ForProductIDRefusesTwoPartsWithoutReading) {
  // Two parts leave no proper prefix of two parts, so the call is refused before the list is read;
  // no answer is scripted for it.
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::forProductID("acme.coins", client_, {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
  EXPECT_EQ(error.errorDescription(), "Cannot derive a bundle ID from product ID acme.coins; pass the app");
  EXPECT_THAT(transport_->requestLines(), IsEmpty());
}

TEST_F(AppResolverTest, ResolveForProductUsesTheAppQueryWheneverOneIsGiven) {
  scriptTideApps();
  // The product ID alone would lead to app 1 through "com.acme.tide"; the query "pro" overrides
  // it.
  EXPECT_EQ(AppResolver::resolveForProduct(std::string("pro"), "com.acme.tide.coins", client_, {}).id, "2");
  const ASCError error =
      cvn::testing::caughtASCError([&] { AppResolver::resolveForProduct(std::string(""), "com.acme.tide.coins", client_, {}); });
  // An empty query still counts as given: it is refused and does not fall back to the product ID,
  // as the nullopt call below does.
  EXPECT_STREQ(error.what(), "No app given");
  EXPECT_EQ(AppResolver::resolveForProduct(std::nullopt, "com.acme.tide.coins", client_, {}).id, "1");
}

// --- sku

TEST_F(AppResolverTest, SkuReadsOnlyTheSkuField) {
  const std::string line = lineOf(Endpoint("/v1/apps/6400", {{"fields[apps]", "sku"}}));
  transport_->on(line,
                 ScriptedAnswer::status(200, R"({"data":{"type":"apps","id":"6400","attributes":{"sku":"TW1"}}})"));
  EXPECT_EQ(AppResolver::sku("6400", client_, {}), "TW1");
  // Attributes without a SKU and, below, a resource without attributes both give nullopt, not an
  // empty string or an error.
  transport_->on(line, ScriptedAnswer::status(200, R"({"data":{"type":"apps","id":"6400","attributes":{}}})"));
  EXPECT_EQ(AppResolver::sku("6400", client_, {}), std::nullopt);
  transport_->on(line, ScriptedAnswer::status(200, single(bare("6400"))));
  EXPECT_EQ(AppResolver::sku("6400", client_, {}), std::nullopt);
  // An ID that would change the path is refused as invalid input.
  EXPECT_EQ(cvn::testing::caughtASCError([&] { AppResolver::sku("../apps", client_, {}); }).kind(), ASCError::Kind::invalidInput);
}

// --- platformsInUse

// A count that handlers on several threads meet at; waits are bounded so a broken build fails
// instead of hanging.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  bool waitForAll() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so arrivals that came earlier are counted and no
    // wake-up is lost. The result is false if the count is still short after ten seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  const int expected_;
};

const std::vector<std::string> kPlatformRaw{"IOS", "MAC_OS", "TV_OS", "VISION_OS"};

TEST_F(AppResolverTest, PlatformsKeepTheirOrderWhateverOrderTheAnswersCome) {
  // iOS answers only after the three others have been asked: this also proves the probes run at once.
  Meeting others(3);
  // The handlers hold references to `others`, which lives on this stack frame; that works because
  // platformsInUse returns only after its probes have ended.
  transport_->on(platformLine("IOS"), ScriptedAnswer([&](const HTTPRequest&, std::stop_token) {
                   // If the probes ran one after another, iOS would wait in vain for the rest, and
                   // this 400 would make the call throw.
                   if (!others.waitForAll()) return HTTPResponse{400, "{}", std::nullopt};  // run one by one
                   return HTTPResponse{200, page({bare("1")}), std::nullopt};
                 }));
  transport_->on(platformLine("MAC_OS"), ScriptedAnswer([&](const HTTPRequest&, std::stop_token) {
                   others.arrive();
                   return HTTPResponse{200, page({bare("2")}), std::nullopt};
                 }));
  for (const char* raw : {"TV_OS", "VISION_OS"}) {
    transport_->on(platformLine(raw), ScriptedAnswer([&](const HTTPRequest&, std::stop_token) {
                     others.arrive();
                     return HTTPResponse{200, page({}), std::nullopt};
                   }));
  }
  // iOS comes first although its answer came after the others had been asked, so the result
  // follows the platform list and not the time of arrival.
  EXPECT_THAT(AppResolver::platformsInUse(client_, {}), ElementsAre(Platform::iOS, Platform::macOS));
  EXPECT_THAT(transport_->unmatched(), IsEmpty());
  EXPECT_EQ(transport_->requestLines().size(), 4u);
}

// Probes that get no thread of their own run one after another on the calling thread.
TEST_F(AppResolverTest, PlatformsAreProbedWhenThreadsCannotBeStarted) {
  transport_->on(platformLine("IOS"), ScriptedAnswer::status(200, page({bare("1")})));
  transport_->on(platformLine("MAC_OS"), ScriptedAnswer::status(200, page({})));
  transport_->on(platformLine("TV_OS"), ScriptedAnswer::status(200, page({bare("3")})));
  transport_->on(platformLine("VISION_OS"), ScriptedAnswer::status(200, page({})));
  // With 0 no probe gets a thread of its own; with 2 some do and the rest run on the caller. The
  // result must be the same in both rounds.
  for (const int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    platform::ThreadStartLimit limit(allowed);
    EXPECT_THAT(AppResolver::platformsInUse(client_, {}), ElementsAre(Platform::iOS, Platform::tvOS));
  }
  // Two rounds of four probes: each platform is asked once per round, whichever thread does it.
  EXPECT_EQ(transport_->requestLines().size(), 8u);
}

TEST_F(AppResolverTest, NoPlatformInUseGivesAnEmptyList) {
  for (const auto& raw : kPlatformRaw) transport_->on(platformLine(raw), ScriptedAnswer::status(200, page({})));
  EXPECT_THAT(AppResolver::platformsInUse(client_, {}), IsEmpty());
}

// Probes that hold their request until cancelled, counting arrivals, cancellations and ends.
struct HangingProbes {
  explicit HangingProbes(int count) : arrived(count) {}
  // The handler captures `this`, so the object must outlive the calls it answers.
  ScriptedAnswer answer() {
    return ScriptedAnswer([this](const HTTPRequest&, std::stop_token stop) -> HTTPResponse {
      // Reported before the wait, so a test that has seen the full count knows that the requests
      // are being held.
      arrived.arrive();
      // Nobody notifies this local condition variable, and its predicate stays false: the wait is
      // a sleep that ends on a stop request or after ten seconds.
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      (void)wake.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
      // Counted before the outcome is examined, so it covers cancelled and timed-out probes alike,
      // while `cancelled` counts the former alone.
      ++ended;
      if (stop.stop_requested()) {
        ++cancelled;
        throw platform::CancellationError();
      }
      // Reached when no stop came in time. The test then fails on its counts or its expected
      // exception and does not hang.
      return HTTPResponse{200, page({}), std::nullopt};
    });
  }
  Meeting arrived;
  // Atomic because handlers on several threads increment them.
  std::atomic<int> cancelled{0};
  std::atomic<int> ended{0};
};

TEST_F(AppResolverTest, FirstFailureCancelsTheOtherProbesAndWaitsForThem) {
  HangingProbes hanging(3);
  for (const char* raw : {"IOS", "MAC_OS", "VISION_OS"}) transport_->on(platformLine(raw), hanging.answer());
  transport_->on(platformLine("TV_OS"), ScriptedAnswer([&](const HTTPRequest&, std::stop_token) {
                   // The failure is held back until the other three requests are under way, so the
                   // cancellation has to interrupt running probes and not merely keep some from
                   // starting.
                   hanging.arrived.waitForAll();
                   return HTTPResponse{403, R"({"errors":[{"code":"FORBIDDEN_ERROR","detail":"no"}]})", std::nullopt};
                 }));
  const ASCError error = cvn::testing::caughtASCError([&] { AppResolver::platformsInUse(client_, {}); });
  // The caller sees the 403 that started the cancellation, not the CancellationError thrown by the
  // other probes.
  EXPECT_EQ(error.kind(), ASCError::Kind::api);
  EXPECT_EQ(error.status(), 403);
  // All three were cancelled and had ended before the operation returned.
  EXPECT_EQ(hanging.cancelled.load(), 3);
  EXPECT_EQ(hanging.ended.load(), 3);
}

TEST_F(AppResolverTest, CancellingTheCallerCancelsEveryProbe) {
  HangingProbes hanging(4);
  for (const auto& raw : kPlatformRaw) transport_->on(platformLine(raw), hanging.answer());
  std::stop_source caller;
  // platformsInUse blocks until its probes end, so it runs on another thread while this one
  // requests the stop. `running` is declared after the objects it uses: its destructor waits for
  // the task, so they outlive it even if the assertion below ends the test early.
  auto running =
      std::async(std::launch::async, [&] { return AppResolver::platformsInUse(client_, caller.get_token()); });
  // Stopping only after the four requests have arrived makes each probe end through its own token,
  // which the count at the end checks.
  ASSERT_TRUE(hanging.arrived.waitForAll());
  caller.request_stop();
  EXPECT_THROW(running.get(), platform::CancellationError);
  EXPECT_EQ(hanging.cancelled.load(), 4);
}

}  // namespace
}  // namespace cvn::client
