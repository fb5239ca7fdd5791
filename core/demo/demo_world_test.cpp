/*
 * Pins the built-in demo account to exact values: its apps, listing texts, lookup answers and
 * seeded change history. The first three tests read the static tables and the locale fallback,
 * then the lookup test feeds URLs to the fake iTunes endpoint and compares JSON. The last test
 * writes history to a temporary folder and reads it back through the change set store. Dates are
 * computed from the fixed kNow, so expected timestamps can be written as literals. Changing a demo
 * app, listing or product usually means updating the counts and positions asserted here.
 */
#include "core/demo/demo_world.h"

#include <gtest/gtest.h>

#include <set>

#include "core/api/listing_fields.h"
#include "core/changes/change_set.h"
#include "core/demo/demo_prices.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "testing/temporary_folder.h"

namespace cvn::demo {
namespace {

using api::JSONValue;
using DemoWorld::App;

const DemoWorld::TimePoint kNow{std::chrono::seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z

TEST(DemoWorldTest, AppsAreTheAccountsEightInOrder) {
  std::vector<std::string> names;
  std::size_t listings = 0;
  // Shared by both product kinds of all apps, so an id reused in another app or as the other kind
  // fails the insert check below.
  std::set<std::string> productIDs;
  for (const App& app : DemoWorld::apps()) {
    names.push_back(app.name);
    listings += app.listings.size();
    // The slug also names the icon file, as in quillnote.png in the lookup test, so it has to
    // follow the name.
    EXPECT_EQ(app.slug, platform::lowercased(app.name));
    EXPECT_FALSE(app.listings.empty());
    // A subscription group must be present exactly when the app sells subscriptions; a group
    // without products fails just as products without a group do.
    EXPECT_EQ(app.subscriptionGroup.has_value(), !app.subscriptions.empty()) << app.name;
    // Iterating over pointers keeps the address of each list, which is how the loop body tells
    // in-app purchases from subscriptions.
    for (const auto* list : {&app.iaps, &app.subscriptions}) {
      for (const DemoWorld::Product& product : *list) {
        EXPECT_TRUE(productIDs.insert(product.id).second) << product.id;
        // Every demo price has a tier on the United States ladder of its kind.
        const auto kind = list == &app.iaps ? pricing::PriceKind::iap : pricing::PriceKind::subscription;
        EXPECT_TRUE(DemoPrices::usaTier(kind, product.price)) << product.name;
      }
    }
    EXPECT_TRUE(DemoPrices::usaTier(pricing::PriceKind::app, app.price)) << app.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Quillnote", "Tidewatch", "Fernly", "Tempotap", "Lanternfish",
                                             "Brightloaf", "Ledgerly", "Driftwood"}));
  // Other tests address apps by position, so the order is part of the contract: index 0 is
  // Quillnote, 4 Lanternfish, 6 Ledgerly and 7 Driftwood.
  EXPECT_EQ(DemoWorld::apps()[0].id, "6741000101");
  EXPECT_EQ(DemoWorld::apps()[7].id, "6741000108");
  EXPECT_EQ(listings, 27u);
  EXPECT_EQ(productIDs.size(), 13u);
  EXPECT_EQ(DemoWorld::events().size(), 2u);
  EXPECT_EQ(DemoWorld::events()[0].territories.size(), 20u);
  EXPECT_EQ(DemoWorld::events()[1].territories.size(), 14u);
}

TEST(DemoWorldTest, ListingsKeepTheStoreLimitsButOne) {
  // Collects every breach rather than failing at the first, so the whole list can be compared with
  // the single expected exception.
  std::vector<std::string> overLimit;
  for (const App& app : DemoWorld::apps()) {
    for (const auto& [locale, listing] : app.listings) {
      const std::vector<std::pair<std::string, const std::string*>> fields = {
          {"name", &listing.name},       {"subtitle", &listing.subtitle},
          {"keywords", &listing.keywords}, {"promotionalText", &listing.promo},
          {"description", &listing.description}, {"whatsNew", &listing.whatsNew}};
      for (const auto& [field, value] : fields) {
        EXPECT_FALSE(value->empty()) << app.name << " " << locale << " " << field;
        EXPECT_TRUE(platform::isValidUTF8(*value));
        // Keywords are separated by a bare comma. A space after it would count towards the length
        // measured below.
        if (field == "keywords") {
          EXPECT_EQ(value->find(", "), std::string::npos) << app.name << " " << locale;
        }
        EXPECT_EQ(value->find("\u2014"), std::string::npos) << app.name << " " << locale << " " << field;
        // Length is counted in Unicode scalars, not bytes, so a three-byte Japanese character
        // counts once. The limit is dereferenced unchecked, so each field name in the table above
        // has to be one that ListingFields::limit knows.
        if (platform::scalarCount(*value) > *api::ListingFields::limit(field)) overLimit.push_back(app.name + " " + locale + " " + field);
      }
    }
  }
  // The one long subtitle is expected to stay: shortening it fails this test just as a second
  // breach would.
  EXPECT_EQ(overLimit, std::vector<std::string>{"Lanternfish fr-FR subtitle"});
  EXPECT_EQ(platform::scalarCount(DemoWorld::apps()[4].listings[2].second.subtitle), 33u);

  // The two English listings of Ledgerly differ only in the currency of the description.
  const auto& ledgerly = DemoWorld::apps()[6].listings;
  EXPECT_EQ(ledgerly[0].first, "en-US");
  EXPECT_EQ(ledgerly[1].first, "en-GB");
  EXPECT_NE(ledgerly[0].second.description.find("dollar"), std::string::npos);
  EXPECT_NE(ledgerly[1].second.description.find("pound"), std::string::npos);
  EXPECT_EQ(ledgerly[0].second.name, ledgerly[1].second.name);
  EXPECT_EQ(ledgerly[0].second.keywords, ledgerly[1].second.keywords);
}

TEST(DemoWorldTest, WhatsNewTextFollowsTheLocalesFirstTwoLetters) {
  // Only the first two letters pick the text, so pt-PT gets the same one as pt-BR. The match is
  // case-sensitive, which sends DE-de to English along with unlisted languages, and the empty and
  // one-letter codes cover input shorter than the prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pt-BR", "Novos widgets para a tela bloqueada e sincronização mais rápida."},
      {"pt-PT", "Novos widgets para a tela bloqueada e sincronização mais rápida."},
      {"zh-Hant", "全新锁屏小组件，同步速度更快。"},
      {"de-DE", "Neue Widgets für den Sperrbildschirm und schnellere Synchronisierung."},
      {"ja", "ロック画面用の新しいウィジェットと、より速い同期。"},
      {"en-GB", "New Lock Screen widgets and faster sync."},
      {"sv", "New Lock Screen widgets and faster sync."},
      {"", "New Lock Screen widgets and faster sync."},
      {"d", "New Lock Screen widgets and faster sync."},
      {"DE-de", "New Lock Screen widgets and faster sync."},
  };
  for (const auto& [locale, text] : cases) EXPECT_EQ(DemoWorld::whatsNewText(locale), text) << locale;
}

TEST(DemoWorldTest, LookupAnswersDemoAppsInTheirOwnOrder) {
  const std::filesystem::path icons = "/cache/Corvane/Demo/Icons";
  const std::string host = "https://itunes.apple.com/lookup";
  // The ids are given in reverse, with a blank entry and a repeat. Two results come back,
  // Quillnote before Driftwood, because the order is that of the demo apps and not of the query.
  JSONValue answer = DemoWorld::lookupResponse(host + "?id=6741000108,6741000101,,6741000108&country=us", icons, kNow);
  EXPECT_EQ(answer["resultCount"], JSONValue(2));
  const JSONValue::Array results = *answer.find("results")->ifArray();
  ASSERT_EQ(results.size(), 2u);
  // The id is beyond a 32-bit int (6741000101 against 2147483647); the double literal holds it
  // exactly.
  EXPECT_EQ(results[0], JSONValue::object({{"trackId", 6741000101.0},
                                           {"trackName", "Quillnote"},
                                           {"artworkUrl100", "file:///cache/Corvane/Demo/Icons/quillnote.png"},
                                           {"currentVersionReleaseDate", "2023-10-26T22:13:20Z"}}));  // 19 days
  EXPECT_EQ(results[1]["trackName"], JSONValue("Driftwood"));

  // An unknown id, an empty or missing value, no query, a parameter merely resembling id and a
  // string that is no URL all give the same empty answer instead of an error.
  for (const std::string& url : {host + "?id=123", host + "?id=", host + "?id", host, host + "?country=us&ids=6741000101",
                                 std::string("not a url")}) {
    EXPECT_EQ(DemoWorld::lookupResponse(url, icons, kNow), JSONValue::parse(R"({"resultCount":0,"results":[]})"))
        << url;
  }

  // Only live versions count; an app without one was released 30 days ago. Paths are URL-encoded.
  App unreleased = DemoWorld::apps()[0];
  // Works on a copy of the app, so the shared demo table keeps its live version for other tests.
  for (auto& version : unreleased.versions) version.state = "PREPARE_FOR_SUBMISSION";
  JSONValue result = DemoWorld::lookupResult(unreleased, "/my caches/Icons", kNow);
  EXPECT_EQ(result["currentVersionReleaseDate"], JSONValue("2023-10-15T22:13:20Z"));
  EXPECT_EQ(result["artworkUrl100"], JSONValue("file:///my%20caches/Icons/quillnote.png"));
}

TEST(DemoWorldTest, HistoryIsWrittenAsAppliedPlansDatedToTheirDay) {
  cvn::testing::TemporaryFolder folder;
  changes::FileChangeSetStore store(folder.path() / "ChangeSets");
  // The extra 750 ms separate the two precisions: marker files keep the fraction, while a plan's
  // creation time is floored to whole seconds. For ppp-prices that is 1'700'000'000 - 35 * 86'400
  // = 1'696'976'000.
  const DemoWorld::TimePoint now = kNow + std::chrono::milliseconds(750);
  DemoWorld::writeHistory(store, now);

  // Keyed by command, so two plans of the same command would collapse into one entry and fail the
  // size check after the loop.
  std::map<std::string, changes::ChangeSet> plans;
  std::size_t markers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store.directory())) {
    const std::string name = entry.path().filename().string();
    // Markers sit in the same folder as the plans and must be skipped before the .json assertion,
    // which would otherwise stop the test.
    if (name.ends_with(".applied")) {
      ++markers;
      continue;
    }
    ASSERT_TRUE(name.ends_with(".json")) << name;
    // Dropping the five characters of ".json" leaves the plan id that the store loads by.
    changes::ChangeSet plan = store.load(name.substr(0, name.size() - 5));
    EXPECT_TRUE(std::filesystem::exists(store.markerFile(plan.id)));
    const auto marked = std::filesystem::last_write_time(store.markerFile(plan.id));
    EXPECT_EQ(std::chrono::file_clock::to_sys(marked),
              now - std::chrono::days(plan.command == "ppp-prices" ? 35 : 42));
    plans[plan.command] = plan;
  }
  EXPECT_EQ(markers, 2u);
  ASSERT_EQ(plans.size(), 2u);
  const changes::ChangeSet& ppp = plans["ppp-prices"];
  EXPECT_EQ(ppp.appID, "6741000106");
  EXPECT_EQ(ppp.accountKeyID, "DEMO7K2Q9P");
  EXPECT_EQ(ppp.platform, "IOS");
  EXPECT_EQ(ppp.created, std::chrono::floor<std::chrono::seconds>(now - std::chrono::days(35)));
  // A plan lasts 30 minutes from its own creation, so both history entries had expired weeks
  // before now.
  EXPECT_EQ(ppp.expires, ppp.created + std::chrono::seconds(1800));
  EXPECT_TRUE(ppp.items.empty());
  EXPECT_FALSE(ppp.version);
  EXPECT_EQ(plans["add-all"].appID, "6741000101");
  EXPECT_EQ(plans["add-all"].created, std::chrono::floor<std::chrono::seconds>(now - std::chrono::days(42)));

  // A folder that cannot be written leaves nothing behind and raises nothing.
  changes::FileChangeSetStore blocked(folder.path() / "file" / "ChangeSets");
  // A regular file now stands where the store needs a parent folder, so creating the directory
  // fails without relying on permissions.
  platform::writeFileAtomically(folder.path() / "file", "x");
  EXPECT_NO_THROW(DemoWorld::writeHistory(blocked, now));
}

}  // namespace
}  // namespace cvn::demo
