#pragma once
// ListingJobs: the eight jobs of the store-listing screen, each ending in a plan for review or a
// "Nothing to do" notice: add chosen languages, add every missing language, fill the locales from
// en-US, retranslate every locale (the translating jobs), remove locales, carry What's New or
// promotional text from the shipped version, copy the support and privacy URLs from en-US, and
// write one locale's edits. Nothing here writes to App Store Connect.
//
// Two layers, so the screen stays thin and each is tested alone:
//  - the job functions (any thread, normally a worker) read the PlanInputs runPlan gathered, build
//    the translator and a fresh legal-footer source, call one planner of the listing core and turn
//    its answer into a Result; they throw the planners' errors (api::ASCError, ai::AIError,
//    platform::CancellationError) and block;
//  - start (GUI thread) runs one job through runPlan, which saves and queues a Result's plan or
//    gives its notice, and reports the job's end through a Done.
// The text functions are pure and never throw.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/model/outcome.h"
#include "app/model/plan_job.h"
#include "core/ai/translator.h"
#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/app_resolver.h"
#include "core/client/asc_client.h"
#include "core/localization/backfill_urls.h"
#include "core/localization/carry.h"
#include "core/localization/locale_removal.h"
#include "core/localization/localization_plan.h"

namespace cvn::app {

class AppModel;

namespace ListingJobs {

// Builds the translator of one run; throws the backend choice's error when there is none. The
// program's is app::makeTranslator(); tests give one over a fake backend. The translating jobs
// call it on their thread; an empty factory stands for app::makeTranslator().
using TranslatorFactory = std::function<ai::Translator()>;

// What a job ends in: a plan to save and queue (change set, title, notes), or, without a change
// set, the notice of the "Nothing to do" alert.
struct Result {
  std::optional<changes::ChangeSet> changeSet;
  std::string title;
  std::vector<std::string> notes;
  QString notice;  // meaningful only without a change set; never empty then
  // With a change set that holds no item because translations failed: nothingTranslated(), or
  // nothingChangedOthersFailed() when some succeeded.
  std::string emptyFailure;

  // Without a change set: `notice`, or "Every locale already holds this text." when none is given.
  static Result plan(std::optional<changes::ChangeSet> changeSet, std::string title, std::vector<std::string> notes,
                     std::optional<QString> notice = std::nullopt);
};

// ---- The jobs (any thread; they block) ----
// Each reads the app, key, client, platform and creation time of `inputs`; the legal footers of the
// translating jobs are cached under the inputs' folders (<Caches>/Corvane/legal-footer).

// Adds the chosen locale codes, or with none every standard language the version lacks ("Add N
// language(s)" / "Add every missing language"). Planning goes on without a translator when the
// factory fails; when the planner then needs one, its AIError unavailable is thrown again with the
// factory's error and " Choose a translation service in Settings." added.
Result addLanguages(const PlanInputs& inputs, const TranslatorFactory& makeTranslator,
                    const std::optional<std::vector<std::string>>& codes, std::stop_token stop);
// Fills blank fields of every locale from en-US ("Fill locales from en-US"); translator as for add.
Result fillFromEnglish(const PlanInputs& inputs, const TranslatorFactory& makeTranslator, std::stop_token stop);
// Retranslates every locale ("Retranslate every locale from en-US"); the factory's error is
// thrown unchanged before anything is read.
Result retranslateAll(const PlanInputs& inputs, const TranslatorFactory& makeTranslator, std::stop_token stop);
// Removes the chosen locales ("Remove N locale(s)", N = the locales the version has).
Result removeLocales(const PlanInputs& inputs, const std::vector<std::string>& codes, std::stop_token stop);
// Carries What's New or promotional text from the shipped version into empty fields.
Result carry(const PlanInputs& inputs, localization::Carry::Field field, std::stop_token stop);
// Copies the en-US support and privacy policy URLs into the locales without them; a plan without
// items is nothing to do.
Result copySupportURLs(const PlanInputs& inputs, std::stop_token stop);
// Writes the edited fields (field key to text, only those that differ from the store) of one
// locale ("Edit <locale name>"). LocaleFields' refusal (none, or over a limit) is thrown; the
// result always carries a change set.
Result reviewEdits(const PlanInputs& inputs, const std::string& locale, const std::map<std::string, std::string>& edited,
                   std::stop_token stop);

// A job as the runner takes it: one of the above with its own arguments bound.
using Job = std::function<Result(const PlanInputs&, std::stop_token)>;

// ---- Running (GUI thread) ----

// Runs one job through runPlan: gathers the inputs now, runs `job` on a worker with `stop`, then
// saves and queues its plan (the result's title and notes; no facts, cautions or details) on the
// GUI thread, even when `screen` is gone by then (its onApplied
// calls `reload` only while `screen` lives). A result that arrives after `stop` was requested is
// dropped as cancelled. `done` hears of the end through the event loop, never now, and only while
// `screen` lives: the notice to show (none when a plan was queued), or the error:
// platform::CancellationError for a cancelled job, else the gathering's, the job's or the save's.
void start(AppModel& model, const client::AppRef& app, QObject* screen, Job job, std::function<void()> reload,
           std::stop_token stop, Done<std::optional<QString>> done);

// ---- Texts ----

// Progress texts of the header while a job runs.
QString addingProgress(std::size_t count);  // "Translating 3 locales…"
QString addingEveryMissingProgress();        // "Translating every missing language…"
QString fillingProgress();                   // "Filling locales from en-US…"
QString retranslatingProgress();             // "Retranslating every locale…"
QString removingProgress();                  // "Planning removal…"
QString planningProgress();                  // "Planning…": carry, copy URLs, edits

// Plan titles.
std::string addTitle(std::optional<std::size_t> chosen);  // "Add 3 languages"; none: "Add every missing language"
std::string removeTitle(std::size_t removing);            // "Remove 1 locale"
std::string carryTitle(localization::Carry::Field field);  // "Carry What's New" / "Carry promotional text"
std::string editTitle(const std::string& locale);          // "Edit French (France)"; the code without a name

// The default notice of a plan without a change set.
QString defaultNotice();  // "Every locale already holds this text."
// What the plan sheet says of a plan left without items because every translation failed.
QString nothingTranslated();
// What it says of one left without items because the translations that succeeded equal the texts
// the store holds and the others failed.
QString nothingChangedOthersFailed();

// ---- Results of the core's plans (pure) ----
// `translated`: the locales the run asked the translator for (none when unknown); those of them
// not in the plan's `failed` were translated.
Result fromLocalizationPlan(localization::LocalizationPlan plan, std::string title,
                            const std::set<std::string>& translated = {});
Result fromRemovePlan(localization::LocaleRemove::Plan plan);
Result fromCarryPlan(localization::Carry::Plan plan, localization::Carry::Field field);
Result fromURLPlan(localization::BackfillURLs::Plan plan);

}  // namespace ListingJobs
}  // namespace cvn::app
