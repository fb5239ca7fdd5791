#pragma once
// The texts and decisions of the purchasing-power planner: its slider values, the plan list's
// rows, a change's notes and bar, the summary bar under a plan (count line, data line, stale
// notice) and the facts, cautions, notes and price details handed to the plan review sheet. Pure
// functions of the plan, so the widgets only lay them out. `inLocale` (an ICU id such as "en_US")
// stands in for the user's language in tests; empty means the user's. Thread-safe; nothing here
// throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/sheet/change_set_sheet_rules.h"
#include "app/sheet/planned_change.h"
#include "core/changes/change_set.h"
#include "core/pricing/ppp.h"
#include "core/pricing/pricing_settings.h"

namespace cvn::app {

// The preference values a plan was made with: the pricing settings, equal only when all three are
// exactly equal.
using PPPInputs = pricing::PricingSettings;

// A finished plan as the planner shows it.
struct PPPResult {
  std::vector<pricing::PPP::ItemPlan> plans;  // in the order the items were read
  changes::ChangeSet changeSet;
  std::optional<std::string> fxUpdated;  // the rate source's update time, as given
  PPPInputs inputs;
  bool applied = false;  // this change set was applied from the review sheet
};

// The sliders hold whole steps of 0.05; a step's value is k / 20.0, never k * 0.05, whose rounding
// (12 * 0.05 = 0.6000000000000001) would differ from the stored preference and leave a plan stale.
double sliderValue(int step);
// The step nearest to `value`.
int sliderStep(double value);
// The floor as a whole percentage, halves away from zero: 0.25 gives 25.
long floorPercent(double floor);

// The region name of an App Store territory code (alpha-3) followed by " (" code ")":
// "Germany (DEU)"; the code alone when there is no name for it.
QString territoryLabel(std::string_view code, const std::string& inLocale = {});
// "unknown" without a value; a date of the form "EEE, dd MMM yyyy HH:mm:ss Z" (English names) as
// the abbreviated local date ("Dec 16, 2026"); any other text unchanged.
QString fxDateText(const std::optional<std::string>& updated, const std::string& inLocale = {});

// "App price" for the app's own price, else the item's name, else its product ID.
QString itemTitle(const pricing::PricedItem& item);
// The second line of a plan's row: "Free, nothing to reprice", the error in red, "N change(s)[, US
// $x]" for a plan that must be written, else "No changes"; secondary unless said otherwise.
StyledText planRowStatus(const pricing::PPP::ItemPlan& plan, const std::string& inLocale = {});
// "at floor" when floored, then each warning, joined by "; ".
QString changeNotes(const pricing::PPP::Change& change);
// The width of a change bar's fill on its 60-point track: min(|percent| / 100, 1) x 60.
double changeBarWidth(double percent);
// `amount` in US dollars as the locale writes it ("$4.99").
QString usdText(double amount, const std::string& inLocale = {});

// The summary bar's first line: "N territory price(s) would change." whenever the change set has
// items (0 included), else "Every price already matches the plan." when every item was planned, or
// "No price changes were planned; N item(s) could not be planned." (PPP::nothingPlannedLine).
QString countLine(const PPPResult& result);
// "PPP data <as-of>, exchange rates <fxDateText>".
QString dataLine(const PPPResult& result, const std::string& inLocale = {});
// "Applied; plan again to see today's prices." once applied; "Settings changed; plan again." when
// `current` differs from the plan's inputs; else none.
std::optional<QString> staleNotice(const PPPResult& result, const PPPInputs& current);
// Review is offered for a plan with items that is not stale.
bool reviewAllowed(const PPPResult& result, const PPPInputs& current);

// What the review sheet shows about a plan: title "Purchasing-power prices", its facts, cautions,
// notes and the price details keyed by item field (no onApplied; the planner adds its own).
PlannedChange::Display reviewDisplay(const PPPResult& result, const std::string& inLocale = {});

}  // namespace cvn::app
