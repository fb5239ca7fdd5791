// `cvn listing ...`: the store-listing planners and reports. Each planner saves its plan to the
// change-set folder and prints its id and items for `cvn changes show` / `cvn changes apply`.

#include <fmt/format.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <set>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/locales.h"
#include "core/api/decoding_error.h"
#include "core/api/encoding.h"
#include "core/api/version_state.h"
#include "core/client/app_resolver.h"
#include "core/localization/backfill_urls.h"
#include "core/localization/carry.h"
#include "core/ai/ai_error.h"
#include "core/localization/force_update.h"
#include "core/localization/legal_audit.h"
#include "core/localization/legal_footer_source.h"
#include "core/localization/locale_add.h"
#include "core/localization/locale_fields.h"
#include "core/localization/locale_removal.h"
#include "core/localization/locale_write.h"
#include "core/localization/metadata.h"
#include "core/localization/notification_urls.h"
#include "core/localization/smart_update.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace cvn::cli {

namespace {

// The plan, unless it holds nothing to do.
std::optional<changes::ChangeSet> nonEmpty(changes::ChangeSet plan) {
  // Callers assign the result to PlannedOutput::plan, so a planner that found no work hands
  // handOverPlan() no change set at all, just the notes and the extra members set beside it.
  if (plan.items.empty()) return std::nullopt;
  return plan;
}

std::string joined(const std::vector<std::string>& texts) { return platform::joined(texts, ", "); }

// What the listing planners print after the plan's members (`--json`).

// `cvn listing write`: the app and the fields that hold the text already.
struct PrintedListingWrite {
  // Filled by position, as in PrintedListingWrite{t.app, plan.unchanged}, so the order of the
  // members here is part of the contract with the command that builds it. The same holds for the
  // other structs below that are built with braces.
  client::AppRef app{};
  std::vector<std::string> unchanged{};

  // The quoted names are the keys of the JSON output and stand apart from the member names: a
  // member can be renamed freely, but changing the text changes what scripts read.
  static constexpr auto fields = api::fields(api::field("app", &PrintedListingWrite::app),
                                             api::field("unchanged", &PrintedListingWrite::unchanged));
};

// `cvn listing copy-urls`: the app and what the planner warns of.
struct PrintedURLCopy {
  client::AppRef app{};
  std::vector<std::string> warnings{};

  static constexpr auto fields =
      api::fields(api::field("app", &PrintedURLCopy::app), api::field("warnings", &PrintedURLCopy::warnings));
};

// `cvn listing carry`: the locales that keep their text, those with nothing to copy, and why
// nothing is to do.
struct PrintedCarry {
  client::AppRef app{};
  std::vector<std::string> kept{};
  std::vector<std::string> noSource{};
  // Stays empty when the planner gave no reason. The same text is also printed as a note by
  // listingCarryCommand().
  std::optional<std::string> nothingToDo{};

  static constexpr auto fields =
      api::fields(api::field("app", &PrintedCarry::app), api::field("kept", &PrintedCarry::kept),
                  api::field("no_source", &PrintedCarry::noSource),
                  api::field("nothing_to_do", &PrintedCarry::nothingToDo));
};

// The adding, sync and retranslation planners: the version, how it was planned and translated,
// and what each locale came to (skipped and failed: locale to reason).
struct PrintedLocalization {
  client::AppRef app{};
  std::string version{};
  // mode, backend and nothingToDo share one type and are filled by position in
  // handOverLocalizationPlan(). Swapping two of them here still compiles and puts the values under
  // the wrong keys.
  std::optional<std::string> mode{};
  std::optional<std::string> backend{};
  std::optional<std::string> nothingToDo{};
  std::vector<std::string> kept{};
  // An ordered map, so the entries come out sorted by locale and not in the order the planner met
  // them.
  std::map<std::string, std::string> skipped{};
  std::map<std::string, std::string> failed{};
  std::vector<std::string> warnings{};
  std::vector<std::string> missing{};

  static constexpr auto fields = api::fields(
      api::field("app", &PrintedLocalization::app), api::field("version", &PrintedLocalization::version),
      api::field("mode", &PrintedLocalization::mode), api::field("backend", &PrintedLocalization::backend),
      api::field("nothing_to_do", &PrintedLocalization::nothingToDo), api::field("kept", &PrintedLocalization::kept),
      api::field("skipped", &PrintedLocalization::skipped), api::field("failed", &PrintedLocalization::failed),
      api::field("warnings", &PrintedLocalization::warnings), api::field("missing", &PrintedLocalization::missing));
};

// `cvn listing remove-locales`: the version, the locales it removes and those the version lacks.
struct PrintedLocaleRemoval {
  client::AppRef app{};
  std::string version{};
  std::string versionState{};
  std::vector<std::string> removing{};
  std::vector<std::string> missing{};

  static constexpr auto fields = api::fields(
      api::field("app", &PrintedLocaleRemoval::app), api::field("version", &PrintedLocaleRemoval::version),
      api::field("version_state", &PrintedLocaleRemoval::versionState),
      api::field("removing", &PrintedLocaleRemoval::removing), api::field("missing", &PrintedLocaleRemoval::missing));
};

// `cvn listing notification-urls set`: the apps left as they are.
struct PrintedNotificationURLs {
  std::vector<std::string> skipped{};

  static constexpr auto fields = api::fields(api::field("skipped", &PrintedNotificationURLs::skipped));
};

// One locale of `cvn locales --json`.
struct PrintedLocale {
  std::string code{};
  std::string language{};
  bool standard = true;

  static constexpr auto fields =
      api::fields(api::field("code", &PrintedLocale::code), api::field("language", &PrintedLocale::language),
                  api::field("standard", &PrintedLocale::standard));
};

// The JSON object of --fields: inline text, "@<file>" or "-" (standard input).
api::JSONValue fieldsOption(Session& session, std::string_view synopsis) {
  std::string given = session.arguments().required("fields", synopsis);
  std::string text;
  // Reads the context's stream, not std::cin. A tool call of the MCP server runs with an empty
  // stream of its own there, so "-" cannot swallow the protocol messages that arrive on the real
  // standard input.
  if (given == "-") {
    text = platform::readStream(*session.context().in, "The fields on standard input", platform::maxSettingsFileBytes);
  } else if (given.starts_with("@")) {
    // The "@" is cut off before the path is used: "@notes.json" reads notes.json. The size cap is
    // the same as for standard input.
    std::optional<std::string> content = platform::readFile(given.substr(1), platform::maxSettingsFileBytes);
    // A file that is not there is no wrong command line, as for a key file: the command fails.
    if (!content) throw CommandError(fmt::format("No file at {}; --fields @<file> names a JSON file", given.substr(1)));
    text = std::move(*content);
  } else {
    text = given;
  }
  // All three sources meet here, so bad JSON gives the same usage error wherever it came from.
  // This step checks syntax alone: a text such as [1] parses, and whether the value suits is left
  // to LocaleFields::parse() in the caller.
  try {
    return api::JSONValue::parse(text);
  } catch (const api::DecodingError& error) {
    // The doubled braces are fmt's escapes for single ones; the message shows {"whatsNew": "..."}.
    throw UsageError(
        fmt::format("--fields is not JSON ({}); give an object such as {{\"whatsNew\": \"...\"}}", error.what()));
  }
}

}  // namespace

// Plans new text for one locale. The operands, the platform and the fields are checked before
// appTarget() looks up the app, so a mistyped command line is reported without that work.
int listingWriteCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn listing write <app> <locale> --fields <JSON object>";
  // The numbers are the count of command words to pass over, then the fewest and the most
  // operands. Here "listing write" makes two words, and exactly two operands must follow, which is
  // why operands[0] and operands[1] can be read below without a check.
  std::vector<std::string> operands = session.arguments().operands(2, 2, 2, synopsis);
  api::Platform platform = platformOption(session.arguments());
  // A field name that does not exist is a wrong command line.
  const localization::LocaleFields fields = [&] {
    try {
      return localization::LocaleFields::parse(fieldsOption(session, synopsis));
    } catch (const api::ASCError& error) {
      throw UsageError(error.what());
    }
  }();
  AppTarget t = appTarget(session, operands[0]);
  changes::ChangeSet plan =
      localization::LocaleWrite::plan(*t.client, t.account.credentials.keyID, t.app.id, platform,
                                      api::Locales::canonical(operands[1]), fields, session.now(), session.stop());
  PlannedOutput output;
  // The note and the JSON members are built before std::move(plan) below, because plan.unchanged
  // belongs to the object that is given away. Moving first would leave both reading a moved-from
  // list.
  if (!plan.unchanged.empty()) output.notes.push_back("Already in place: " + joined(plan.unchanged));
  output.extra = api::encode(PrintedListingWrite{t.app, plan.unchanged});
  output.plan = nonEmpty(std::move(plan));
  return handOverPlan(session, output);
}

int listingCopyURLsCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn listing copy-urls <app>");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  localization::BackfillURLs::Plan plan = localization::BackfillURLs::plan(
      *t.client, t.account.credentials.keyID, t.app.id, platform, session.now(), session.stop());
  PlannedOutput output;
  // The warnings go out twice on purpose: as notes for a reader and under "warnings" in the JSON
  // members. Only plan.changeSet is moved afterwards, so the list is still whole for both.
  output.notes = plan.warnings;
  output.extra = api::encode(PrintedURLCopy{t.app, plan.warnings});
  output.plan = nonEmpty(std::move(plan.changeSet));
  return handOverPlan(session, output);
}

// Plans copying one text field into the locales that lack it. The outcome is one of three: no
// version to write into, which throws; a reason why nothing is to do, which is a note; or a change
// set.
int listingCarryCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 2, 2, "cvn listing carry <app> whats-new|promo");
  // Left without a value here: the two branches below set it and the last one throws, so it is
  // never read unset. A new spelling needs a branch that assigns it.
  localization::Carry::Field field;
  // Both the command-line spelling and the camel-case field name are taken, so "whats-new" and
  // "whatsNew" select the same field. The comparison is exact, and "WhatsNew" is refused.
  if (operands[1] == "whats-new" || operands[1] == "whatsNew") {
    field = localization::Carry::Field::whatsNew;
  } else if (operands[1] == "promo" || operands[1] == "promotionalText") {
    field = localization::Carry::Field::promotionalText;
  } else {
    throw UsageError(fmt::format("Unknown field \"{}\"; usage: cvn listing carry <app> whats-new|promo", operands[1]));
  }
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  localization::Carry::Plan plan = localization::Carry::plan(*t.client, t.account.credentials.keyID, t.app.id,
                                                             platform, field, session.now(), session.stop());
  // Without a version to write into, the command cannot do what it says: a failure, as in every
  // other listing planner (a first release with nothing shipped to copy from is nothing to do).
  if (plan.nothingToDo == localization::Carry::noEditableVersion(platform)) {
    const std::string_view raw = api::platformRawValue(platform);
    // The hint is a command that can be pasted: for iOS it ends with the app's id, for another
    // platform " --platform " and the raw value follow. The raw value is a string_view, which must
    // become a string before it can be added to text.
    throw api::ASCError::notFound(fmt::format("No editable {} version; run `cvn release create-version {}{}` first", raw,
                                              t.app.id, platform == api::Platform::iOS ? "" : " --platform " + std::string(raw)));
  }
  PlannedOutput output;
  if (plan.nothingToDo) output.notes.push_back(*plan.nothingToDo);
  if (!plan.kept.empty()) output.notes.push_back("Kept (already have text): " + joined(plan.kept));
  if (!plan.noSource.empty()) output.notes.push_back("Nothing to copy for: " + joined(plan.noSource));
  output.extra = api::encode(PrintedCarry{t.app, plan.kept, plan.noSource, plan.nothingToDo});
  // The change set may be absent or present without items; output.plan stays empty in both cases,
  // and the notes above tell the user why.
  if (plan.changeSet) output.plan = nonEmpty(std::move(*plan.changeSet));
  return handOverPlan(session, output);
}

namespace {

// The translator of the translating planners, or the reason there is none: without one the
// planners still plan what needs no translation, and say when they need one.
struct OptionalTranslator {
  // Empty when making the translator failed; reason then holds the error's text. With a
  // translator, reason stays empty, which planTranslating() uses to tell the two cases apart.
  std::optional<ai::Translator> translator;
  std::string reason;
};

// Turns a failure to make a translator into a stored reason, so that adding or syncing locales can
// begin without one. Cancellation and running out of memory are not such reasons and leave the
// function as exceptions.
OptionalTranslator optionalTranslator(Session& session) {
  OptionalTranslator result;
  try {
    result.translator = makeTranslator(session);
  } catch (const ai::AIError& error) {
    // An AIError is caught ahead of std::exception so that its text(), not what(), becomes the
    // reason.
    result.reason = error.text();
  } catch (const platform::CancellationError&) {
    // This handler must stand before the one for std::exception. Otherwise a stop requested by the
    // user would be stored as a missing translator and the command would carry on.
    throw;
  } catch (const std::exception& error) {
    // Lets an out-of-memory exception go on up instead of being recorded as a reason. It has to
    // come first in the handler, before the text is copied.
    platform::passOutOfMemory();
    result.reason = error.what();
  }
  return result;
}

// Gives a footer source in either case: without a translator it is built with a null backend, so
// the callers need no branch of their own. The cache directory comes from the context's folders,
// not from a fixed path.
localization::LegalFooterSource footerSource(Session& session, const std::optional<ai::Translator>& translator) {
  return localization::LegalFooterSource(translator ? translator->backend : nullptr,
                                         localization::LegalFooterSource::cacheDirectory(session.context().folders));
}

// Runs a translating planner; a translation it needs without a translator fails with the reason
// there is none (the missing key or tool, and how to set it up).
template <class Planner>
localization::LocalizationPlan planTranslating(const OptionalTranslator& translator, Planner&& planner) {
  try {
    return planner();
  } catch (const ai::AIError& error) {
    // Just the "unavailable" kind with a recorded reason is reworded. Any other AI error, or one
    // met while a translator was there, passes on unchanged through the bare throw. With the
    // description "No translator" and the reason "no key", the user reads "No translator (no
    // key)".
    if (error.kind() != ai::AIError::Kind::unavailable || translator.reason.empty()) throw;
    throw CommandError(error.description() + " (" + translator.reason + ")");
  }
}

// Hands over the plan of the adding, sync or retranslation planner with what the run says beside
// it. A plan whose every translation failed saves nothing and fails.
int handOverLocalizationPlan(Session& session, const client::AppRef& app, localization::LocalizationPlan plan) {
  PlannedOutput output;
  // The heading grows with what is known: version 2.1 alone gives "Version 2.1"; with mode M and
  // backend B it gives "Version 2.1, mode M, translated with B".
  std::string heading = "Version " + plan.version;
  if (plan.mode) heading += ", mode " + *plan.mode;
  if (plan.backend) heading += ", translated with " + *plan.backend;
  output.notes.push_back(std::move(heading));
  if (!plan.kept.empty()) output.notes.push_back("Kept: " + joined(plan.kept));
  for (const auto& [locale, reason] : plan.skipped) output.notes.push_back("Skipped " + locale + ": " + reason);
  for (const auto& [locale, reason] : plan.failed) output.notes.push_back("Not translated " + locale + ": " + reason);
  for (const std::string& warning : plan.warnings) output.notes.push_back("Warning: " + warning);
  // PrintedLocalization has no member for these, so the planner's free notes go out through
  // output.notes alone.
  output.notes.insert(output.notes.end(), plan.notes.begin(), plan.notes.end());
  if (!plan.missing.empty()) {
    output.notes.push_back("Standard languages the listing lacks (cvn listing add-all): " + joined(plan.missing));
  }
  if (plan.nothingToDo) output.notes.push_back(*plan.nothingToDo);
  output.extra = api::encode(PrintedLocalization{app, plan.version, plan.mode, plan.backend, plan.nothingToDo,
                                                 plan.kept, plan.skipped, plan.failed, plan.warnings, plan.missing});
  // Must be worked out before the change set is moved from below. With three locales failed and no
  // items it is true; with two failed and one item it is false, as a partial plan is still worth
  // saving. A plan without a change set is false too, whatever failed.
  const bool everyTranslationFailed = plan.changeSet && plan.changeSet->items.empty() && !plan.failed.empty();
  if (plan.changeSet) output.plan = nonEmpty(std::move(*plan.changeSet));
  // Runs even when every translation failed, so that the notes with the reasons are handed over;
  // only the exit status is replaced afterwards.
  const int status = handOverPlan(session, output);
  return everyTranslationFailed ? kExitFailure : status;
}

}  // namespace

// `cvn listing add` and `add-all`: the locales come from the command line or, with `all`, from the
// store's standard languages the listing lacks.
int listingAddLocales(Session& session, bool all) {
  const std::string_view synopsis = all ? "cvn listing add-all <app>" : "cvn listing add <app> <locale>...";
  // add-all takes the app and nothing else, while add needs the app and at least one locale, with
  // no upper limit. The check keeps operands.begin() + 1 below within the list.
  std::vector<std::string> operands = session.arguments().operands(2, all ? 1 : 2, all ? 1 : SIZE_MAX, synopsis);
  // No value and an empty list differ: without a value the planner picks the locales itself. The
  // list for add can't be empty, thanks to the operand check.
  std::optional<std::vector<std::string>> locales;
  if (!all) locales.emplace(operands.begin() + 1, operands.end());
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);

  // Without a translator only English locales can be added; the planner says so when it needs one.
  const OptionalTranslator translator = optionalTranslator(session);
  localization::LegalFooterSource footer = footerSource(session, translator.translator);
  // The lambda captures by reference, which holds because planTranslating() calls it before
  // returning. The translator and the footer source above must be declared first and outlive the
  // call.
  localization::LocalizationPlan plan = planTranslating(translator, [&] {
    return localization::LocaleAdd::plan(
        *t.client, t.account.credentials.keyID, t.app.id, platform,
        {.locales = locales, .translator = translator.translator, .legalFooter = footer}, session.now(),
        session.stop());
  });
  return handOverLocalizationPlan(session, t.app, std::move(plan));
}

// `cvn listing sync-locales`: every locale brought up to date with the English source; a translator
// is needed only when the mode asks for translations.
int listingSyncLocalesCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn listing sync-locales <app>");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  const OptionalTranslator translator = optionalTranslator(session);
  localization::LegalFooterSource footer = footerSource(session, translator.translator);
  // Planned through planTranslating() for the same reason as in listingAddLocales(): if the
  // planner turns out to need a translation, the error carries why no translator could be made.
  localization::LocalizationPlan plan = planTranslating(translator, [&] {
    return localization::SmartUpdate::plan(*t.client, t.account.credentials.keyID, t.app.id, platform,
                                           {.translator = translator.translator, .legalFooter = footer},
                                           session.now(), session.stop());
  });
  return handOverLocalizationPlan(session, t.app, std::move(plan));
}

// `cvn listing force-update`: always translates, so the translator's own error (how to set one up)
// ends the command before anything is read.
int listingForceUpdateCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn listing force-update <app>");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  ai::Translator translator = makeTranslator(session);
  // The translator is turned into a temporary optional for this call, and footerSource() takes
  // only its backend from it.
  localization::LegalFooterSource footer = footerSource(session, translator);
  // Called without planTranslating(): a translator exists at this point, so there is no stored
  // reason to add to an error.
  localization::LocalizationPlan plan = localization::ForceUpdate::plan(
      *t.client, t.account.credentials.keyID, t.app.id, platform, {.translator = translator, .legalFooter = footer},
      session.now(), session.stop());
  return handOverLocalizationPlan(session, t.app, std::move(plan));
}

// `cvn listing metadata`: the listing of every locale of the newest version, or of one.
int listingMetadataCommand(Session& session) {
  std::vector<std::string> operands =
      session.arguments().operands(2, 1, 2, "cvn listing metadata <app> [<locale>]");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  std::vector<localization::MetadataReport> reports;
  // One report or many end up in the same vector, so the text output below needs a single loop.
  // Both calls leave the choice of version to localization::Metadata.
  if (operands.size() == 2) {
    reports.push_back(localization::Metadata::report(*t.client, t.app.id, platform, operands[1], session.stop()));
  } else {
    reports = localization::Metadata::reports(*t.client, t.app.id, platform, session.stop());
  }
  if (session.arguments().json()) {
    // The JSON shape follows the command line, not the number of results: naming a locale gives
    // one object, leaving it out gives an array even if it holds a single report. front() is valid
    // because the branch above pushed a report.
    session.out() << (operands.size() == 2 ? api::encode(reports.front()) : api::encode(reports)).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << printable(t.app.name) << " (" << t.app.id << ")";
  if (!reports.empty()) {
    // The heading takes version, state and platform from the first report alone, so it relies on
    // all reports describing the same version. When the version has no number, its id is shown
    // instead.
    const localization::MetadataReport& first = reports.front();
    out << " version " << printable(first.version.value_or(first.versionID));
    if (first.state) out << " (" << printable(*first.state) << ")";
    out << ", " << first.platform;
  }
  out << '\n';
  if (reports.empty()) out << "The newest version has no localizations.\n";
  // An absent field prints "(none)", whereas a field that is present but empty goes through
  // printable(), so the two are told apart.
  const auto field = [&out](std::string_view label, const std::optional<std::string>& value) {
    out << "    " << label << ": " << (value ? printable(*value) : std::string("(none)")) << '\n';
  };
  for (const localization::MetadataReport& report : reports) {
    out << "  " << printable(report.locale) << '\n';
    field("name", report.name);
    field("subtitle", report.subtitle);
    field("keywords", report.keywords);
    field("promotional text", report.promotionalText);
    field("description", report.description);
    field("what's new", report.whatsNew);
    field("support URL", report.supportURL);
    field("marketing URL", report.marketingURL);
  }
  return kExitOK;
}

int listingRemoveLocalesCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn listing remove-locales <app> <locale>... | --all";
  // One operand is enough here because --all stands in for the locales; that at least one of the
  // two is given is checked further down.
  std::vector<std::string> operands = session.arguments().operands(2, 1, SIZE_MAX, synopsis);
  std::vector<std::string> locales;
  for (std::size_t i = 1; i < operands.size(); ++i) locales.push_back(api::Locales::canonical(operands[i]));
  bool all = session.arguments().flag("all");
  // This check keeps a forgotten list from becoming a removal of nearly everything. The flag is
  // not passed to the planner: --all reaches it as an empty list, exactly what a command with no
  // locales would send.
  if (locales.empty() && !all) {
    // The hint names the flag in the caller's own form: a tool call is told "all": true, the
    // command line --all.
    throw UsageError(fmt::format("Name the locales to remove, or pass {} to remove every locale but en-US",
                                 session.context().toolCall ? "\"all\": true" : "--all"));
  }
  if (!locales.empty() && all) throw UsageError("Give locales or --all, not both");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  localization::LocaleRemove::Plan plan = localization::LocaleRemove::plan(
      *t.client, t.account.credentials.keyID, t.app.id, platform, locales, session.now(), session.stop());
  PlannedOutput output;
  output.notes.push_back(fmt::format("Version {} ({})", plan.version, plan.state));
  if (!plan.missing.empty()) output.notes.push_back("Not on this version: " + joined(plan.missing));
  output.extra = api::encode(PrintedLocaleRemoval{t.app, plan.version, plan.state, plan.removing, plan.missing});
  output.plan = nonEmpty(std::move(plan.changeSet));
  return handOverPlan(session, output);
}

// Reports which locales lack legal links. Gaps are a finding and not a failure: the exit status is
// kExitOK in all the outcomes here, so a script has to read the JSON to learn of them.
int listingAuditCommand(Session& session) {
  std::vector<std::string> operands = session.arguments().operands(2, 1, 1, "cvn listing audit <app>");
  api::Platform platform = platformOption(session.arguments());
  AppTarget t = appTarget(session, operands[0]);
  localization::LegalAudit::Report report =
      localization::LegalAudit::audit(*t.client, t.app.id, platform, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(report).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  out << printable(t.app.name) << " (" << t.app.id << ")";
  if (report.version) out << " version " << printable(*report.version);
  if (report.state) out << " (" << printable(*report.state) << ")";
  out << '\n';
  // Tested before the list of gaps, since an empty list would otherwise print that all locales
  // carry the links even where none are needed.
  if (!report.required) {
    out << "No subscription on sale: the description needs no legal links.\n";
    return kExitOK;
  }
  if (report.locales.empty()) {
    out << "All " << report.total << " locales carry the licence, privacy and terms links.\n";
    return kExitOK;
  }
  for (const localization::LegalAudit::Report::Gap& gap : report.locales) {
    out << "  " << printable(gap.locale) << ": missing " << joined(gap.missing) << '\n';
  }
  // report.locales holds just the locales with gaps, and total is the number to compare with: two
  // gaps among ten locales print "2 of 10 locales miss links."
  out << report.locales.size() << " of " << report.total << " locales miss links.\n";
  return kExitOK;
}

int listingNotificationURLsListCommand(Session& session) {
  // Called for its check alone: with zero operands allowed, a stray word is refused before the
  // account is opened. There is no app to resolve, so the client is made from the account
  // directly.
  session.arguments().operands(3, 0, 0, "cvn listing notification-urls list");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  std::vector<localization::NotificationURLs::Row> rows =
      localization::NotificationURLs::list(*client, session.stop());
  if (session.arguments().json()) {
    session.out() << api::encode(rows).pretty() << '\n';
    return kExitOK;
  }
  if (rows.empty()) session.out() << "No apps in \"" << account.name << "\".\n";
  for (const localization::NotificationURLs::Row& row : rows) {
    session.out() << row.id << "  " << printable(row.name) << "  " << printable(row.bundleID) << '\n';
    // The two labels are padded to the same width, twelve characters after the indent, so that the
    // URLs line up. A missing URL reads "none", and its version is added in brackets only when
    // there is one.
    session.out() << "    production: " << printable(row.production.value_or("none"));
    if (row.productionVersion) session.out() << " (" << printable(*row.productionVersion) << ")";
    session.out() << "\n    sandbox:    " << printable(row.sandbox.value_or("none"));
    if (row.sandboxVersion) session.out() << " (" << printable(*row.sandboxVersion) << ")";
    session.out() << '\n';
  }
  return kExitOK;
}

int listingNotificationURLsSetCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn listing notification-urls set <URL template> [--apps <app>,<app>...]";
  std::string urlTemplate = session.arguments().operands(3, 1, 1, synopsis)[0];
  // The template is checked first, so a malformed one is refused before the account is opened or
  // an app is resolved.
  usageChecked([&] { localization::NotificationURLs::checkTemplate(urlTemplate); });
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  // A set, so that two entries of --apps that resolve to the same app, such as its name and its
  // id, count once.
  std::set<std::string> appIDs;
  if (std::optional<std::string> apps = session.arguments().value("apps")) {
    std::string rest = *apps;
    // Cuts off one entry per round. For "a, ,b" the rounds give "a", then a blank that is trimmed
    // to nothing and skipped, then "b"; without a comma left, substr() takes the whole rest and
    // the loop ends.
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string query = platform::trimSpacesAndTabs(rest.substr(0, comma));
      rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
      if (query.empty()) continue;
      appIDs.insert(client::AppResolver::resolve(query, *client, session.stop()).id);
    }
    // An empty set is also what the planner gets when --apps is not given. Without this check a
    // value such as "," would be planned as if the option had been left out.
    if (appIDs.empty()) throw UsageError(fmt::format("--apps names no app; usage: {}", synopsis));
  }
  localization::NotificationURLs::Plan plan = localization::NotificationURLs::plan(
      *client, account.credentials.keyID, appIDs, urlTemplate, session.now(), session.stop());
  PlannedOutput output;
  if (!plan.skipped.empty()) output.notes.push_back("Skipped: " + joined(plan.skipped));
  output.extra = api::encode(PrintedNotificationURLs{plan.skipped});
  output.plan = nonEmpty(std::move(plan.changeSet));
  return handOverPlan(session, output);
}

int localesCommand(Session& session) {
  session.arguments().operands(1, 0, 0, "cvn locales");
  if (session.arguments().json()) {
    std::vector<PrintedLocale> printed;
    for (const api::Locales::Entry& entry : api::Locales::all()) {
      // Filled by position: code, language, standard, in the order PrintedLocale declares them.
      printed.push_back({entry.code, entry.language, entry.standard});
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  for (const api::Locales::Entry& entry : api::Locales::all()) {
    // Only the regional variants are marked in the text, while the JSON carries the standard flag
    // for both kinds.
    session.out() << entry.code << "  " << entry.language << (entry.standard ? "" : "  (regional variant)") << '\n';
  }
  return kExitOK;
}

}  // namespace cvn::cli
