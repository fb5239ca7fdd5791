#pragma once
// The rules of the store-listing screen that need no widget: a locale's six listing texts and the
// draft the user edits from them (which fields are edited, which drafts survive a reload, where the
// selection goes), the states in which a listing may be edited, the locale row's blank fields, the
// locale editor's counters, limits and button rules, the locale picker's rules and the header and
// menu texts. Pure functions over values; thread-safe; nothing here throws.
//
// Two texts are "the same" when they are canonically equivalent (an "é" typed precomposed equals
// one typed as "e" + combining accent): the bytes are compared first and the canonical forms only
// when the bytes differ, so an unedited 4,000-character field costs one memcmp per keystroke.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/localization/locale_fields.h"
#include "core/localization/metadata.h"

namespace cvn::app {

// Field key ("name", "promotionalText", ...) to text.
using ListingFields = localization::LocaleFields::Values;
// Locale code to the whole field dictionary the editor last wrote for it.
using ListingDrafts = std::map<std::string, ListingFields>;

// The six field keys of a listing, in the editor's order: the single-line fields, then the others.
inline constexpr std::string_view kSingleLineFields[] = {"name", "subtitle", "keywords", "promotionalText"};
inline constexpr std::string_view kMultiLineFields[] = {"description", "whatsNew"};

// False when `a` and `b` are canonically equivalent (bytes first).
bool textsDiffer(std::string_view a, std::string_view b);

// The report's six texts, each the empty text where the report has none; never the URLs.
ListingFields listingFieldValues(const localization::MetadataReport& report);

// The fields of `draft` whose text differs from the report's (a key the report lacks counts as the
// empty text); empty without a draft.
ListingFields editedFields(const localization::MetadataReport& report, const ListingFields* draft);
// Whether editedFields would be non-empty, without building it.
bool isEdited(const localization::MetadataReport& report, const ListingFields* draft);
// The Edited mark of every report in order, from the screen's drafts.
std::vector<bool> editedMarks(const std::vector<localization::MetadataReport>& reports, const ListingDrafts& drafts);

// `drafts` after a successful load: a draft stays only while `reports` holds its locale and at
// least one of its fields differs from that report's text.
ListingDrafts prunedDrafts(const ListingDrafts& drafts, const std::vector<localization::MetadataReport>& reports);
// The selection after a successful load: kept while the list holds it, else the first report's
// locale, else none.
std::optional<std::string> selectionAfterLoad(const std::optional<std::string>& selected,
                                              const std::vector<localization::MetadataReport>& reports);

// The states in which the screen lets a listing be edited, in this order:
// PREPARE_FOR_SUBMISSION, DEVELOPER_REJECTED, REJECTED, METADATA_REJECTED, WAITING_FOR_REVIEW,
// INVALID_BINARY. Unlike the version states' editable group it holds WAITING_FOR_REVIEW.
const std::vector<std::string>& editableStates();
// A report without a state is not editable.
bool isEditable(const std::optional<std::string>& state);

// Of "name", "description" and "keywords", in this order, those blank after trimming white space.
std::vector<std::string> blankFields(const localization::MetadataReport& report);

// ---- Header ----
// "Version 2.5" ("?" without a version string).
QString versionText(const std::optional<std::string>& version);
// "0 locales", "1 locale", "6 locales".
QString localeCountText(std::size_t count);
// The read-only note of a version outside the editable states.
QString lockLine(const localization::MetadataReport& report);

// ---- Locale editor ----
// The field's limit in Unicode scalars; 0 for a key without one.
std::size_t fieldLimit(std::string_view key);
// The help text of a listing field; humanizedState of any other key.
QString listingFieldHelp(const QString& key);
// The text of `key` in `draft`, empty when absent.
const std::string& fieldText(const ListingFields& draft, std::string_view key);
// "12/30"; and its accessible form "12 of 30 characters".
QString counterText(std::size_t count, std::size_t limit);
QString counterAccessibleText(std::size_t count, std::size_t limit);
// Whether any field of the limits table, visible or not, holds more scalars than its limit.
bool anyFieldOverLimit(const ListingFields& draft);
// Same keys and the same texts.
bool draftDiffers(const ListingFields& draft, const ListingFields& values);
// "Revert" needs only a changed draft; "Review Changes…" also an editable version and no field
// over its limit.
bool canRevert(const ListingFields& draft, const ListingFields& values);
bool canReview(bool editable, const ListingFields& draft, const ListingFields& values);

// ---- Locale picker ----
// The codes of `choices` that are in `chosen`, in the order of `choices`.
std::vector<std::string> confirmedCodes(const std::vector<std::string>& choices, const std::set<std::string>& chosen);
// "Select None" when every choice is ticked (also when there are none), else "Select All".
QString selectButtonTitle(std::size_t chosenCount, std::size_t choiceCount);
// The locales the removal picker offers: every report's locale but "en-US", in list order.
std::vector<std::string> removalChoices(const std::vector<localization::MetadataReport>& reports);

// ---- Menus ----
// What the toolbar enables, from whether a job runs, whether a list is loaded and whether a
// translation service can be built.
struct MenuEnablement {
  bool translateMenu = false;
  bool moreMenu = false;
  bool reload = false;
  bool addLanguages = false;
  bool addEveryMissingLanguage = false;
  bool fill = false;
  bool retranslate = false;

  bool operator==(const MenuEnablement&) const = default;
};
MenuEnablement menuEnablement(bool jobRunning, bool loaded, bool translationAvailable);

}  // namespace cvn::app
