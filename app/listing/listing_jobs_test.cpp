/*
 * Tests the listing jobs from the inside out: first the pure texts, then the turning of planner
 * answers into a Result, given as tables of literal plans, then whole jobs run through start()
 * against the demo account. The whole runs share ListingJobsFixture: run() starts a job and waits
 * for its end, the test looks at the plan under review, applyReview() applies it, and listing()
 * reads the store back. An applied plan stays under review until setReview(std::nullopt) clears
 * it, so later plans wait behind it. The tests of cancelling and of a lost screen call start()
 * themselves and hold the worker at the fixture's gate, which fixes the order of events.
 */
#include "app/listing/listing_jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QRegularExpression>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/plan_queue.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/demo_model.h"
#include "app/testing/failing_change_set_store.h"
#include "app/testing/qt_printers.h"
#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/localization/localization_snapshot.h"
#include "core/localization/metadata.h"
#include "core/localization/testing/echo_translation.h"
#include "core/platform/cancellation.h"

namespace cvn::app {
namespace {

using demo::testing::kBrightloaf;
using demo::testing::kQuillnote;
using demo::testing::kTidewatch;
using localization::Carry::Field;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace Jobs = ListingJobs;

// Builds a plan whose items are blank. The conversions under test are checked on the number of
// items, so changeSetWith(0) stands for a plan that exists but has nothing to apply, which is a
// different case from no change set at all.
changes::ChangeSet changeSetWith(std::size_t items) {
  changes::ChangeSet set;
  set.id = "plan";
  set.items.resize(items);
  return set;
}

// The counts 0, 1 and 2 or 3 cover the plural rule: just 1 takes the singular, and 0 takes the
// plural as in "Remove 0 locales".
TEST(ListingJobTexts, ProgressTextsAndTitlesCountWhatTheyName) {
  EXPECT_EQ(Jobs::addingProgress(1), "Translating 1 locale…");
  EXPECT_EQ(Jobs::addingProgress(3), "Translating 3 locales…");
  EXPECT_EQ(Jobs::addingEveryMissingProgress(), "Translating every missing language…");
  EXPECT_EQ(Jobs::fillingProgress(), "Filling locales from en-US…");
  EXPECT_EQ(Jobs::retranslatingProgress(), "Retranslating every locale…");
  EXPECT_EQ(Jobs::removingProgress(), "Planning removal…");
  EXPECT_EQ(Jobs::planningProgress(), "Planning…");

  const struct {
    std::string title;
    const char* expected;
  } titles[] = {
      {Jobs::addTitle(1), "Add 1 language"},
      {Jobs::addTitle(3), "Add 3 languages"},
      {Jobs::addTitle(std::nullopt), "Add every missing language"},
      {Jobs::removeTitle(0), "Remove 0 locales"},
      {Jobs::removeTitle(1), "Remove 1 locale"},
      {Jobs::removeTitle(2), "Remove 2 locales"},
      {Jobs::carryTitle(Field::whatsNew), "Carry What's New"},
      {Jobs::carryTitle(Field::promotionalText), "Carry promotional text"},
      {Jobs::editTitle("qq-QQ"), "Edit qq-QQ"},  // no display name: the code itself
  };
  for (const auto& [title, expected] : titles) EXPECT_EQ(title, expected);
  // The display name itself is left open here. It is enough that a known code is replaced by
  // something else, while "qq-QQ" above shows the fallback to the code.
  EXPECT_NE(Jobs::editTitle("fr-FR"), "Edit fr-FR");
}

// The plans are written as positional aggregates, so a change in the order of a planner's fields
// changes what these rows mean. In the first row three locales were asked for, one ("ja") was
// removed and two were missing: the title counts 1 and the note names "it" and "ko".
TEST(ListingJobResults, EachPlanKindBecomesAPlanOrItsNotice) {
  const struct {
    const char* name;
    Jobs::Result result;
    std::optional<std::size_t> items;  // none: no plan
    std::string title;
    std::vector<std::string> notes;
    QString notice;
  } cases[] = {
      {"remove counts the locales removed, not those asked for",
       Jobs::fromRemovePlan({changeSetWith(1), "2.5", "PREPARE_FOR_SUBMISSION", {"ja"}, {"it", "ko"}}),
       1, "Remove 1 locale", {"Not on this version: it, ko."}, {}},
      {"remove without missing locales has no note",
       Jobs::fromRemovePlan({changeSetWith(2), "2.5", "PREPARE_FOR_SUBMISSION", {"ja", "de-DE"}, {}}),
       2, "Remove 2 locales", {}, {}},
      {"carry lists the filled and the empty-handed locales",
       Jobs::fromCarryPlan({changeSetWith(1), {"de-DE", "en-US"}, {"fr-FR"}, std::nullopt}, Field::whatsNew),
       1, "Carry What's New", {"Already filled: de-DE, en-US.", "Nothing to copy for: fr-FR."}, {}},
      {"carry without a version says why",
       Jobs::fromCarryPlan({std::nullopt, {}, {}, "no shipped IOS version (first release)"}, Field::promotionalText),
       std::nullopt, "Carry promotional text", {},
       "Nothing to carry: no shipped IOS version (first release)."},
      {"carry without a reason takes the default",
       Jobs::fromCarryPlan({std::nullopt, {}, {}, std::nullopt}, Field::whatsNew),
       std::nullopt, "Carry What's New", {}, "Every locale already holds this text."},
      {"URLs keep their warnings as notes",
       Jobs::fromURLPlan({changeSetWith(2), {"en-US has no privacy policy URL; privacy URLs skipped"}}),
       2, "Copy support and privacy URLs", {"en-US has no privacy policy URL; privacy URLs skipped"}, {}},
      {"URLs without items are nothing to do",
       Jobs::fromURLPlan({changeSetWith(0), {}}),
       std::nullopt, "Copy support and privacy URLs", {},
       "Every locale already has its support and privacy policy URLs."},
      {"URLs without items because en-US has none say so",
       Jobs::fromURLPlan({changeSetWith(0), {"en-US has no support URL; support URLs skipped"}}),
       std::nullopt, "Copy support and privacy URLs", {}, "en-US has no support URL; support URLs skipped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Maps a missing change set to none instead of to 0, so that a row can tell "no plan" from "a
    // plan without items". The URL rows depend on it: they put in a change set with 0 items and
    // expect it to be gone from the result.
    EXPECT_EQ(c.result.changeSet ? std::optional(c.result.changeSet->items.size()) : std::nullopt, c.items);
    EXPECT_EQ(c.result.title, c.title);
    EXPECT_EQ(c.result.notes, c.notes);
    // Compared for the rows with a plan too, where the notice has to stay empty: the notice and
    // the change set exclude each other in these conversions.
    EXPECT_EQ(c.result.notice, c.notice);
  }
}

// One plan with a change set and two without. The first shows how the notes are put together in
// order: the mode in title case ("FIRST RELEASE" becomes "First Release."), the translation
// service, then the failures with their reasons in brackets.
TEST(ListingJobResults, ALocalizationPlanCarriesItsSummaryOrItsReasonForNothing) {
  localization::LocalizationPlan planned("2.5", "Claude Code");
  planned.changeSet = changeSetWith(1);
  planned.mode = "FIRST RELEASE";
  planned.failed = {{"ja", "refused"}};
  const Jobs::Result result = Jobs::fromLocalizationPlan(planned, "Fill locales from en-US");
  EXPECT_EQ(result.title, "Fill locales from en-US");
  EXPECT_THAT(result.notes, ElementsAre("Mode: First Release.", "Translated with Claude Code.",
                                        "Not translated, left without text: ja (refused)"));

  // The planner's own reason is passed on word for word. The plan after it has no reason, and
  // there the default notice fills in, so the alert has a text in both cases.
  localization::LocalizationPlan nothing("2.5", std::nullopt);
  nothing.nothingToDo = "Nothing to add";
  EXPECT_EQ(Jobs::fromLocalizationPlan(nothing, "Add 1 language").notice, "Nothing to add");
  EXPECT_EQ(Jobs::fromLocalizationPlan(localization::LocalizationPlan("2.5", std::nullopt), "x").notice,
            "Every locale already holds this text.");
}

// A plan left without items while translations failed says that nothing was translated when no
// translation of the run succeeded, and that there was nothing to change for the others when
// some did; a plan empty without failures, or one with items, says nothing of the kind.
TEST(ListingJobResults, APlanEmptiedByFailedTranslationsSaysWhatWasTranslated) {
  // The result depends on the locales asked for minus those that failed. Two asked and two failed
  // leaves none, so nothing was translated. Three asked and one failed leaves two that succeeded
  // without yielding an item. An unknown set (empty) together with failures is taken as nothing
  // translated. Without failures, or with at least one item, the text stays empty.
  struct Case {
    std::size_t items;
    std::map<std::string, std::string> failed;
    std::set<std::string> translated;  // the locales the run asked for
    std::string emptyFailure;
  } cases[] = {
      {0, {{"de-DE", "overloaded"}, {"ja", "overloaded"}}, {"de-DE", "ja"}, Jobs::nothingTranslated().toStdString()},
      {0, {{"de-DE", "overloaded"}, {"ja", "overloaded"}}, {}, Jobs::nothingTranslated().toStdString()},
      {0, {{"ja", "overloaded"}}, {"de-DE", "fr-FR", "ja"}, Jobs::nothingChangedOthersFailed().toStdString()},
      {0, {}, {"de-DE"}, ""},
      {1, {{"ja", "overloaded"}}, {"de-DE", "ja"}, ""},
  };
  for (const Case& c : cases) {
    localization::LocalizationPlan planned("2.5", "Claude Code");
    planned.changeSet = changeSetWith(c.items);
    planned.failed = c.failed;
    EXPECT_EQ(Jobs::fromLocalizationPlan(planned, "Retranslate every locale from en-US", c.translated).emptyFailure,
              c.emptyFailure)
        << c.items << " items, " << c.failed.size() << " failed of " << c.translated.size();
  }
  // The table above compares against these same functions, so it would still pass if their wording
  // changed. The wording is pinned here once.
  EXPECT_EQ(Jobs::nothingTranslated(), "Nothing was translated - every translation failed; see the notes above.");
  EXPECT_EQ(Jobs::nothingChangedOthersFailed(),
            "Nothing to change where the translation succeeded: those locales already hold it. The other "
            "translations failed; see the notes above.");
}

// The jobs end to end on the demo account: the model's client over the demo server, plans saved
// in the model's store and queued, applied by the model's real applier and read back.
struct ListingJobsFixture : testing::DemoModel {
  using DemoModel::DemoModel;

  // The demo app is picked by its id. The name is the same for every app, so a test must not
  // expect the app's real name in a text.
  client::AppRef app(const char* id) const { return client::AppRef{id, "App", ""}; }

  // Runs one job through start() until it reports its end.
  Outcome<std::optional<QString>> run(const char* appID, Jobs::Job job, std::stop_token stop = {}) {
    // Waits in the event loop until the job reports its end. The callback is bound to `screen`, so
    // the screen has to be alive for the whole run; a test that destroys it calls start() directly
    // instead.
    return testing::await<std::optional<QString>>([&](Done<std::optional<QString>> done) {
      Jobs::start(*model, app(appID), screen.get(), std::move(job), [this] { ++reloads; }, stop,
                  Done<std::optional<QString>>(screen.get(), std::move(done)));
    });
  }
  // Applies the plan under review, which must be clean.
  void applyReview() {
    // The ASSERTs leave just this helper, not the test that called it, so a failure here is
    // recorded and the calling test goes on with its next line.
    ASSERT_TRUE(model->plans().review());
    const Outcome<changes::ApplyReport> report =
        testing::await<changes::ApplyReport>([&](auto done) { model->plans().apply(*model->plans().review(), done); });
    // The streamed message is evaluated only when the assertion fails, so errorText() is not
    // reached with the error of a successful outcome. The other uses of this form rely on the same
    // thing.
    ASSERT_TRUE(report.ok()) << errorText(report.error());
    EXPECT_TRUE(report.value().isClean()) << ::testing::PrintToString(report.value().problemLines());
  }
  // Reads the listing from the demo server again on each call, so a test sees what an applied plan
  // really wrote and not what the plan intended. Call it after applyReview() and not before; the
  // returned map is a snapshot that later writes do not change.
  std::map<std::string, localization::MetadataReport> listing(const char* appID) {
    std::map<std::string, localization::MetadataReport> byLocale;
    for (auto& report : localization::Metadata::reports(client(), appID, api::Platform::iOS, {})) {
      // The key is copied out of the report before the report is moved into the map, because a
      // pair builds its first member before its second.
      byLocale.emplace(report.locale, std::move(report));
    }
    return byLocale;
  }
  // Sets attributes of a localization of the version being prepared, as someone editing by hand.
  void patch(const char* appID, const std::string& locale, api::JSONValue::Object attributes) {
    // A localization is patched by its id, which is found here by looking up the locale among
    // those of the version. The write goes straight through the client and past the plan queue, so
    // it leaves no plan behind and counts no reload.
    for (const auto& localization :
         localization::LocalizationSnapshot::load(client(), appID, api::Platform::iOS, {}).targets) {
      if (localization.attributes && localization.attributes->locale == locale) {
        const api::JSONValue data = api::JSONValue::object({{"type", "appStoreVersionLocalizations"},
                                                            {"id", localization.id},
                                                            {"attributes", api::JSONValue(std::move(attributes))}});
        client().write("PATCH", client::Endpoint("/v1/appStoreVersionLocalizations/" + localization.id),
                       api::JSONValue::object({{"data", data}}), 30, {});
        // The loop has to end here: `attributes` was moved into the request, and a second match
        // would send what is left of it.
        return;
      }
    }
    // Reached when no localization has this locale. The test is then marked as failed, because its
    // starting state was not set up.
    FAIL() << "no " << locale;
  }
  // Needs a selected account, since both pointers are followed without a check. The fixture built
  // with `false` in the test of failures has no account and does not use this.
  client::ASCClient& client() { return *model->accounts().client(*model->accounts().selectedAccount()); }
  // Rethrows the stored exception to read its message. The pointer must not be null, so call it
  // for failed outcomes; an exception that does not derive from std::exception passes through to
  // the caller.
  static std::string errorText(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Lists the plan under review first and the waiting ones after it. An empty list therefore means
  // that nothing was queued in either place, which is what the tests of failing and cancelled jobs
  // check.
  std::vector<std::string> queuedTitles() const {
    std::vector<std::string> titles;
    if (model->plans().review()) titles.push_back(model->plans().review()->title);
    for (const auto& plan : model->plans().waitingReviews()) titles.push_back(plan.title);
    return titles;
  }

  localization::testing::EchoTranslation echo;
  // Returns a copy of the echo's translator at each call, so a change such as a new chunk size has
  // to be made before the run that should see it. The lambda holds `this`: the fixture must stay
  // where it is while jobs use the factory.
  Jobs::TranslatorFactory factory = [this] { return echo.translator; };
  // Stands for the screen that started a job. It is a separate heap object so that a test can
  // destroy it while the job is still running.
  std::unique_ptr<QObject> screen = std::make_unique<QObject>();
  // Counts the calls of the reload callback that run() hands to start(). It goes up when a plan is
  // applied, not when it is queued.
  int reloads = 0;
};

// Follows one plan the whole way: job, queue, store, applier and back through a fresh read. The
// echo translation answers with the locale and the field name, as in "ja keywords", so the text
// read back shows that each locale got its own translation.
TEST(ListingJobs, AddedLanguagesAreTranslatedQueuedAppliedAndReadBack) {
  ListingJobsFixture f;
  const auto ended = f.run(kTidewatch, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::addLanguages(inputs, f.factory, std::vector<std::string>{"de-DE", "ja"}, stop);
  });
  ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
  // A successful end without a notice is how start() says that a plan was queued.
  EXPECT_EQ(ended.value(), std::nullopt);
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Add 2 languages");
  EXPECT_EQ(f.model->plans().review()->changeSet.command, "add");
  EXPECT_THAT(f.model->plans().review()->notes, Contains("Translated with fake test-model."));
  // Being under review does not show that the plan was also saved. Loading it from the store by
  // its id does.
  EXPECT_NO_THROW(f.base.changeSets->load(f.model->plans().review()->id()));

  f.applyReview();
  EXPECT_EQ(f.reloads, 1);
  const auto after = f.listing(kTidewatch);
  ASSERT_TRUE(after.contains("ja"));
  EXPECT_EQ(after.at("ja").keywords, "ja keywords");
  EXPECT_EQ(after.at("de-DE").keywords, "de-DE keywords");
}

// No list and a list are different requests to the planner: the absent one gives the command
// "add-all", the two chosen codes of the test before give "add". An empty list is not tried here.
TEST(ListingJobs, AddingEveryMissingLanguagePassesNoListAndSaysSoInItsTitle) {
  ListingJobsFixture f;
  const auto ended = f.run(kQuillnote, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::addLanguages(inputs, f.factory, std::nullopt, stop);
  });
  ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Add every missing language");
  EXPECT_EQ(f.model->plans().review()->changeSet.command, "add-all");
}

TEST(ListingJobs, FillAndRetranslateWriteEveryLocaleFromEnglish) {
  ListingJobsFixture f;
  const auto filled = f.run(kQuillnote, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::fillFromEnglish(inputs, f.factory, stop);
  });
  ASSERT_TRUE(filled.ok()) << f.errorText(filled.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Fill locales from en-US");
  EXPECT_THAT(f.model->plans().review()->notes, Contains(HasSubstr("Mode: ")));
  f.applyReview();
  EXPECT_THAT(*f.listing(kQuillnote).at("ja").description, HasSubstr("https://"));  // the legal footer

  // The applied fill plan still occupies the review slot. Without clearing it the retranslation
  // would queue behind it, and the checks below would look at the fill plan.
  f.model->plans().setReview(std::nullopt);
  const auto retranslated = f.run(kQuillnote, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::retranslateAll(inputs, f.factory, stop);
  });
  ASSERT_TRUE(retranslated.ok()) << f.errorText(retranslated.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Retranslate every locale from en-US");
  // Retranslating replaces texts that are already there, in contrast to filling. The mode in the
  // notes tells the two apart.
  EXPECT_THAT(f.model->plans().review()->notes, Contains("Mode: Force."));
  f.applyReview();
  const auto after = f.listing(kQuillnote);
  EXPECT_EQ(after.at("fr-FR").keywords, "fr-FR keywords");
  EXPECT_NE(after.at("en-US").keywords, "en-US keywords");  // English is left alone
  // One reload for the fill and one for the retranslation, since both plans were applied.
  EXPECT_EQ(f.reloads, 2);
}

// Every translation failing still queues the (empty) plan with its failures in the notes, marked
// so that the sheet does not call it "No changes needed".
TEST(ListingJobs, APlanWhoseEveryTranslationFailedIsQueuedAsNothingTranslated) {
  ListingJobsFixture f;
  f.echo.refused = {"de-DE", "ja"};
  const auto ended = f.run(kTidewatch, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::addLanguages(inputs, f.factory, std::vector<std::string>{"de-DE", "ja"}, stop);
  });
  ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
  ASSERT_TRUE(f.model->plans().review());
  const PlannedChange& queued = *f.model->plans().review();
  EXPECT_THAT(queued.changeSet.items, IsEmpty());
  EXPECT_THAT(queued.notes, Contains(AllOf(HasSubstr("de-DE"), HasSubstr("ja"))));
  EXPECT_EQ(queued.emptyFailure, Jobs::nothingTranslated().toStdString());
}

// A retranslation whose successful translations all equal the current texts while the others
// failed has nothing to apply, and says so of both; when every translation fails, that nothing
// was translated.
TEST(ListingJobs, ARetranslationThatChangesNothingSaysWhichTranslationsFailed) {
  ListingJobsFixture f;
  const auto retranslate = [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::retranslateAll(inputs, f.factory, stop);
  };
  // The first run puts the echo's texts into the store. The echo gives the same text for the same
  // locale, so the second run finds nothing to change where it succeeds.
  const auto first = f.run(kQuillnote, retranslate);
  ASSERT_TRUE(first.ok()) << f.errorText(first.error());
  f.applyReview();
  f.model->plans().setReview(std::nullopt);

  // Now "ja" fails while the other translations equal what the store holds. The plan has no items,
  // yet some translations succeeded, which selects the text about the others having failed.
  f.echo.refused = {"ja"};
  const auto again = f.run(kQuillnote, retranslate);
  ASSERT_TRUE(again.ok()) << f.errorText(again.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_THAT(f.model->plans().review()->changeSet.items, IsEmpty());
  EXPECT_THAT(f.model->plans().review()->notes, Contains(HasSubstr("ja (")));
  EXPECT_EQ(f.model->plans().review()->emptyFailure, Jobs::nothingChangedOthersFailed().toStdString());
  f.model->plans().setReview(std::nullopt);

  // Refuses each locale of the listing, so no translation can succeed. The same empty plan then
  // has to carry the other text.
  for (const auto& [locale, report] : f.listing(kQuillnote)) f.echo.refused.insert(locale);
  const auto failing = f.run(kQuillnote, retranslate);
  ASSERT_TRUE(failing.ok()) << f.errorText(failing.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->emptyFailure, Jobs::nothingTranslated().toStdString());
}

// The notes name the translation service only when some text came from it, and tell a locale
// left without text (added, or filled where it had none) from one that keeps the text it had
// (retranslated), whether some or all translations fail.
TEST(ListingJobs, TheNotesSayWhatTheTranslationsDid) {
  enum class Kind { add, fill, retranslate };
  struct Case {
    const char* name;
    Kind kind;
    std::set<std::string> refused;
    std::vector<std::string> lines;  // the notes on the translation, reasons left out
  };
  // The locales of the demo app that a retranslation asks for; en-US is not among them because it
  // is the source. Refusing exactly these makes the whole run fail.
  const std::set<std::string> quillnote{"de-DE", "es-ES", "fr-FR", "ja", "pt-BR"};
  const Case cases[] = {
      {"add, one fails",
       Kind::add,
       {"ja"},
       {"Translated with fake test-model.", "Not translated, left without text: ja"}},
      {"add, all fail", Kind::add, {"de-DE", "ja"}, {"Not translated, left without text: de-DE; ja"}},
      {"fill, nothing to translate", Kind::fill, {}, {}},
      {"fill, one fails",
       Kind::fill,
       {"ja"},
       {"Translated with fake test-model.", "Not translated, left without text: ja"}},
      {"fill, all fail", Kind::fill, {"fr-FR", "ja"}, {"Not translated, left without text: fr-FR; ja"}},
      {"retranslate, one fails", Kind::retranslate, {"ja"},
       {"Translated with fake test-model.", "Not translated, kept as it was: ja"}},
      {"retranslate, all fail", Kind::retranslate, quillnote,
       {"Not translated, kept as they were: de-DE; es-ES; fr-FR; ja; pt-BR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, because the refusals, the patched fields and the queued
    // plans of one case would otherwise carry over to the next.
    ListingJobsFixture f;
    f.echo.refused = c.refused;
    f.echo.translator.chunkSize = 1;  // a refusal fails its own locale only
    Jobs::Job job;
    switch (c.kind) {
      case Kind::add:
        job = [&f](const PlanInputs& inputs, std::stop_token stop) {
          return Jobs::addLanguages(inputs, f.factory, std::vector<std::string>{"de-DE", "ja"}, stop);
        };
        break;
      case Kind::fill:
        // fr-FR and ja lose their What's New, which the new en-US one has to be translated into.
        if (!c.refused.empty()) {
          for (const char* locale : {"fr-FR", "ja"}) f.patch(kQuillnote, locale, {{"whatsNew", ""}});
        }
        // With no refusals nothing was blanked above, so the fill needs no translation. The plan
        // is still queued, but its notes must not name a translation service.
        job = [&f](const PlanInputs& inputs, std::stop_token stop) {
          return Jobs::fillFromEnglish(inputs, f.factory, stop);
        };
        break;
      case Kind::retranslate:
        job = [&f](const PlanInputs& inputs, std::stop_token stop) {
          return Jobs::retranslateAll(inputs, f.factory, stop);
        };
        break;
    }
    // Adding needs an app that lacks de-DE and ja, while filling and retranslating need one that
    // already has locales.
    const auto ended = f.run(c.kind == Kind::add ? kTidewatch : kQuillnote, std::move(job));
    ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
    ASSERT_TRUE(f.model->plans().review());
    std::vector<std::string> lines;
    for (const std::string& note : f.model->plans().review()->notes) {
      // Drops the notes that are not about translation, such as the mode, so that the rows hold
      // nothing else.
      if (!note.starts_with("Translated") && !note.starts_with("Not translated")) continue;
      // Cuts out each bracketed reason with the space before it: "left without text: de-DE (x); ja
      // (y)" becomes "left without text: de-DE; ja". The match stops at the first closing bracket,
      // so this works for reasons without brackets of their own.
      lines.push_back(QString::fromStdString(note).remove(QRegularExpression(" \\([^)]*\\)")).toStdString());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ListingJobs, WithoutATranslationServiceOnlyTranslationFails) {
  ListingJobsFixture f;
  // Fails when it is called, not when it is set. Each job therefore decides for itself whether the
  // failure matters: filling and adding go on to plan, retranslating stops at once.
  f.factory = []() -> ai::Translator { throw ai::AIError::unavailable("No AI backend is set up"); };

  // Filling Quillnote needs only the built-in footers: it plans without a translator.
  const auto filled = f.run(kQuillnote, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::fillFromEnglish(inputs, f.factory, stop);
  });
  ASSERT_TRUE(filled.ok()) << f.errorText(filled.error());
  EXPECT_EQ(f.queuedTitles(), std::vector<std::string>{"Fill locales from en-US"});

  const auto added = f.run(kTidewatch, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::addLanguages(inputs, f.factory, std::vector<std::string>{"fr-FR"}, stop);
  });
  ASSERT_FALSE(added.ok());
  // Three parts joined: the planner's error, which says what needed the translator, then the
  // factory's error, which says why there was none, then the hint about Settings.
  EXPECT_EQ(f.errorText(added.error()),
            "AI backend unavailable: adding fr-FR needs an AI backend. AI backend unavailable: No AI backend is set "
            "up Choose a translation service in Settings.");

  const auto retranslated = f.run(kQuillnote, [&f](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::retranslateAll(inputs, f.factory, stop);
  });
  ASSERT_FALSE(retranslated.ok());
  // The same factory error arrives bare here, without the planner's part or the hint, because
  // retranslating lets it through unchanged.
  EXPECT_EQ(f.errorText(retranslated.error()), "AI backend unavailable: No AI backend is set up");
  EXPECT_EQ(f.queuedTitles(), std::vector<std::string>{"Fill locales from en-US"});  // nothing more
}

TEST(ListingJobs, EachRunHasItsOwnFooterSourceOverTheSharedCache) {
  ListingJobsFixture f;
  const auto footerCalls = [&f] {
    int count = 0;
    // Tells the two kinds of request apart by their schema: those without one are counted as
    // footer requests, those with one are the translations of the fields.
    for (const auto& call : f.echo.backend->calls()) count += call.schema ? 0 : 1;
    return count;
  };
  std::vector<std::string> notes;
  const auto addChineseTraditional = [&f, &notes] {  // no built-in footer: the model is asked
    const auto ended = f.run(kTidewatch, [&f](const PlanInputs& inputs, std::stop_token stop) {
      return Jobs::addLanguages(inputs, f.factory, std::vector<std::string>{"zh-Hant"}, stop);
    });
    ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
    ASSERT_TRUE(f.model->plans().review());
    notes = f.model->plans().review()->notes;
    // Frees the review slot, so that the next run's plan is the one whose notes are read and not a
    // plan left from the run before.
    f.model->plans().setReview(std::nullopt);
  };
  // An unusable answer is neither cached nor remembered past its run: the next run asks again, and
  // each plan warns once.
  f.echo.footerAnswer = "no separators here";
  // The footer calls grow by one per run, 1 and then 2. If the bad answer had been cached or
  // remembered, the second run would leave the count at 1.
  for (int run = 1; run <= 2; ++run) {
    addChineseTraditional();
    EXPECT_EQ(footerCalls(), run);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "zh-Hant: legal footer translation malformed, used English"), 1);
  }
  // Three parts with the separator between them make a usable answer, which is then cached on
  // disk.
  f.echo.footerAnswer = "Pagamento 24\n[[SEP]]\nTermos\n[[SEP]]\nPrivacidade";
  addChineseTraditional();
  addChineseTraditional();
  // Two calls from the unusable answers and one from the first good run make 3. The fourth run
  // adds none, although it has a new footer source of its own, so what the runs share is the
  // cache.
  EXPECT_EQ(footerCalls(), 3);  // the last run read the answer the one before cached
  EXPECT_TRUE(std::filesystem::exists(f.base.folder.path() / "cache" / "Corvane" / "legal-footer" / "zh-Hant.json"));
}

// "it" is not a locale of this app, so of the two codes asked for one is removed. The missing one
// ends in a note and does not fail the job.
TEST(ListingJobs, RemovedLocalesAreGoneAfterApplying) {
  ListingJobsFixture f;
  const auto ended = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::removeLocales(inputs, {"ja", "it"}, stop);
  });
  ASSERT_TRUE(ended.ok()) << f.errorText(ended.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Remove 1 locale");
  EXPECT_THAT(f.model->plans().review()->notes, ElementsAre("Not on this version: it."));
  f.applyReview();
  EXPECT_FALSE(f.listing(kQuillnote).contains("ja"));

  // Removing the base locale is an error and not a notice: the planner throws, and the exception
  // arrives through the outcome.
  const auto refused = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::removeLocales(inputs, {"en-US"}, stop);
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(f.errorText(refused.error()), "en-US is the base locale and is never removed");
}

TEST(ListingJobs, CarriedTextAndCopiedURLsFillOnlyWhatIsEmpty) {
  ListingJobsFixture f;
  // Blanks one text and one URL in a single locale. The carry then has exactly one field to fill,
  // which the item count below checks.
  f.patch(kQuillnote, "de-DE", {{"whatsNew", ""}, {"supportUrl", ""}});

  const auto carried = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::carry(inputs, Field::whatsNew, stop);
  });
  ASSERT_TRUE(carried.ok()) << f.errorText(carried.error());
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Carry What's New");
  ASSERT_EQ(f.model->plans().review()->changeSet.items.size(), 1u);
  // Kept as a copy, because the plan it comes from is cleared from the review slot before the
  // final comparison.
  const std::optional<std::string> shipped = f.model->plans().review()->changeSet.items[0].newValue;
  f.applyReview();

  // Run while the applied carry plan still holds the review slot, so this plan waits. It moves up
  // when the slot is cleared.
  const auto copied = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::copySupportURLs(inputs, stop);
  });
  ASSERT_TRUE(copied.ok()) << f.errorText(copied.error());
  f.model->plans().setReview(std::nullopt);  // the carry plan, already applied
  ASSERT_TRUE(f.model->plans().review());
  EXPECT_EQ(f.model->plans().review()->title, "Copy support and privacy URLs");
  f.applyReview();

  const auto after = f.listing(kQuillnote);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(after.at("de-DE").whatsNew, shipped);
  EXPECT_EQ(after.at("de-DE").supportURL, after.at("en-US").supportURL);

  // Again: nothing left to do, and nothing queued.
  f.model->plans().setReview(std::nullopt);
  const auto again = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::copySupportURLs(inputs, stop);
  });
  ASSERT_TRUE(again.ok()) << f.errorText(again.error());
  EXPECT_EQ(again.value(), "Every locale already has its support and privacy policy URLs.");
  // This app has no version that could be edited. That is a normal end with a notice and not a
  // failed outcome, so a caller must look at the value and not just at ok().
  const auto noVersion = f.run(kBrightloaf, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::carry(inputs, Field::promotionalText, stop);
  });
  ASSERT_TRUE(noVersion.ok()) << f.errorText(noVersion.error());
  EXPECT_EQ(noVersion.value(), "Nothing to carry: no editable IOS version.");
  EXPECT_THAT(f.queuedTitles(), IsEmpty());
}

TEST(ListingJobs, EditsAreAlwaysQueuedBehindThePlanUnderReview) {
  ListingJobsFixture f;
  const auto first = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::reviewEdits(inputs, "de-DE", {{"keywords", "neu,karte"}}, stop);
  });
  ASSERT_TRUE(first.ok()) << f.errorText(first.error());
  // The same edit again while the first is in the sheet: queued behind it, not merged or dropped.
  const auto second = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::reviewEdits(inputs, "de-DE", {{"keywords", "neu,karte"}}, stop);
  });
  ASSERT_TRUE(second.ok()) << f.errorText(second.error());
  ASSERT_EQ(f.model->plans().waitingReviews().size(), 1u);
  // The title carries the locale's display name, so it must not end in the code.
  EXPECT_THAT(f.model->plans().review()->title, AllOf(::testing::StartsWith("Edit "), ::testing::Not(EndsWith("de-DE"))));
  EXPECT_EQ(f.model->plans().review()->changeSet.command, "set-locale");
  // Applies the first plan alone. The second stays in the waiting list, which the last check of
  // this test relies on.
  f.applyReview();
  EXPECT_EQ(f.listing(kQuillnote).at("de-DE").keywords, "neu,karte");

  // The name may have 30 characters and gets 31, hence "31/30". The refusal is thrown while
  // planning, so the waiting list still holds the one plan from before.
  const auto tooLong = f.run(kQuillnote, [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::reviewEdits(inputs, "de-DE", {{"name", std::string(31, 'x')}}, stop);
  });
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(f.errorText(tooLong.error()), "length violation(s): name 31/30");
  EXPECT_EQ(f.model->plans().waitingReviews().size(), 1u);
}

TEST(ListingJobs, FailuresBeforeAndAfterPlanningQueueNothing) {
  const auto edit = [](const PlanInputs& inputs, std::stop_token stop) {
    return Jobs::reviewEdits(inputs, "de-DE", {{"keywords", "neu"}}, stop);
  };
  {
    // The job itself succeeds here and the save of its plan fails. Nothing may be queued then, so
    // the save has to come before the queueing.
    ListingJobsFixture f(true, std::make_shared<testing::FailingChangeSetStore>());
    const auto ended = f.run(kQuillnote, edit);
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(f.errorText(ended.error()), "The disk is full");
    EXPECT_THAT(f.queuedTitles(), IsEmpty());
  }
  {
    // Without an account the inputs cannot be gathered, so this failure comes before the job runs.
    // Together with the block above it covers both ends of start().
    ListingJobsFixture f(false);
    bool told = false;
    Jobs::start(*f.model, f.app(kQuillnote), f.screen.get(), edit, {}, {},
                [&told](const Outcome<std::optional<QString>>&) { told = true; });
    EXPECT_FALSE(told);  // through the event loop, never now
    const auto ended = f.run(kQuillnote, edit);
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(f.errorText(ended.error()), "No App Store Connect account; add one in Settings");
    // The two jobs run side by side: the first may end after the second.
    EXPECT_TRUE(QTest::qWaitFor([&told] { return told; }, cvn::testing::kWaitMilliseconds));
  }
}

TEST(ListingJobs, ACancelledJobEndsAsCancelledAndQueuesNothing) {
  ListingJobsFixture f;
  // With the gate closed the job stops at its first request and stays there. Waiting for one held
  // request makes sure that the job is under way before it is cancelled.
  f.gate->close();
  std::stop_source cancel;
  std::optional<Outcome<std::optional<QString>>> ended;
  Jobs::start(*f.model, f.app(kQuillnote), f.screen.get(),
              [](const PlanInputs& inputs, std::stop_token stop) { return Jobs::copySupportURLs(inputs, stop); },
              {}, cancel.get_token(), [&ended](const Outcome<std::optional<QString>>& o) { ended = o; });
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  cancel.request_stop();
  // The gate is still closed at this point, so the job can end only because the stop request
  // reached the waiting request through the token.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  // Reading the value of a failed outcome rethrows its error, which lets the test check the
  // exception's type.
  EXPECT_THROW(ended->value(), platform::CancellationError);
  EXPECT_THAT(f.queuedTitles(), IsEmpty());

  // Work that finishes anyway after Cancel was pressed is dropped too: Cancel never queues a plan.
  std::stop_source late;
  ended.reset();
  // This job ignores its token and passes an empty one on, so nothing inside it can notice the
  // cancelling. What is tested is the check that start() makes when the finished result arrives.
  Jobs::start(*f.model, f.app(kQuillnote), f.screen.get(),
              [](const PlanInputs& inputs, std::stop_token) { return Jobs::copySupportURLs(inputs, {}); }, {},
              late.get_token(), [&ended](const Outcome<std::optional<QString>>& o) { ended = o; });
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  // The stop has to be requested before the gate opens. In the other order the plan might be
  // queued before the cancelling, and the outcome would depend on timing.
  late.request_stop();
  f.gate->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10'000));
  EXPECT_THROW(ended->value(), platform::CancellationError);
  EXPECT_THAT(f.queuedTitles(), IsEmpty());
}

TEST(ListingJobs, AJobOutlivesItsScreenAndStillQueuesItsPlan) {
  ListingJobsFixture f;
  f.gate->close();
  bool told = false;
  Jobs::start(*f.model, f.app(kQuillnote), f.screen.get(),
              [](const PlanInputs& inputs, std::stop_token stop) {
                return Jobs::reviewEdits(inputs, "de-DE", {{"keywords", "neu"}}, stop);
              },
              [&f] { ++f.reloads; }, {},
              Done<std::optional<QString>>(f.screen.get(), [&told](const auto&) { told = true; }));
  // The job is known to be running when the screen goes, and its result cannot arrive before the
  // gate opens. So the screen is certainly gone when the plan is queued.
  ASSERT_TRUE(f.gate->waitForWaiting(1));
  f.screen.reset();  // the user switched to another section
  f.gate->open();
  // Waits for the workers themselves, since the end of the job is no longer reported to anyone.
  ASSERT_TRUE(f.settleWorkers());
  EXPECT_FALSE(told);
  ASSERT_EQ(f.queuedTitles().size(), 1u);
  // The model and not the screen owns the queued plan, so it can still be applied and its text
  // reaches the store.
  f.applyReview();
  EXPECT_EQ(f.reloads, 0);  // no screen to reload
  EXPECT_EQ(f.listing(kQuillnote).at("de-DE").keywords, "neu");
}

}  // namespace
}  // namespace cvn::app
