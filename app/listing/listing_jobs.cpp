#include "app/listing/listing_jobs.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <source_location>
#include <utility>

#include <QPointer>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/model/background.h"
#include "app/widgets/display_names.h"
#include "app/sheet/planned_change.h"
#include "app/listing/translator_factory.h"
#include "core/ai/ai_error.h"
#include "core/ai/model_call.h"
#include "core/api/json_value.h"
#include "core/localization/force_update.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/locale_add.h"
#include "core/localization/locale_fields.h"
#include "core/localization/locale_write.h"
#include "core/localization/smart_update.h"
#include "core/platform/cancellation.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/reports/error_reporter.h"

namespace cvn::app::ListingJobs {
namespace {

std::string joined(const std::vector<std::string>& texts) { return platform::joined(texts, ", "); }

std::string counted(std::size_t count, const std::string& noun) {
  return platform::formatInt(static_cast<std::int64_t>(count)) + " " + noun + (count == 1 ? "" : "s");
}

// The translator of a run, or the factory's error: the adding and filling planners go on without
// one and need it only for the locales they translate.
struct TranslatorOutcome {
  std::optional<ai::Translator> translator;
  std::exception_ptr error;
};

ai::Translator buildTranslator(const TranslatorFactory& makeTranslator) {
  return makeTranslator ? makeTranslator() : app::makeTranslator();
}

TranslatorOutcome optionalTranslator(const TranslatorFactory& makeTranslator) {
  try {
    return {buildTranslator(makeTranslator), nullptr};
  } catch (const platform::CancellationError&) {
    throw;
  } catch (...) {
    return {std::nullopt, std::current_exception()};
  }
}

// The model of a run's translator, passing every call on and noting the locales the translation
// calls ask for: each such call's reply schema requires one member per locale
// (ai::Prompts::batchSchema). Other calls (legal footers, shortening) have no schema and name none.
// Thread-safe, as the translator calls it from several threads.
class AskedLocales final : public ai::TranslationBackend {
 public:
  explicit AskedLocales(std::shared_ptr<const ai::TranslationBackend> model) : model_(std::move(model)) {}

  std::string label() const override { return model_->label(); }
  std::string complete(const ai::ModelCall& call, std::stop_token stop) const override {
    if (call.schema) note(*call.schema);
    return model_->complete(call, std::move(stop));
  }
  std::set<std::string> locales() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  void note(const api::JSONValue& schema) const {
    const api::JSONValue* required = schema.find("required");
    if (required == nullptr || required->ifArray() == nullptr) return;
    const std::lock_guard lock(mutex_);
    for (const api::JSONValue& locale : *required->ifArray()) {
      if (const std::string* code = locale.ifString()) asked_.insert(*code);
    }
  }

  const std::shared_ptr<const ai::TranslationBackend> model_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> asked_;
};

// `translator` with its model wrapped so that the run's asked locales can be read afterwards.
std::shared_ptr<const AskedLocales> noteAskedLocales(ai::Translator& translator) {
  auto asked = std::make_shared<const AskedLocales>(translator.backend);
  translator.backend = asked;
  return asked;
}

// A new source per run, so its memo and warnings belong to one plan; footers translated by an
// earlier run come back from the cache folder.
localization::LegalFooterSource footerSource(const PlanInputs& inputs, const std::optional<ai::Translator>& translator) {
  return localization::LegalFooterSource(translator ? translator->backend : nullptr,
                                         localization::LegalFooterSource::cacheDirectory(inputs.folders));
}

// The factory's error as the user reads it, filed as a translation set-up problem.
std::string setupMessage(const std::exception_ptr& error,
                         std::source_location where = std::source_location::current()) {
  reports::ErrorReporter::report(error, "app",
                                 "Corvane/TranslationSetup:" + platform::formatInt(static_cast<std::int64_t>(where.line())));
  return reports::ErrorReporter::message(error);
}

// Runs a planner that may translate. When it needed a translator and the factory had failed, its
// refusal is thrown again with the factory's reason and the way out; every other error unchanged.
template <class Planner>
localization::LocalizationPlan planTranslating(const TranslatorOutcome& translator, Planner&& planner) {
  try {
    return planner();
  } catch (const ai::AIError& error) {
    if (error.kind() != ai::AIError::Kind::unavailable || !translator.error) throw;
    throw ai::AIError::unavailable(error.text() + ". " + setupMessage(translator.error) +
                                   " Choose a translation service in Settings.");
  }
}

}  // namespace

Result Result::plan(std::optional<changes::ChangeSet> changeSet, std::string title, std::vector<std::string> notes,
                    std::optional<QString> notice) {
  Result result;
  result.title = std::move(title);
  result.notes = std::move(notes);
  if (changeSet) {
    result.changeSet = std::move(changeSet);
  } else {
    result.notice = notice && !notice->isEmpty() ? *notice : defaultNotice();
  }
  return result;
}

// ---- Texts ----

QString addingProgress(std::size_t count) {
  return QStringLiteral("Translating ") + QString::fromStdString(counted(count, "locale")) + u'…';
}
QString addingEveryMissingProgress() { return QStringLiteral("Translating every missing language…"); }
QString fillingProgress() { return QStringLiteral("Filling locales from en-US…"); }
QString retranslatingProgress() { return QStringLiteral("Retranslating every locale…"); }
QString removingProgress() { return QStringLiteral("Planning removal…"); }
QString planningProgress() { return QStringLiteral("Planning…"); }

std::string addTitle(std::optional<std::size_t> chosen) {
  return chosen ? "Add " + counted(*chosen, "language") : "Add every missing language";
}
std::string removeTitle(std::size_t removing) { return "Remove " + counted(removing, "locale"); }
std::string carryTitle(localization::Carry::Field field) {
  return field == localization::Carry::Field::whatsNew ? "Carry What's New" : "Carry promotional text";
}
std::string editTitle(const std::string& locale) { return "Edit " + localeDisplayName(locale).toStdString(); }

QString defaultNotice() { return QStringLiteral("Every locale already holds this text."); }
QString nothingTranslated() {
  return QStringLiteral("Nothing was translated - every translation failed; see the notes above.");
}
QString nothingChangedOthersFailed() {
  return QStringLiteral(
      "Nothing to change where the translation succeeded: those locales already hold it. The other translations "
      "failed; see the notes above.");
}

// ---- Results of the core's plans ----

Result fromLocalizationPlan(localization::LocalizationPlan plan, std::string title,
                            const std::set<std::string>& translated) {
  std::vector<std::string> notes;
  for (const QString& line : summaryText(plan)) notes.push_back(line.toStdString());
  std::optional<QString> notice;
  if (plan.nothingToDo) notice = QString::fromStdString(*plan.nothingToDo);
  // Translations failed and the plan is empty, but not (only) because the store holds it all:
  // either nothing was translated, or what was equals the store's texts.
  std::string emptyFailure;
  if (plan.changeSet && plan.changeSet->items.empty() && !plan.failed.empty()) {
    const bool someTranslated = std::any_of(translated.begin(), translated.end(),
                                            [&](const std::string& locale) { return !plan.failed.contains(locale); });
    emptyFailure = (someTranslated ? nothingChangedOthersFailed() : nothingTranslated()).toStdString();
  }
  Result result = Result::plan(std::move(plan.changeSet), std::move(title), std::move(notes), std::move(notice));
  result.emptyFailure = std::move(emptyFailure);
  return result;
}

Result fromRemovePlan(localization::LocaleRemove::Plan plan) {
  std::vector<std::string> notes;
  if (!plan.missing.empty()) notes.push_back("Not on this version: " + joined(plan.missing) + ".");
  std::string title = removeTitle(plan.removing.size());
  return Result::plan(std::move(plan.changeSet), std::move(title), std::move(notes));
}

Result fromCarryPlan(localization::Carry::Plan plan, localization::Carry::Field field) {
  std::vector<std::string> notes;
  if (!plan.kept.empty()) notes.push_back("Already filled: " + joined(plan.kept) + ".");
  if (!plan.noSource.empty()) notes.push_back("Nothing to copy for: " + joined(plan.noSource) + ".");
  std::optional<QString> notice;
  if (plan.nothingToDo) notice = QString::fromStdString("Nothing to carry: " + *plan.nothingToDo + ".");
  return Result::plan(std::move(plan.changeSet), carryTitle(field), std::move(notes), std::move(notice));
}

Result fromURLPlan(localization::BackfillURLs::Plan plan) {
  if (!plan.changeSet.items.empty()) {
    return Result::plan(std::move(plan.changeSet), "Copy support and privacy URLs", std::move(plan.warnings));
  }
  // Without items the warnings say why: "every locale already has them" would be wrong when en-US
  // itself has no URL to copy.
  QString notice;
  for (const std::string& warning : plan.warnings) {
    if (!notice.isEmpty()) notice += u' ';
    notice += QString::fromStdString(warning) + u'.';
  }
  if (notice.isEmpty()) notice = QStringLiteral("Every locale already has its support and privacy policy URLs.");
  return Result::plan(std::nullopt, "Copy support and privacy URLs", {}, notice);
}

// ---- The jobs ----

Result addLanguages(const PlanInputs& inputs, const TranslatorFactory& makeTranslator,
                    const std::optional<std::vector<std::string>>& codes, std::stop_token stop) {
  TranslatorOutcome translator = optionalTranslator(makeTranslator);
  const auto asked = translator.translator ? noteAskedLocales(*translator.translator) : nullptr;
  localization::LegalFooterSource footer = footerSource(inputs, translator.translator);
  localization::LocalizationPlan plan = planTranslating(translator, [&] {
    return localization::LocaleAdd::plan(*inputs.client, inputs.accountKeyID, inputs.appID, inputs.platform,
                                         {.locales = codes, .translator = translator.translator, .legalFooter = footer},
                                         inputs.now, stop);
  });
  return fromLocalizationPlan(std::move(plan), addTitle(codes ? std::optional(codes->size()) : std::nullopt),
                              asked ? asked->locales() : std::set<std::string>());
}

Result fillFromEnglish(const PlanInputs& inputs, const TranslatorFactory& makeTranslator, std::stop_token stop) {
  TranslatorOutcome translator = optionalTranslator(makeTranslator);
  const auto asked = translator.translator ? noteAskedLocales(*translator.translator) : nullptr;
  localization::LegalFooterSource footer = footerSource(inputs, translator.translator);
  localization::LocalizationPlan plan = planTranslating(translator, [&] {
    return localization::SmartUpdate::plan(*inputs.client, inputs.accountKeyID, inputs.appID, inputs.platform,
                                           {.translator = translator.translator, .legalFooter = footer}, inputs.now,
                                           stop);
  });
  return fromLocalizationPlan(std::move(plan), "Fill locales from en-US",
                              asked ? asked->locales() : std::set<std::string>());
}

Result retranslateAll(const PlanInputs& inputs, const TranslatorFactory& makeTranslator, std::stop_token stop) {
  ai::Translator translator = buildTranslator(makeTranslator);  // its error ends the job before any read
  const auto asked = noteAskedLocales(translator);
  localization::LegalFooterSource footer = footerSource(inputs, translator);
  localization::LocalizationPlan plan =
      localization::ForceUpdate::plan(*inputs.client, inputs.accountKeyID, inputs.appID, inputs.platform,
                                      {.translator = translator, .legalFooter = footer}, inputs.now, stop);
  return fromLocalizationPlan(std::move(plan), "Retranslate every locale from en-US", asked->locales());
}

Result removeLocales(const PlanInputs& inputs, const std::vector<std::string>& codes, std::stop_token stop) {
  return fromRemovePlan(localization::LocaleRemove::plan(*inputs.client, inputs.accountKeyID, inputs.appID,
                                                         inputs.platform, codes, inputs.now, stop));
}

Result carry(const PlanInputs& inputs, localization::Carry::Field field, std::stop_token stop) {
  return fromCarryPlan(localization::Carry::plan(*inputs.client, inputs.accountKeyID, inputs.appID, inputs.platform,
                                                 field, inputs.now, stop),
                       field);
}

Result copySupportURLs(const PlanInputs& inputs, std::stop_token stop) {
  return fromURLPlan(localization::BackfillURLs::plan(*inputs.client, inputs.accountKeyID, inputs.appID,
                                                      inputs.platform, inputs.now, stop));
}

Result reviewEdits(const PlanInputs& inputs, const std::string& locale, const std::map<std::string, std::string>& edited,
                   std::stop_token stop) {
  const localization::LocaleFields fields(localization::LocaleFields::Values(edited.begin(), edited.end()));
  changes::ChangeSet changeSet = localization::LocaleWrite::plan(*inputs.client, inputs.accountKeyID, inputs.appID,
                                                                 inputs.platform, locale, fields, inputs.now, stop);
  // Edits always go to review, even when the store already holds them: the user asked to see it.
  return Result::plan(std::move(changeSet), editTitle(locale), {});
}

// ---- Running ----

namespace {

PlanResult<> toPlan(Result result) {
  PlanResult<> plan;
  if (!result.changeSet) {
    plan.notice = result.notice.isEmpty() ? defaultNotice() : result.notice;
    return plan;
  }
  plan.changeSet = std::move(result.changeSet);
  plan.display.title = std::move(result.title);
  plan.display.notes = std::move(result.notes);
  plan.display.emptyFailure = std::move(result.emptyFailure);
  return plan;
}

}  // namespace

void start(AppModel& model, const client::AppRef& app, QObject* screen, Job job, std::function<void()> reload,
           std::stop_token stop, Done<std::optional<QString>> done) {
  using Ending = Outcome<std::optional<QString>>;
  runPlan<>(
      model,
      {.appID = app.id,
       .screen = screen,
       .onApplied =
           [screen = QPointer<QObject>(screen), reload = std::move(reload)](const changes::ApplyReport&) {
             if (screen && reload) reload();
           },
       .stop = std::move(stop)},
      [job = std::move(job)](const PlanInputs& inputs, std::stop_token stop) { return toPlan(job(inputs, stop)); },
      [done = std::move(done)](const Outcome<PlanEnd<>>& end) {
        done(Ending::of([&] { return end.value().notice; }));
      });
}

}  // namespace cvn::app::ListingJobs
