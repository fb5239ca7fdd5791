/*
 * Formats a plan's names, dates and amounts through ICU and gathers them into the planner's lines
 * and the review sheet's contents. The larger functions build on the smaller ones: reviewDisplay
 * on itemTitle and territoryLabel, dataLine on fxDateText, and reviewAllowed on staleNotice, so a
 * changed helper changes them too. Where ICU fails, the text falls back to something plainer, such
 * as the bare code, the date as received or two fixed decimals. The only state kept between calls
 * is the region table, built on first use.
 */
#include "app/pricing/ppp_plan_rules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "core/platform/icu_failures.h"
#include "core/platform/locale_text.h"
#include "core/pricing/ppp_math.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_check.h"

namespace cvn::app {
namespace {

using pricing::PriceKind;
using pricing::PPP::Change;
using pricing::PPP::ItemPlan;

icu::Locale localeOf(const std::string& id) { return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str()); }

// The length is passed because ICU's buffer need not end in a null character.
QString fromICU(const icu::UnicodeString& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// Alpha-3 region code -> the alpha-2 code ICU names regions by; built once. Null when one of ICU's
// allocations failed while it was built: then it is not kept, and the next call builds it again.
const std::map<std::string, std::string>* alpha2ByAlpha3() {
  struct NotBuilt {};
  try {
    // An exception thrown while a function-local static is being initialized leaves it
    // uninitialized, which is what makes the next call try again. Concurrent first callers wait
    // for the one that is building.
    static const std::map<std::string, std::string> table = [] {
      const platform::ICUAllocations allocations;
      std::map<std::string, std::string> out;
      // ICU's list of two-letter codes ends with a null pointer.
      for (const char* const* code = icu::Locale::getISOCountries(); *code != nullptr; ++code) {
        const icu::Locale region("", *code);
        const char* alpha3 = region.getISO3Country();
        if (alpha3 != nullptr && *alpha3 != '\0') out.emplace(alpha3, *code);
      }
      // Checked after the whole loop, so a table with missing regions is never published.
      if (allocations.failed()) throw NotBuilt{};
      return out;
    }();
    return &table;
  } catch (const NotBuilt&) {
    return nullptr;
  }
}

}  // namespace

double sliderValue(int step) { return step / 20.0; }

// Rounds instead of truncating: a product that lands just under 12 would otherwise become step 11.
int sliderStep(double value) { return static_cast<int>(std::lround(value * 20)); }

long floorPercent(double floor) { return std::lround(floor * 100); }

// Goes from the alpha-3 code to the alpha-2 code and from there to ICU's display name; each step
// that fails returns the code as it came.
QString territoryLabel(std::string_view code, const std::string& inLocale) {
  const QString plain = q(std::string(code));
  const std::map<std::string, std::string>* table = alpha2ByAlpha3();
  if (table == nullptr) return plain;
  const auto found = table->find(std::string(code));
  if (found == table->end()) return plain;
  const platform::ICUAllocations allocations;
  icu::UnicodeString name;
  icu::Locale("", found->second.c_str()).getDisplayCountry(localeOf(inLocale), name);
  if (allocations.failed()) return plain;
  const QString text = fromICU(name);
  // ICU echoes a code it has no name for.
  if (text.isEmpty() || text == plain || text == q(found->second)) return plain;
  return text + " (" + plain + ")";
}

QString fxDateText(const std::optional<std::string>& updated, const std::string& inLocale) {
  if (!updated) return "unknown";
  const platform::ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  // The locale is fixed because the pattern's day and month names are English whatever language
  // the user has.
  icu::SimpleDateFormat parser(icu::UnicodeString(u"EEE, dd MMM yyyy HH:mm:ss Z"), icu::Locale("en_US_POSIX"),
                               status);
  if (U_FAILURE(status)) return q(*updated);
  // A lenient parser would roll 32 December over to 1 January; a strict one rejects it, and the
  // text is then shown as given.
  parser.setLenient(false);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(*updated);
  icu::ParsePosition position(0);
  const UDate date = parser.parse(source, position);
  // Parsing may stop early without an error, so the position must also have reached the end;
  // otherwise text after a valid date would be dropped silently.
  if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return q(*updated);
  // Returns null on failure and otherwise an object the caller owns. It formats in the default
  // time zone, so 23:30 +0000 shows as the next day at UTC+1.
  std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium,
                                                                                 localeOf(inLocale)));
  if (!formatter) return q(*updated);
  icu::UnicodeString out;
  formatter->format(date, out);
  if (allocations.failed()) return q(*updated);
  return fromICU(out);
}

QString itemTitle(const pricing::PricedItem& item) {
  // The kind decides before the name does, so a name stored for the app's own price is not shown.
  if (item.kind == PriceKind::app) return "App price";
  return q(item.name.empty() ? item.productID : item.name);
}

StyledText planRowStatus(const ItemPlan& plan, const std::string& inLocale) {
  // Must come before the error check: a free app can also carry an error about its missing base
  // price, which would otherwise show in red.
  if (plan.isFreeApp()) return {"Free, nothing to reprice", SemanticColor::secondary};
  if (plan.error) return {q(*plan.error), SemanticColor::red};
  // A plan can need writing without having any change, which gives "0 changes".
  if (plan.needsWrite()) {
    const std::size_t n = plan.changes.size();
    QString text = QString::number(n) + " change" + (n == 1 ? "" : "s");
    if (plan.usaPrice) text += ", US " + usdText(*plan.usaPrice, inLocale);
    return {text, SemanticColor::secondary};
  }
  return {"No changes", SemanticColor::secondary};
}

QString changeNotes(const Change& change) {
  QStringList parts;
  if (change.floored) parts << "at floor";
  for (const std::string& warning : change.warnings) parts << q(warning);
  return parts.join("; ");
}

double changeBarWidth(double percent) { return std::min(std::abs(percent) / 100, 1.0) * 60; }

QString usdText(double amount, const std::string& inLocale) {
  const platform::ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  const auto formatter =
      icu::number::NumberFormatter::withLocale(localeOf(inLocale)).unit(icu::CurrencyUnit(u"USD", status));
  if (U_FAILURE(status)) return QString::number(amount, 'f', 2);
  // ICU calls do nothing once the status holds a failure, so the single check below covers both
  // formatting and conversion.
  const icu::UnicodeString text = formatter.formatDouble(amount, status).toString(status);
  return U_SUCCESS(status) && !allocations.failed() ? fromICU(text) : QString::number(amount, 'f', 2);
}

QString countLine(const PPPResult& result) {
  // The change set decides here, not the number of changes: plans that list changes still get the
  // nothing-planned line when there are no items to apply.
  if (result.changeSet.items.empty()) return q(pricing::PPP::nothingPlannedLine(result.plans));
  std::size_t n = 0;
  for (const ItemPlan& plan : result.plans) n += plan.changes.size();
  return QString::number(n) + " territory price" + (n == 1 ? "" : "s") + " would change.";
}

QString dataLine(const PPPResult& result, const std::string& inLocale) {
  return "PPP data " + q(std::string(pricing::PPPTable::asOf())) + ", exchange rates " +
         fxDateText(result.fxUpdated, inLocale);
}

std::optional<QString> staleNotice(const PPPResult& result, const PPPInputs& current) {
  // Tested first, so an applied plan keeps this notice even after the settings change.
  if (result.applied) return QString("Applied; plan again to see today's prices.");
  if (result.inputs != current) return QString("Settings changed; plan again.");
  return std::nullopt;
}

bool reviewAllowed(const PPPResult& result, const PPPInputs& current) {
  return !result.changeSet.items.empty() && !staleNotice(result, current);
}

PlannedChange::Display reviewDisplay(const PPPResult& result, const std::string& inLocale) {
  PlannedChange::Display display;
  display.title = "Purchasing-power prices";

  std::size_t products = 0;
  std::size_t changeCount = 0;
  std::size_t raised = 0;
  std::size_t flagged = 0;
  std::optional<double> smallest;
  std::size_t decreases = 0;
  std::size_t increases = 0;
  bool oneTime = false;
  for (const ItemPlan& plan : result.plans) {
    // Counts plans to be written, not plans with changes, so a product can count here while adding
    // no territory price.
    if (plan.needsWrite()) ++products;
    const bool subscription = plan.item.kind == PriceKind::subscription;
    if (!plan.changes.empty() && !subscription) oneTime = true;
    for (const Change& change : plan.changes) {
      ++changeCount;
      if (change.percentChange > 0) ++raised;
      // Counts changes, not warnings: a price with two warnings adds one.
      if (!change.warnings.empty()) ++flagged;
      // Compares signed values, so -45.3 wins over -10. If every price rises, the smallest is
      // positive and no "Largest cut" fact is added below.
      if (!smallest || change.percentChange < *smallest) smallest = change.percentChange;
      // These two feed the cautions about existing subscribers, so only subscriptions count, while
      // "Raised" covers every kind. A change of exactly 0% is in neither.
      if (subscription && change.percentChange < 0) ++decreases;
      if (subscription && change.percentChange > 0) ++increases;
    }
  }

  display.facts.push_back({"Products", platform::decimalText(static_cast<double>(products), 0, inLocale)});
  display.facts.push_back({"Territory prices", platform::decimalText(static_cast<double>(changeCount), 0, inLocale)});
  if (raised > 0) display.facts.push_back({"Raised", platform::decimalText(static_cast<double>(raised), 0, inLocale)});
  if (smallest && *smallest < 0) display.facts.push_back({"Largest cut", platform::percentText(*smallest, 0, inLocale)});

  if (decreases > 0) {
    display.cautions.push_back(std::to_string(decreases) + " subscription price decrease" +
                               (decreases == 1 ? "" : "s") +
                               " reach existing subscribers at their next renewal, not only new ones.");
  }
  if (increases > 0) {
    display.cautions.push_back(std::to_string(increases) + " subscription price increase" +
                               (increases == 1 ? "" : "s") +
                               " also apply to existing subscribers; Apple notifies them before renewal.");
  }
  if (oneTime) display.cautions.push_back("App and one-time purchase prices apply to new purchases only.");

  display.notes.push_back(
      "In-app purchase and app price schedules are replaced as a whole; territories left out return to Apple's price.");
  if (flagged > 0) {
    display.notes.push_back(std::to_string(flagged) +
                            " territory price(s) fall outside the expected band; check them in the list first.");
  }

  for (const changes::ChangeItem& item : result.changeSet.items) {
    // A price check's field can end in the same product ID as the write it guards, so without this
    // it would get a price table too.
    if (item.action == pricing::PriceCheck::stepName) continue;
    const auto plan = std::find_if(result.plans.begin(), result.plans.end(), [&](const ItemPlan& candidate) {
      // The leading space keeps a product "pro" from matching a field that ends in "superpro". For
      // "prices pro" the last four characters are compared with " pro". The first plan that
      // matches wins.
      const std::string suffix = " " + candidate.item.productID;
      return item.field.size() >= suffix.size() &&
             item.field.compare(item.field.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    // An item that belongs to no single product, such as "territory availability", gets no
    // details.
    if (plan == result.plans.end()) continue;
    PlannedChange::ItemDetail detail;
    detail.title = itemTitle(plan->item).toStdString();
    detail.audience = plan->item.kind == PriceKind::subscription ? "Existing and new subscribers" : "New purchases only";
    for (const Change& change : plan->changes) {
      detail.prices.push_back({territoryLabel(change.territory, inLocale).toStdString(), change.currency, change.from,
                               change.to, change.percentChange});
    }
    // Sorts by the label shown, not by the code, and compares bytes: a name that starts with an
    // accented letter comes after those starting with Z.
    std::stable_sort(detail.prices.begin(), detail.prices.end(),
                     [](const PlannedChange::PriceLine& a, const PlannedChange::PriceLine& b) {
                       return a.territory < b.territory;
                     });
    display.details[item.field] = std::move(detail);
  }
  return display;
}

}  // namespace cvn::app
