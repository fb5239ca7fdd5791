#pragma once
// The texts and decisions of the plan review sheet, its change rows, price grid and apply report,
// as pure functions of the plan and the report, so the widgets only lay them out. Every count the
// sheet shows leaves out "price-check" steps, which run when a plan is applied but change nothing
// the user wrote. `inLocale` (an ICU id such as "en_US") stands in for the user's language in
// tests; empty means the user's. Thread-safe; nothing here throws.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/widgets/semantic_colors.h"
#include "core/changes/change_set.h"

namespace cvn::app {

// A text together with the colour it is drawn in.
struct StyledText {
  QString text;
  SemanticColor color = SemanticColor::primary;
  friend bool operator==(const StyledText&, const StyledText&) = default;
};

// The sheet's fixed texts.
inline constexpr char kPriceCheckCaution[] =
    "Each item's prices are read again just before writing; an item whose prices changed in App Store Connect since "
    "this plan is skipped.";
inline constexpr char kNoChangesTitle[] = "No changes needed";
inline constexpr char kNoChangesDescription[] = "App Store Connect already holds every value in this plan.";
inline constexpr char kWritesInProgress[] = "Writes are in progress; wait for the report";

// The items the sheet lists and counts: all but those whose action is exactly "price-check", in
// plan order.
std::vector<changes::ChangeItem> visibleItems(const std::vector<changes::ChangeItem>& items);
// Whether any item (hidden ones included) is a "price-check" step.
bool holdsPriceCheck(const std::vector<changes::ChangeItem>& items);

// "1 change", "0 changes", "3 changes".
QString changeCountText(std::size_t count);
// "Apply 1 Change", "Apply 0 Changes".
QString applyButtonTitle(std::size_t count);

// One section of the change list: its title and its rows, each the item's position among the
// visible items and the item.
struct ChangeSection {
  struct Row {
    int position = 0;
    changes::ChangeItem item;
  };
  QString title;
  std::vector<Row> rows;
};

// The section title of an item: a locale's display name followed by its code in parentheses
// ("French (France) (fr-FR)"), else the item's resource type split into capitalized words
// ("appStoreVersionLocalizations" gives "App Store Version Localizations"; "_" is kept).
QString sectionTitle(const changes::ChangeItem& item, const std::string& inLocale = {});
// The visible items grouped by title: groups in the order of their first item, items in plan
// order within their group.
std::vector<ChangeSection> changeSections(const std::vector<changes::ChangeItem>& visible,
                                          const std::string& inLocale = {});

// The footer's expiry line at `tick`: "Plan valid for N more minute(s)" in the secondary colour
// while at least one whole minute is left, else "Plan expired; plan it again" in red.
StyledText expiryLine(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point tick);
// Whether Apply is offered at `now`: until `expires` itself has passed (so through the last, red
// minute of the expiry line).
bool applyAllowed(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now);

// "Already set: " and the display words of each unchanged field joined by ", "; empty when none.
QString alreadySetText(const std::vector<std::string>& unchanged);

// Whether a value is too long to show whole by default: over 400 characters (grapheme clusters),
// or over 6 lines counting every line feed (a trailing one adds an empty last line).
bool isLongText(std::string_view text);
// Whether a change row offers "Show Full Text": its old or new value, where present, is long.
bool isLong(const changes::ChangeItem& item);

// "Show 1 Price", "Show 3 Prices", or "Hide Prices" while the grid is shown.
QString priceButtonTitle(std::size_t lineCount, bool showing);

// One price line's cells: both prices with two grouped fraction digits, the change as a
// percentage with one fraction digit, green for a drop and orange otherwise.
struct PriceCells {
  QString from;
  QString to;
  StyledText change;
};
PriceCells priceCells(double from, double to, double percentChange, const std::string& inLocale = {});

// What the apply report shows for `report` after listing `total` items.
struct ReportTexts {
  // "Applied n of total", n counting applied items but "price-check" steps.
  QString headline;
  // Nothing failed, was skipped or left unattempted: green with a check mark, else orange.
  bool clean = false;
  // "N write(s) lost their response.", or empty when no answer was lost. How each such write ended
  // is in the headline's count and the lines under "Not written".
  QString reconciled;
  // The lines under "Not written", in the report's order.
  QStringList notWritten;
  // What steps said beside their result ("USA price: USA price $1.19, the nearest point to
  // $1.23"), in the report's order; shown under "Notes".
  QStringList notes;
  // The report's saveError (the file that could not be written, and why), or empty when it was
  // saved: the report on screen is then its only copy.
  QString unsaved;
};
ReportTexts reportTexts(const changes::ApplyReport& report, std::size_t total);

// Where to look at what a cut-off run of `plan` wrote, after "check with": the section of the
// app's window that shows what such a plan writes ("the Pricing section"), else "App Store
// Connect". The plan store names it when it refuses such a plan.
std::string interruptedCheck(const changes::ChangeSet& plan);

}  // namespace cvn::app
