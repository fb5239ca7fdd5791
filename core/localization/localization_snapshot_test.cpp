/*
 * Checks what a snapshot holds and how its reads behave together: the choice of versions, the
 * texts by locale, subscriptions, the privacy URL, overlap, failure and cancellation. The fixture
 * scripts the server's answers by request line, and load() runs the real loading code against
 * them. The later tests use answers that wait, hang or fail on cue, so that the order of events is
 * forced rather than left to timing. Counters shared with such answers are atomic or guarded by a
 * mutex, as the reads run on several threads.
 */
#include "core/localization/localization_snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"
#include "core/platform/cancellation.h"
#include "core/platform/thread_start_internal.h"
#include "testing/caught_asc_error.h"

namespace cvn::localization {
namespace {

using api::JSONValue;
using api::Platform;
using cvn::testing::ScriptedAnswer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
namespace t = testing;

// A version with both states, for the cases where they disagree.
JSONValue versionWithStates(std::string id, std::string created, std::string appStoreState, std::string appVersionState) {
  return t::resource("appStoreVersions", std::move(id),
                     JSONValue::object({{"versionString", "3.0"},
                                        {"appStoreState", std::move(appStoreState)},
                                        {"appVersionState", std::move(appVersionState)},
                                        {"createdDate", std::move(created)}}));
}

// No state gives an attributes object that is empty, which is a different case from a resource
// that has no attributes at all.
JSONValue subscription(std::string id, std::optional<std::string> state) {
  return t::resource("subscriptions", std::move(id),
                     state ? JSONValue::object({{"state", *state}}) : JSONValue::object({}));
}

class LocalizationSnapshotTest : public t::ListingPlanTest {
 protected:
  // load() reads the products, the subscription groups and the app infos even if a test cares only
  // about versions, and a failed read fails the whole load. These empty answers keep such tests
  // short; a test that needs content serves the same request again.
  void SetUp() override {
    // An app without products and without app infos unless a test serves them.
    on(productsOf("A1"), t::listPage({}));
    on(groupsOf("A1"), t::listPage({}));
    serveAppInfos("A1", {});
  }
  // Answers are found by the whole request, so the path and the limit of 200 must be exactly what
  // the catalog asks for, here and in the two functions below.
  static client::Endpoint productsOf(std::string_view app) {
    return client::Endpoint("/v1/apps/" + std::string(app) + "/inAppPurchasesV2", {{"limit", "200"}});
  }
  static client::Endpoint groupsOf(std::string_view app) {
    return client::Endpoint("/v1/apps/" + std::string(app) + "/subscriptionGroups", {{"limit", "200"}});
  }
  static client::Endpoint subscriptionsOf(std::string_view group) {
    return client::Endpoint("/v1/subscriptionGroups/" + std::string(group) + "/subscriptions", {{"limit", "200"}});
  }
  // Puts all the given subscriptions into the single group G1, in place of the empty group list
  // from SetUp().
  void serveSubscriptions(std::vector<JSONValue> subscriptions) {
    on(groupsOf("A1"), t::listPage({t::resource("subscriptionGroups", "G1")}));
    on(subscriptionsOf("G1"), t::listPage(std::move(subscriptions)));
  }
  LocalizationSnapshot load(Platform platform = Platform::iOS, std::stop_token stop = {}) {
    return LocalizationSnapshot::load(*client, "A1", platform, stop);
  }
  // Returns the message of the error that load() is expected to throw.
  std::string loadError(Platform platform = Platform::iOS) {
    return cvn::testing::caughtASCError([&] { load(platform); }).what();
  }
};

// The versions as the server lists them and the IDs that must be chosen from them; nullopt means
// that no version may be chosen for that role.
struct VersionsCase {
  std::string name;
  std::vector<JSONValue> versions;  // as listed
  std::string newest;
  std::optional<std::string> target;
  std::optional<std::string> production;
};

// Found by GoogleTest when it prints a parameter, so a failure shows the case's name instead of
// the raw bytes of the struct.
void PrintTo(const VersionsCase& c, std::ostream* out) { *out << c.name; }

class SnapshotVersions : public LocalizationSnapshotTest, public ::testing::WithParamInterface<VersionsCase> {};

TEST_P(SnapshotVersions, ChoosesTheNewestWritableAndLiveVersions) {
  const VersionsCase& c = GetParam();
  serveVersions("A1", c.versions);
  // All three versions get a localization list, including those that must not be read. A needless
  // read would thus be answered and then show up in the counts below, instead of being hidden
  // behind a failed load.
  for (std::string id : {"V1", "V2", "V3"}) serveVersionLocalizations(id, {t::localization("L-" + id, "en-US")});
  const LocalizationSnapshot snapshot = load();
  EXPECT_EQ(snapshot.newest.id, c.newest);
  EXPECT_EQ(snapshot.target ? std::optional(snapshot.target->id) : std::nullopt, c.target);
  EXPECT_EQ(snapshot.production ? std::optional(snapshot.production->id) : std::nullopt, c.production);
  // Each served list has exactly one localization, so the sizes tell whether the list of the
  // chosen version was read.
  EXPECT_EQ(snapshot.targets.size(), c.target ? 1u : 0u);
  EXPECT_EQ(snapshot.shipped.size(), c.production ? 1u : 0u);
  // A localization list is read only for a version that was chosen.
  for (std::string id : {"V1", "V2", "V3"}) {
    // Comparing a string with an empty optional gives false, so a role without a version marks no
    // ID as chosen.
    const bool chosen = id == c.target || id == c.production;
    EXPECT_EQ(transport->count(t::ListingASC::versionLocalizationsLine(id)), chosen ? 1u : 0u) << id;
  }
}

// AppVersionStateWins shows the two states in conflict: PREPARE_FOR_SUBMISSION would make V1 the
// target, but READY_FOR_DISTRIBUTION takes precedence and makes it the live version. The names
// also become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotVersions,
    ::testing::Values(
        VersionsCase{"PreparedAndLive",
                     {t::version("V1", "2.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                      t::version("V2", "2.1", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")},
                     "V2", "V2", "V1"},
        VersionsCase{"WaitingBeatsAnOlderPrepared",
                     {t::version("V2", "2.2", "PREPARE_FOR_SUBMISSION", "2024-01-01T00:00:00Z"),
                      t::version("V1", "2.1", "WAITING_FOR_REVIEW", "2024-02-01T00:00:00Z")},
                     "V1", "V1", std::nullopt},
        VersionsCase{"OnlyLive",
                     {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z")},
                     "V1", std::nullopt, "V1"},
        VersionsCase{"OnlyInReview",
                     {t::version("V1", "1.0", "IN_REVIEW", "2024-01-01T00:00:00Z")},
                     "V1", std::nullopt, std::nullopt},
        VersionsCase{"AppVersionStateWins",
                     {versionWithStates("V1", "2024-01-01T00:00:00Z", "PREPARE_FOR_SUBMISSION", "READY_FOR_DISTRIBUTION")},
                     "V1", std::nullopt, "V1"},
        VersionsCase{"NoStateOrDateComesLastAndIsNeverChosen",
                     {t::version("V3", "9.0", std::nullopt, std::nullopt),
                      t::version("V1", "1.0", "DEVELOPER_REJECTED", "2024-01-01T00:00:00Z")},
                     "V1", "V1", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(LocalizationSnapshotTest, NoVersionIsRefusedWithoutFurtherReads) {
  serveVersions("A1", {}, Platform::tvOS);
  EXPECT_EQ(loadError(Platform::tvOS), "App A1 has no TV_OS version");
  // The request log holds the version list and nothing else: the refusal comes before the four
  // reads are started.
  EXPECT_EQ(lines(), (std::vector<std::string>{t::ListingASC::versionsLine("A1", Platform::tvOS)}));
}

TEST_F(LocalizationSnapshotTest, ShippedTextsAreKeyedByLocaleTheLaterWinning) {
  serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z")});
  // Of the four entries only S1 and S4 have a locale, and both are de-DE. One key remains, with
  // the text of S4 because it is listed later.
  serveVersionLocalizations("V1", {t::localization("S1", "de-DE", {{"whatsNew", "alt"}}),
                                   t::localization("S2", std::nullopt, {{"whatsNew", "ohne"}}),
                                   t::resource("appStoreVersionLocalizations", "S3"),
                                   t::localization("S4", "de-DE", {{"whatsNew", "neu"}})});
  const LocalizationSnapshot snapshot = load();
  ASSERT_EQ(snapshot.shipped.size(), 1u);
  EXPECT_EQ(snapshot.shipped.at("de-DE").whatsNew, "neu");
}

TEST_F(LocalizationSnapshotTest, OnlySubscriptionsOnSaleCount) {
  // An approved in-app purchase is in the catalog, but only subscriptions are looked at.
  on(productsOf("A1"), t::listPage({t::resource("inAppPurchases", "P1", JSONValue::object({{"state", "APPROVED"}}))}));
  EXPECT_FALSE(LocalizationSnapshot::hasActiveSubscription(*client, "A1", {}));  // in-app purchases never count

  serveSubscriptions({subscription("S1", "REMOVED_FROM_SALE"), subscription("S2", "DEVELOPER_REMOVED_FROM_SALE")});
  EXPECT_FALSE(LocalizationSnapshot::hasActiveSubscription(*client, "A1", {}));
  // S1 alone would not count; S2 has no state, which is not one of the two removed states, so the
  // answer turns to true. S3 below has no attributes at all and is treated the same way.
  serveSubscriptions({subscription("S1", "REMOVED_FROM_SALE"), subscription("S2", std::nullopt)});
  EXPECT_TRUE(LocalizationSnapshot::hasActiveSubscription(*client, "A1", {}));
  serveSubscriptions({t::resource("subscriptions", "S3")});
  EXPECT_TRUE(LocalizationSnapshot::hasActiveSubscription(*client, "A1", {}));
}

// The localizations of the working app info, in the order served, and the URL expected from them.
struct PrivacyCase {
  std::string name;
  std::vector<JSONValue> localizations;
  std::optional<std::string> url;
};

void PrintTo(const PrivacyCase& c, std::ostream* out) { *out << c.name; }

class SnapshotPrivacyURL : public LocalizationSnapshotTest, public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(SnapshotPrivacyURL, PrefersEnUSThenTheFirstNonEmpty) {
  // I2 is the app info being prepared and must be the one that is read. I1 holds an en-US URL that
  // no case expects, so reading the wrong app info fails all of them.
  serveAppInfos("A1", {t::appInfo("I1", "READY_FOR_DISTRIBUTION"), t::appInfo("I2", "PREPARE_FOR_SUBMISSION")});
  serveAppInfoLocalizations("I2", GetParam().localizations);
  serveAppInfoLocalizations("I1", {t::infoLocalization("N1", "en-US", {{"privacyPolicyUrl", "https://live.example"}})});
  EXPECT_EQ(LocalizationSnapshot::loadPrivacyURL(*client, "A1", {}), GetParam().url);
}

// The leading space in the en-US URL must survive: the URL is returned as stored, not trimmed. An
// entry without a locale can still supply the fallback URL, since only its text is needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotPrivacyURL,
    ::testing::Values(
        PrivacyCase{"EmptyEnUSIsNoURL",
                    {t::infoLocalization("N-de", "de-DE", {{"privacyPolicyUrl", "https://de.example"}}),
                     t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", ""}})},
                    "https://de.example"},
        PrivacyCase{"EnUSWinsWhereverItIs",
                    {t::infoLocalization("N-fr", "fr-FR", {{"privacyPolicyUrl", "https://fr.example"}}),
                     t::infoLocalization("N-en", "en-US", {{"privacyPolicyUrl", " https://en.example"}})},
                    " https://en.example"},
        PrivacyCase{"ALocaleIsNotNeeded",
                    {t::resource("appInfoLocalizations", "N0",
                                 JSONValue::object({{"privacyPolicyUrl", "https://any.example"}}))},
                    "https://any.example"},
        PrivacyCase{"NoURL", {t::infoLocalization("N-en", "en-US")}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(LocalizationSnapshotTest, WithoutAppInfoThereIsNoPrivacyURL) {
  EXPECT_EQ(LocalizationSnapshot::loadPrivacyURL(*client, "A1", {}), std::nullopt);
  // Without an app info there is no ID to ask localizations for, so no second request is sent.
  EXPECT_EQ(lines(), (std::vector<std::string>{t::ListingASC::appInfosLine("A1")}));
}

// Holds each answer until `size` requests wait together, so the test sees whether they were sent
// side by side; after `patience` a request goes on alone and the overlap counts as missing.
class Gate {
 public:
  // The number of requests that must be waiting at the same time before any of them is answered.
  explicit Gate(int size) : size_(size) {}
  // The returned answer keeps a pointer to this gate, so the gate must live until the load has
  // finished.
  ScriptedAnswer answer(std::string body) {
    return ScriptedAnswer([this, body](const client::HTTPRequest&, std::stop_token) {
      std::unique_lock lock(mutex_);
      ++arrived_;
      arrivedChanged_.notify_all();
      // Waiting releases the mutex, so the other requests can arrive and be counted. arrived_
      // never goes down, so once `size` is reached every later request passes without waiting.
      if (!arrivedChanged_.wait_for(lock, std::chrono::seconds(2), [this] { return arrived_ >= size_; })) {
        ++alone_;
      }
      return client::HTTPResponse{200, body, std::nullopt};
    });
  }
  int alone() const {
    std::lock_guard lock(mutex_);
    return alone_;
  }

 private:
  const int size_;
  mutable std::mutex mutex_;
  std::condition_variable arrivedChanged_;
  int arrived_ = 0;
  int alone_ = 0;
};

TEST_F(LocalizationSnapshotTest, TheFourReadsOverlap) {
  serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                       t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  // Four, because each of the four reads sends one gated request first. The follow-up requests,
  // for subscription groups and app info localizations, are served without the gate, as they
  // depend on the first answers.
  Gate gate(4);
  transport->on(t::ListingASC::versionLocalizationsLine("V2"),
                gate.answer(t::listPage({t::localization("T1", "en-US", {{"description", "Hello"}})})));
  transport->on(t::ListingASC::versionLocalizationsLine("V1"),
                gate.answer(t::listPage({t::localization("S1", "en-US", {{"whatsNew", "Shipped"}})})));
  transport->on(t::getLine(productsOf("A1")), gate.answer(t::listPage({})));
  transport->on(t::ListingASC::appInfosLine("A1"), gate.answer(t::listPage({t::appInfo("I1", "PREPARE_FOR_SUBMISSION")})));
  serveAppInfoLocalizations("I1", {t::infoLocalization("N1", "en-US", {{"privacyPolicyUrl", "https://p.example"}})});
  serveSubscriptions({subscription("S1", "APPROVED")});

  const LocalizationSnapshot snapshot = load();
  // Had the reads run one after another, the first three would each have timed out after two
  // seconds and the fourth would have found four arrivals, so alone() would be 3.
  EXPECT_EQ(gate.alone(), 0) << "the reads did not run side by side";
  ASSERT_EQ(snapshot.targets.size(), 1u);
  EXPECT_EQ(snapshot.targets[0].id, "T1");
  EXPECT_EQ(snapshot.shipped.at("en-US").whatsNew, "Shipped");
  EXPECT_TRUE(snapshot.hasSubscriptions);
  EXPECT_EQ(snapshot.privacyURL, "https://p.example");
}

// Reads that get no thread of their own run on the calling thread, with the same snapshot.
TEST_F(LocalizationSnapshotTest, TheReadsRunWhenThreadsCannotBeStarted) {
  serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                       t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  serveVersionLocalizations("V2", {t::localization("T1", "en-US", {{"description", "Hello"}})});
  serveVersionLocalizations("V1", {t::localization("S1", "en-US", {{"whatsNew", "Shipped"}})});
  serveAppInfos("A1", {t::appInfo("I1", "PREPARE_FOR_SUBMISSION")});
  serveAppInfoLocalizations("I1", {t::infoLocalization("N1", "en-US", {{"privacyPolicyUrl", "https://p.example"}})});
  serveSubscriptions({subscription("S1", "APPROVED")});
  // With 0 no read gets a thread; with 2 some do and the rest run inside take(), so both ways are
  // mixed in one load.
  for (const int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    // Lives for one round only, so the limit is lifted again before the next value is tried.
    platform::ThreadStartLimit limit(allowed);
    const LocalizationSnapshot snapshot = load();
    ASSERT_EQ(snapshot.targets.size(), 1u);
    EXPECT_EQ(snapshot.targets[0].id, "T1");
    EXPECT_EQ(snapshot.shipped.at("en-US").whatsNew, "Shipped");
    EXPECT_TRUE(snapshot.hasSubscriptions);
    EXPECT_EQ(snapshot.privacyURL, "https://p.example");
  }
}

TEST_F(LocalizationSnapshotTest, TheFirstFailureInAwaitOrderIsThrownAfterTheOthersStop) {
  serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                       t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  // Target localizations fail at once; the catalog fails later (after the others were sent); the
  // privacy read hangs until it is cancelled.
  transport->on(t::ListingASC::versionLocalizationsLine("V2"),
                ScriptedAnswer::apiError(404, "NOT_FOUND", "target localizations are gone"));
  serveVersionLocalizations("V1", {});
  std::atomic<bool> privacySent{false};
  transport->on(t::ListingASC::appInfosLine("A1"),
                ScriptedAnswer([&privacySent](const client::HTTPRequest& request, std::stop_token stop) {
                  privacySent = true;
                  return ScriptedAnswer::hangUntilCancelled()(request, stop);
                }));
  // Holds the catalog's failure back until the privacy request is on its way, so there is
  // certainly a hanging read to cancel when the load unwinds. This relies on the two reads running
  // on separate threads.
  transport->on(t::getLine(productsOf("A1")), ScriptedAnswer([&privacySent](const client::HTTPRequest&, std::stop_token) {
                  while (!privacySent) std::this_thread::yield();
                  return client::HTTPResponse{403, R"({"errors":[{"status":"403","code":"FORBIDDEN_ERROR","detail":"no products for this key"}]})", std::nullopt};
                }));
  const std::string error = loadError();
  // The catalog is awaited first, so its message wins over the earlier failure of the target
  // localizations. That the test gets here at all shows that the hanging privacy read was
  // cancelled.
  EXPECT_THAT(error, ::testing::HasSubstr("no products for this key"));
  EXPECT_THAT(error, Not(::testing::HasSubstr("target localizations")));
}

// The catalog read fails at once while the privacy read, which like it holds the app ID, is still
// under way: the load unwinds past both. An app ID too long to be kept inside its string object
// lives on the heap, so a sanitizer sees any read of it after the load let it go.
TEST_F(LocalizationSnapshotTest, AReadFailingWhileAnotherStillRunsLeavesNothingBehind) {
  // Thirty characters, more than the 15 or 22 that the common standard libraries keep inside a
  // string object.
  const std::string app = "674100010367410001036741000103";
  serveVersions(app, {t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  serveVersionLocalizations("V2", {t::localization("T1", "en-US")});
  // SetUp() serves only A1, so this app needs its own group list. It has no live version, so the
  // read of the live localizations sends no request.
  on(groupsOf(app), t::listPage({}));
  // Counts the privacy requests that began and those that ended by an exception; both add up over
  // all the runs.
  std::atomic<int> privacySent{0};
  std::atomic<int> privacyStopped{0};
  transport->on(t::ListingASC::appInfosLine(app),
                ScriptedAnswer([&](const client::HTTPRequest& request, std::stop_token stop) {
                  ++privacySent;
                  try {
                    return ScriptedAnswer::hangUntilCancelled()(request, stop);
                  } catch (...) {
                    ++privacyStopped;
                    throw;
                  }
                }));
  transport->on(t::getLine(productsOf(app)), ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR", "no products for this key"));
  // Repeated, so that some runs fail the catalog before the privacy read has even begun.
  for (int run = 0; run < 20; ++run) {
    EXPECT_THAT(
        cvn::testing::caughtASCError([&] { LocalizationSnapshot::load(*client, app, Platform::iOS, {}); }).what(),
        ::testing::HasSubstr("no products for this key"));
    // Checked right after load() has thrown: a privacy read still under way would have raised
    // privacySent but not yet privacyStopped. A read cancelled before it sent its request raises
    // neither, so the two stay equal in that case too.
    EXPECT_EQ(privacyStopped.load(), privacySent.load()) << "a read outlived the load";
  }
}

TEST_F(LocalizationSnapshotTest, ACatalogFailureFailsTheLoadEvenWhenEverythingElseReads) {
  serveVersions("A1", {t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  serveVersionLocalizations("V2", {t::localization("T1", "en-US")});
  // The product list still reads well; only the group list cannot be parsed. One bad answer inside
  // the catalog is enough to fail the load, and no partial snapshot is returned.
  on(groupsOf("A1"), "not JSON");
  EXPECT_THAT(loadError(), ::testing::HasSubstr("Unexpected response"));
}

TEST_F(LocalizationSnapshotTest, CancellingTheCallerCancelsTheReads) {
  serveVersions("A1", {t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-02-01T00:00:00Z")});
  std::stop_source caller;
  std::atomic<int> hanging{0};
  // The same answer is registered for three requests, and its copies share one counter through the
  // reference.
  auto hang = ScriptedAnswer([&hanging](const client::HTTPRequest& request, std::stop_token stop) {
    ++hanging;
    return ScriptedAnswer::hangUntilCancelled()(request, stop);
  });
  transport->on(t::ListingASC::versionLocalizationsLine("V2"), hang);
  transport->on(t::getLine(productsOf("A1")), hang);
  transport->on(t::ListingASC::appInfosLine("A1"), hang);
  // Waits until all three requests hang, so the stop reaches reads that are under way and not ones
  // that have yet to start. Three and not four, because no version is live and that read sends
  // nothing.
  std::thread canceller([&] {
    while (hanging < 3) std::this_thread::yield();
    caller.request_stop();
  });
  // The caller's token is not the one the reads hold; the stop has to be passed on to them, or
  // they would hang for good.
  EXPECT_THROW(load(Platform::iOS, caller.get_token()), platform::CancellationError);
  // Reached even when the expectation above fails, since EXPECT_THROW does not leave the test;
  // destroying a thread that was not joined would end the process.
  canceller.join();
}

}  // namespace
}  // namespace cvn::localization
