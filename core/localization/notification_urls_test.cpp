/*
 * Checks the expansion, listing, encoding and planning of notification URLs, and finally the
 * effect of an applied plan. The fixture registers one canned reply with four apps, each standing
 * for a different starting state, and its plan() and update() helpers keep the expected items
 * short. The request lines recorded by the fake show what was read, or that nothing was. The last
 * test uses a stateful fake instead, so that the applied changes can be listed again and planned a
 * second time.
 */
#include "core/localization/notification_urls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/localization/testing/listing_asc.h"
#include "testing/fake_asc.h"
#include "testing/manual_clock.h"

namespace cvn::localization {
namespace {

using api::ASCError;
using api::JSONValue;
using changes::ChangeItem;
using NotificationURLs::Row;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace t = testing;

// The placeholder is matched with its exact case, so "{Suffix}" stays in the result. Trailing dots
// are ignored, and an ID without any dot is its own suffix.
TEST(NotificationURLsExpand, ReplacesEverySuffixPlaceholderWithTheLastBundlePart) {
  const std::string tmpl = "https://n.example.com/{suffix}?a={suffix}&b={Suffix}";
  EXPECT_EQ(NotificationURLs::expand(tmpl, "com.example.app"), "https://n.example.com/app?a=app&b={Suffix}");
  EXPECT_EQ(NotificationURLs::expand(tmpl, "com.example.app.."), "https://n.example.com/app?a=app&b={Suffix}");
  EXPECT_EQ(NotificationURLs::expand(tmpl, "single"), "https://n.example.com/single?a=single&b={Suffix}");
  // expand() accepts a template without a placeholder; refusing one is left to checkTemplate().
  EXPECT_EQ(NotificationURLs::expand("https://n.example.com/", "a.b"), "https://n.example.com/");
  EXPECT_EQ(NotificationURLs::expand(tmpl, ""), std::nullopt);
  EXPECT_EQ(NotificationURLs::expand(tmpl, "..."), std::nullopt);
}

// Composed "é" in the template, decomposed in what the server holds: equal text.
const std::string kTemplate = "https://hooks.example.com/caf\u00E9?app={suffix}";
// Gives the URL that kTemplate yields for a suffix, with the composed "é" that a planned value
// carries.
std::string urlOf(const std::string& suffix) { return "https://hooks.example.com/caf\u00E9?app=" + suffix; }
// This is the query list() sends, written out by hand, so a change to its fields or limit has to
// be made here too.
const client::Endpoint kApps("/v1/apps", {{"fields[apps]",
                                           "name,bundleId,subscriptionStatusUrl,subscriptionStatusUrlVersion,"
                                           "subscriptionStatusUrlForSandbox,subscriptionStatusUrlVersionForSandbox"},
                                          {"limit", "200"}});

JSONValue app(std::string id, JSONValue::Object attributes) {
  return t::resource("apps", std::move(id), JSONValue(std::move(attributes)));
}

// GoogleTest builds a new fixture for each test, so no recorded request or canned reply carries
// over from one to the next.
class NotificationURLsTest : public ::testing::Test {
 protected:
  t::ListingASC asc;

  void SetUp() override {
    const std::string decomposed = "https://hooks.example.com/cafe\u0301?app=alpha";
    // The apps arrive out of name order. A3 has a trailing dot in its bundle ID and empty values,
    // A1 has everything in place but in decomposed form, A2 has no attributes at all, and A4 needs
    // only its production pair changed.
    asc.on(kApps, t::listPage({
                      app("A3", {{"name", "beta"},
                                 {"bundleId", "com.x.beta."},
                                 {"subscriptionStatusUrlVersion", ""},
                                 {"subscriptionStatusUrlForSandbox", ""}}),
                      app("A1", {{"name", "Alpha"},
                                 {"bundleId", "com.x.alpha"},
                                 {"subscriptionStatusUrl", decomposed},
                                 {"subscriptionStatusUrlVersion", "V2"},
                                 {"subscriptionStatusUrlForSandbox", decomposed},
                                 {"subscriptionStatusUrlVersionForSandbox", "V2"}}),
                      t::resource("apps", "A2"),
                      app("A4", {{"name", "alpha"},
                                 {"bundleId", "com.x.a4"},
                                 {"subscriptionStatusUrl", "https://old.example.com/a4"},
                                 {"subscriptionStatusUrlVersion", "V1"},
                                 {"subscriptionStatusUrlForSandbox", urlOf("a4")},
                                 {"subscriptionStatusUrlVersionForSandbox", "V2"}}),
                  }));
  }
  NotificationURLs::Plan plan(const std::set<std::string>& ids, const std::string& tmpl = kTemplate) {
    return NotificationURLs::plan(*asc.client, "KEY1", ids, tmpl, asc.clock.now(), {});
  }
  // The action and resource type are spelled as literals, so the tests also pin the words that end
  // up in a change item.
  static ChangeItem update(std::string id, std::string name, std::string field, std::optional<std::string> old,
                           std::string value) {
    return ChangeItem{"update", "apps", std::move(id), std::move(field), std::move(name), std::move(old),
                      std::move(value), std::nullopt};
  }
};

TEST_F(NotificationURLsTest, ListsEveryAppSortedByNameIgnoringCase) {
  const std::vector<Row> rows = NotificationURLs::list(*asc.client, {});

  ASSERT_EQ(rows.size(), 4u);
  // A2 has no attributes, so its name is "?", which sorts ahead of the letters.
  EXPECT_EQ(rows[0], (Row{"A2", "?", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[1].id, "A1");  // "Alpha" and "alpha" keep the order read
  EXPECT_EQ(rows[2].id, "A4");
  // Empty URLs are absent; empty versions are kept as the API gives them.
  EXPECT_EQ(rows[3], (Row{"A3", "beta", "com.x.beta.", std::nullopt, "", std::nullopt, std::nullopt}));
  // One request serves the whole listing; there is no further lookup per app.
  EXPECT_THAT(asc.lines(), ElementsAre(t::getLine(kApps)));
}

TEST_F(NotificationURLsTest, RowsAreWrittenInRecordOrderWithoutAbsentMembers) {
  const std::vector<Row> rows{{"A4", "alpha", "com.x.a4", "https://p", "V1", std::nullopt, "V2"},
                              {"A2", "?", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};

  // Absent and empty differ in the output: A2's empty bundle_id is written, while members that are
  // nullopt are dropped. Decoding turns the dropped ones back into nullopt, so the rows survive
  // the round trip.
  const std::string text = api::encode(rows).compact();

  EXPECT_EQ(text, R"([{"id":"A4","name":"alpha","bundle_id":"com.x.a4","production":"https://p",)"
                  R"("production_version":"V1","sandbox_version":"V2"},{"id":"A2","name":"?","bundle_id":""}])");
  EXPECT_EQ(api::decode<std::vector<Row>>(text), rows);
}

TEST_F(NotificationURLsTest, PlansEveryAppInNameOrderLeavingValuesInPlace) {
  // Three apps have a bundle ID, which makes 12 values to compare. A1's four and A4's sandbox pair
  // are in place already, so 6 items remain: two for A4 and four for A3.
  const NotificationURLs::Plan result = plan({});

  EXPECT_THAT(result.skipped, ElementsAre("? (no bundle ID)"));
  EXPECT_THAT(result.changeSet.items,
              ElementsAre(update("A4", "alpha", "subscriptionStatusUrl", "https://old.example.com/a4", urlOf("a4")),
                          update("A4", "alpha", "subscriptionStatusUrlVersion", "V1", "V2"),
                          update("A3", "beta", "subscriptionStatusUrl", std::nullopt, urlOf("beta")),
                          update("A3", "beta", "subscriptionStatusUrlVersion", "", "V2"),
                          update("A3", "beta", "subscriptionStatusUrlForSandbox", std::nullopt, urlOf("beta")),
                          update("A3", "beta", "subscriptionStatusUrlVersionForSandbox", std::nullopt, "V2")));
  const changes::ChangeSet& set = result.changeSet;
  EXPECT_NO_THROW(changes::ChangeSet::validateID(set.id));
  EXPECT_EQ(set.command, "set-notifications");
  EXPECT_EQ(set.accountKeyID, "KEY1");
  // An empty selection means every app, and the change set records it as "" and not as a list of
  // the IDs found.
  EXPECT_EQ(set.appID, "");
  EXPECT_EQ(set.platform, "");
  EXPECT_EQ(set.version, std::nullopt);
  EXPECT_EQ(set.versionID, std::nullopt);
  EXPECT_EQ(set.state, std::nullopt);
  // The creation time is the `now` handed to plan(), here the reading of the fixture's clock.
  EXPECT_EQ(set.created.time_since_epoch(), std::chrono::seconds(1'700'000'000));
  // plan() passes no expiry, so the 30 minutes come from ChangeSet::create().
  EXPECT_EQ(set.expires - set.created, std::chrono::seconds(1800));
  EXPECT_THAT(set.unchanged, IsEmpty());
}

TEST_F(NotificationURLsTest, ChosenAppsOnlyAndTheirIDsSortedInTheChangeSet) {
  // Only A3 yields items: A1 is selected but up to date, A2 is skipped for want of a bundle ID,
  // and A9 is not in the listing. A9 still appears in appID, which repeats the selection as given.
  const NotificationURLs::Plan result = plan({"A9", "A3", "A2", "A1"});

  EXPECT_THAT(result.skipped, ElementsAre("? (no bundle ID)"));
  ASSERT_EQ(result.changeSet.items.size(), 4u);
  for (const ChangeItem& item : result.changeSet.items) EXPECT_EQ(item.resourceID, "A3");
  EXPECT_EQ(result.changeSet.appID, "A1,A2,A3,A9");
}

TEST_F(NotificationURLsTest, RefusesATemplateThatIsNotHttpsOrHasNoSuffixBeforeReading) {
  // The cases are a wrong scheme, the right scheme in upper case, the placeholder in upper case,
  // and an empty template.
  for (const std::string tmpl : {"http://n.example.com/{suffix}", "HTTPS://n.example.com/{suffix}",
                                 "https://n.example.com/{SUFFIX}", ""}) {
    try {
      plan({}, tmpl);
      // Reached only if plan() returns normally; ADD_FAILURE records that and lets the remaining
      // templates run.
      ADD_FAILURE() << tmpl << ": nothing thrown";
    } catch (const ASCError& error) {
      EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
      EXPECT_STREQ(error.what(),
                   "The URL template must be https and contain {suffix}, e.g. https://example.com/notify.php?app={suffix}");
    }
  }
  // No request was recorded, which proves that the template is checked before list() is called.
  EXPECT_THAT(asc.lines(), IsEmpty());
}

// Applying the plan with the real applier against the stateful fake, then listing the apps again.
TEST(NotificationURLsApplied, SetsBothURLsAndVersionsOfTheChosenApps) {
  auto fake = std::make_shared<cvn::testing::FakeASC>();
  std::shared_ptr<client::ASCClient> client = cvn::testing::makeTestClient(fake, "KEY1");
  // A1 differs in all four values: an old URL, "V1", an empty sandbox URL and no sandbox version.
  // A2 has none of the four set, so the two apps give 8 items. A3 is not selected and must come
  // out untouched.
  fake->putResource("apps", "A1", {{"name", "Alpha"}, {"bundleId", "com.x.alpha"},
                                   {"subscriptionStatusUrl", "https://old.example.com/alpha"},
                                   {"subscriptionStatusUrlVersion", "V1"}, {"subscriptionStatusUrlForSandbox", ""}});
  fake->putResource("apps", "A2", {{"name", "beta"}, {"bundleId", "com.x.beta"}});
  fake->putResource("apps", "A3", {{"name", "gamma"}, {"bundleId", "com.x.gamma"}});
  const auto now = client->now();
  const NotificationURLs::Plan plan = NotificationURLs::plan(*client, "KEY1", {"A1", "A2"}, kTemplate, now, {});
  ASSERT_EQ(plan.changeSet.items.size(), 8u);

  changes::InMemoryChangeSetStore store;
  // apply() receives only the ID of the change set and finds its content in the store, so saving
  // has to come first.
  store.save(plan.changeSet);
  cvn::testing::RecordingSleep sleep;
  const changes::ApplyReport report =
      changes::ChangeSetApplier::apply(plan.changeSet.id, store, "KEY1", *client, now, sleep.function(), {});

  EXPECT_TRUE(report.isClean()) << ::testing::PrintToString(report.problemLines());
  EXPECT_EQ(report.applied.size(), 8u);
  EXPECT_THAT(NotificationURLs::list(*client, {}),
              ElementsAre(Row{"A1", "Alpha", "com.x.alpha", urlOf("alpha"), "V2", urlOf("alpha"), "V2"},
                          Row{"A2", "beta", "com.x.beta", urlOf("beta"), "V2", urlOf("beta"), "V2"},
                          Row{"A3", "gamma", "com.x.gamma", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // Planning again for every app finds A1 and A2 in place and leaves only the four values of A3.
  EXPECT_THAT(NotificationURLs::plan(*client, "KEY1", {}, kTemplate, now, {}).changeSet.items.size(), 4u);
}

}  // namespace
}  // namespace cvn::localization
