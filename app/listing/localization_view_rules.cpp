/*
 * Turns a locale's stored listing and the user's draft into what the screen shows: edited marks,
 * surviving drafts, the next selection, button states and label texts. Field comparison runs
 * through one path: reportText reads a stored text by key, textsDiffer judges it against the
 * draft, and the edit marks and draft pruning build on that pair. The editor's buttons compare two
 * whole dictionaries with draftDiffers instead, so their baseline is expected to be the output of
 * listingFieldValues. Nothing changes after its first use: the function-local statics are constant
 * tables, and results depend on the arguments alone.
 */
#include "app/listing/localization_view_rules.h"

#include <algorithm>
#include <utility>

#include "app/widgets/display_names.h"
#include "core/api/listing_fields.h"
#include "core/platform/text.h"

namespace cvn::app {
namespace {

// Gives fieldText something to refer to when a key is absent. The static lives until the program
// ends, so the returned reference cannot dangle the way one to a local string would.
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

// The report's text of `key` as a view, empty where it has none or for another key.
std::string_view reportText(const localization::MetadataReport& report, std::string_view key) {
  // Stays null for a key outside the six, so "supportUrl" reads as empty even when the report has
  // a support URL. The returned view points into the report and is valid only while that report
  // lives unchanged.
  const std::optional<std::string>* value = nullptr;
  if (key == "name") value = &report.name;
  if (key == "subtitle") value = &report.subtitle;
  if (key == "keywords") value = &report.keywords;
  if (key == "promotionalText") value = &report.promotionalText;
  if (key == "description") value = &report.description;
  if (key == "whatsNew") value = &report.whatsNew;
  return value != nullptr && *value ? std::string_view(**value) : std::string_view();
}

// Drives listingFieldValues from the two key arrays in the header. A key added there also needs a
// line in reportText, or its value would come out empty.
template <class Visit>
void forEachField(Visit visit) {
  for (std::string_view key : kSingleLineFields) visit(key);
  for (std::string_view key : kMultiLineFields) visit(key);
}

}  // namespace

bool textsDiffer(std::string_view a, std::string_view b) {
  if (a == b) return false;
  return !platform::canonicallyEqual(a, b);
}

// Copies each text, so the result outlives the report. A missing text still gets its key, which
// gives the dictionary a fixed set of six keys that draftDiffers can compare by size.
ListingFields listingFieldValues(const localization::MetadataReport& report) {
  ListingFields values;
  forEachField([&](std::string_view key) { values.emplace(std::string(key), std::string(reportText(report, key))); });
  return values;
}

ListingFields editedFields(const localization::MetadataReport& report, const ListingFields* draft) {
  ListingFields edited;
  if (draft == nullptr) return edited;
  // Walks the draft's keys, not the report's, so a field the draft leaves out counts as unedited.
  // With a stored name "A" and the draft {name: "A", subtitle: "B"}, only subtitle is returned.
  for (const auto& [key, text] : *draft) {
    if (textsDiffer(text, reportText(report, key))) edited.emplace(key, text);
  }
  return edited;
}

bool isEdited(const localization::MetadataReport& report, const ListingFields* draft) {
  if (draft == nullptr) return false;
  // Uses the same test as editedFields but stops at the first difference. Change both together, or
  // the row marks and the list of edited fields will disagree.
  return std::any_of(draft->begin(), draft->end(),
                     [&](const auto& entry) { return textsDiffer(entry.second, reportText(report, entry.first)); });
}

std::vector<bool> editedMarks(const std::vector<localization::MetadataReport>& reports, const ListingDrafts& drafts) {
  std::vector<bool> marks;
  marks.reserve(reports.size());
  for (const auto& report : reports) {
    const auto draft = drafts.find(report.locale);
    // The end check must come first, because the iterator is dereferenced only when a draft
    // exists. Each report pushes one mark, so index i of the result belongs to report i.
    marks.push_back(draft != drafts.end() && isEdited(report, &draft->second));
  }
  return marks;
}

ListingDrafts prunedDrafts(const ListingDrafts& drafts, const std::vector<localization::MetadataReport>& reports) {
  ListingDrafts kept;
  for (const auto& [locale, draft] : drafts) {
    const auto report = std::find_if(reports.begin(), reports.end(),
                                     [&](const localization::MetadataReport& r) { return r.locale == locale; });
    // A surviving draft is kept whole, including the fields that match the store again. Dropping
    // those would shrink the dictionary, and draftDiffers would then see a different size.
    if (report != reports.end() && isEdited(*report, &draft)) kept.emplace(locale, draft);
  }
  return kept;
}

std::optional<std::string> selectionAfterLoad(const std::optional<std::string>& selected,
                                              const std::vector<localization::MetadataReport>& reports) {
  if (selected && std::any_of(reports.begin(), reports.end(),
                              [&](const localization::MetadataReport& r) { return r.locale == *selected; })) {
    return selected;
  }
  // Must precede front(), which is undefined on an empty vector.
  if (reports.empty()) return std::nullopt;
  return reports.front().locale;
}

const std::vector<std::string>& editableStates() {
  static const std::vector<std::string> states{"PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED",
                                               "METADATA_REJECTED",      "WAITING_FOR_REVIEW", "INVALID_BINARY"};
  return states;
}

bool isEditable(const std::optional<std::string>& state) {
  if (!state) return false;
  const auto& states = editableStates();
  // The match is exact and case-sensitive, so "prepare_for_submission" and the empty string are
  // not editable.
  return std::find(states.begin(), states.end(), *state) != states.end();
}

std::vector<std::string> blankFields(const localization::MetadataReport& report) {
  std::vector<std::string> blank;
  // The array order sets the order of the result. A missing text reads as empty and is therefore
  // reported as blank, the same as one holding only spaces.
  for (std::string_view key : {"name", "description", "keywords"}) {
    if (platform::trimWhitespace(reportText(report, key)).empty()) blank.emplace_back(key);
  }
  return blank;
}

QString versionText(const std::optional<std::string>& version) {
  return QStringLiteral("Version ") + (version ? QString::fromStdString(*version) : QStringLiteral("?"));
}

QString localeCountText(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" locale") : QStringLiteral(" locales"));
}

QString lockLine(const localization::MetadataReport& report) {
  return versionText(report.version) + QStringLiteral(" is ") +
         humanizedState(QString::fromStdString(report.state.value_or(""))) +
         QStringLiteral(". Create a new version on the Release tab to edit its text.");
}

// Zero stands for "no limit", not "nothing allowed", so a caller must check for it before
// comparing a count with it.
std::size_t fieldLimit(std::string_view key) { return api::ListingFields::limit(key).value_or(0); }

QString listingFieldHelp(const QString& key) {
  // Built once on first use. The limits quoted in these sentences are plain text, separate from
  // the table fieldLimit reads, so a changed limit has to be edited in both places.
  static const std::map<QString, QString> help{
      {QStringLiteral("name"), QStringLiteral("App name on the App Store, up to 30 characters.")},
      {QStringLiteral("subtitle"),
       QStringLiteral("Short line under the name, up to 30 characters. Counts toward search.")},
      {QStringLiteral("keywords"),
       QStringLiteral("Search keywords, comma separated, up to 100 characters. Customers never see them.")},
      {QStringLiteral("promotionalText"),
       QStringLiteral("Text above the description, up to 170 characters. Can change without a new version.")},
      {QStringLiteral("description"), QStringLiteral("The full description, up to 4,000 characters.")},
      {QStringLiteral("whatsNew"),
       QStringLiteral("What's New in this version, up to 4,000 characters. Every locale needs it before review.")},
      {QStringLiteral("marketingUrl"), QStringLiteral("Optional marketing website for the app.")},
      {QStringLiteral("supportUrl"), QStringLiteral("Support page customers can reach from the listing. Required.")},
      {QStringLiteral("privacyPolicyUrl"), QStringLiteral("Your privacy policy. Required.")},
  };
  const auto entry = help.find(key);
  return entry != help.end() ? entry->second : humanizedState(key);
}

// The reference points into the draft when the key is found, so it must not be kept after the
// draft is changed or destroyed.
const std::string& fieldText(const ListingFields& draft, std::string_view key) {
  const auto entry = draft.find(key);
  return entry != draft.end() ? entry->second : emptyText();
}

QString counterText(std::size_t count, std::size_t limit) {
  return QString::number(count) + QLatin1Char('/') + QString::number(limit);
}

QString counterAccessibleText(std::size_t count, std::size_t limit) {
  return QString::number(count) + QStringLiteral(" of ") + QString::number(limit) + QStringLiteral(" characters");
}

bool anyFieldOverLimit(const ListingFields& draft) {
  // Iterates the limits table rather than the draft: an absent key counts 0 scalars and passes,
  // and a draft key without a limit is never looked at. The comparison is strict, so 30 of 30 is
  // allowed and 31 is not.
  return std::any_of(api::ListingFields::limits.begin(), api::ListingFields::limits.end(), [&](const auto& entry) {
    return platform::scalarCount(fieldText(draft, entry.first)) > entry.second;
  });
}

bool draftDiffers(const ListingFields& draft, const ListingFields& values) {
  // This check also protects the loop below, which tests only `a` against its end. With equal
  // sizes `b` cannot run past its own end.
  if (draft.size() != values.size()) return true;
  for (auto a = draft.begin(), b = values.begin(); a != draft.end(); ++a, ++b) {
    if (a->first != b->first || textsDiffer(a->second, b->second)) return true;
  }
  return false;
}

bool canRevert(const ListingFields& draft, const ListingFields& values) { return draftDiffers(draft, values); }

bool canReview(bool editable, const ListingFields& draft, const ListingFields& values) {
  // The cheap tests come first, so scalars are counted only for an editable draft that has
  // changed.
  return editable && draftDiffers(draft, values) && !anyFieldOverLimit(draft);
}

std::vector<std::string> confirmedCodes(const std::vector<std::string>& choices, const std::set<std::string>& chosen) {
  std::vector<std::string> codes;
  // Walking `choices` fixes the order and drops a chosen code that is no longer offered: choices
  // de-DE, fr-FR, ja with it and ja chosen give just ja.
  std::copy_if(choices.begin(), choices.end(), std::back_inserter(codes),
               [&](const std::string& code) { return chosen.count(code) > 0; });
  return codes;
}

QString selectButtonTitle(std::size_t chosenCount, std::size_t choiceCount) {
  // Compares counts only, so the caller must count chosen codes that are among the choices.
  return chosenCount == choiceCount ? QStringLiteral("Select None") : QStringLiteral("Select All");
}

std::vector<std::string> removalChoices(const std::vector<localization::MetadataReport>& reports) {
  std::vector<std::string> codes;
  for (const auto& report : reports) {
    // Only the exact code "en-US" is held back; "en-GB" can still be picked for removal.
    if (report.locale != "en-US") codes.push_back(report.locale);
  }
  return codes;
}

MenuEnablement menuEnablement(bool jobRunning, bool loaded, bool translationAvailable) {
  const bool menus = !jobRunning && loaded;
  // The values are positional and follow the field order of MenuEnablement. All seven are bool, so
  // reordering the struct would compile and silently switch the wrong controls. A running job
  // turns off just the first three; the item flags ignore it.
  return MenuEnablement{menus, menus, !jobRunning, translationAvailable, translationAvailable, true,
                        translationAvailable};
}

}  // namespace cvn::app
