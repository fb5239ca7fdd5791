/*
 * Turns a plan, its expiry and its apply report into texts, groups and yes/no answers, keeping no
 * state between calls. visibleItems drops the price-check steps first; its result feeds
 * changeSections and its size the count texts, so a row's position indexes the filtered list and
 * not the plan. reportTexts applies the same test to the applied items, which keeps its count
 * comparable with a total taken from the filtered list. The expiry text and the Apply decision are
 * worked out separately from the same two times and differ during the last minute.
 */
#include "app/sheet/change_set_sheet_rules.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/shell/app_section.h"
#include "app/widgets/display_names.h"
#include "core/platform/locale_text.h"
#include "core/platform/text.h"
#include "core/pricing/price_check.h"

namespace cvn::app {
namespace {

// Adds "s" for every count but 1, zero included, so `singular` must end in a word with a regular
// plural: 2 and "more minute" give "2 more minutes".
QString plural(std::size_t count, const char* singular) {
  return QString::number(count) + QStringLiteral(" ") + QString::fromUtf8(singular) +
         (count == 1 ? QString() : QStringLiteral("s"));
}

// The comparison is exact in case and blanks. Listing, detection and the report's count all go
// through it, so they cannot disagree on what is hidden.
bool isPriceCheck(const changes::ChangeItem& item) { return item.action == pricing::PriceCheck::stepName; }

// A space between every lower-case ASCII letter and the upper-case one after it.
std::string spacedCamelCase(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // The first test guards the look-ahead at the last character. Spelled-out ASCII ranges don't
    // depend on the C locale and never match a byte of a multi-byte UTF-8 character.
    if (i + 1 < text.size() && text[i] >= 'a' && text[i] <= 'z' && text[i + 1] >= 'A' && text[i + 1] <= 'Z') out += ' ';
  }
  return out;
}

}  // namespace

std::vector<changes::ChangeItem> visibleItems(const std::vector<changes::ChangeItem>& items) {
  std::vector<changes::ChangeItem> visible;
  visible.reserve(items.size());
  std::copy_if(items.begin(), items.end(), std::back_inserter(visible), [](const auto& item) { return !isPriceCheck(item); });
  return visible;
}

// Needs the plan's unfiltered items: on the result of visibleItems the answer is always false.
bool holdsPriceCheck(const std::vector<changes::ChangeItem>& items) {
  return std::any_of(items.begin(), items.end(), isPriceCheck);
}

QString changeCountText(std::size_t count) { return plural(count, "change"); }

QString applyButtonTitle(std::size_t count) { return QStringLiteral("Apply ") + plural(count, "Change"); }

QString sectionTitle(const changes::ChangeItem& item, const std::string& inLocale) {
  // A locale wins over the resource type, so items of different types in one locale get the same
  // title and land in one section.
  if (item.locale) {
    return localeDisplayName(*item.locale, inLocale) + QStringLiteral(" (") + QString::fromStdString(*item.locale) +
           QStringLiteral(")");
  }
  // The split must come before the capitalizing, which lower-cases the rest of each word:
  // "appInfos" becomes "app Infos", then "App Infos".
  return QString::fromStdString(platform::capitalizedWords(spacedCamelCase(item.resourceType), inLocale));
}

std::vector<ChangeSection> changeSections(const std::vector<changes::ChangeItem>& visible, const std::string& inLocale) {
  std::vector<ChangeSection> sections;
  for (std::size_t position = 0; position < visible.size(); ++position) {
    QString title = sectionTitle(visible[position], inLocale);
    // Searches every section, not just the last, so an item can join a group begun before others:
    // titles A, B, A give A the positions 0 and 2.
    auto section = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.title == title; });
    // The title is moved only once the search that reads it is over. insert returns an iterator to
    // the new element, valid even if the vector has reallocated.
    if (section == sections.end()) section = sections.insert(sections.end(), ChangeSection{std::move(title), {}});
    section->rows.push_back({static_cast<int>(position), visible[position]});
  }
  return sections;
}

StyledText expiryLine(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point tick) {
  // duration_cast truncates toward zero, as the minutes left are counted.
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(changes::timeUntilExpiry(expires, tick)).count();
  // Also catches the negative counts of a plan long past its expiry, which would turn into huge
  // numbers in the unsigned cast below.
  if (minutes < 1) return {QStringLiteral("Plan expired; plan it again"), SemanticColor::red};
  return {QStringLiteral("Plan valid for ") + plural(static_cast<std::size_t>(minutes), "more minute"),
          SemanticColor::secondary};
}

bool applyAllowed(std::chrono::sys_seconds expires, std::chrono::system_clock::time_point now) {
  return !changes::hasExpired(expires, now);
}

QString alreadySetText(const std::vector<std::string>& unchanged) {
  if (unchanged.empty()) return {};
  QStringList words;
  for (const std::string& field : unchanged) words << humanizedState(QString::fromStdString(field));
  return QStringLiteral("Already set: ") + words.join(QStringLiteral(", "));
}

bool isLongText(std::string_view text) {
  // Five line feeds make six lines and pass; a sixth returns here without counting graphemes.
  if (std::count(text.begin(), text.end(), '\n') + 1 > 6) return true;
  return platform::graphemeCountExceeds(text, 400);
}

bool isLong(const changes::ChangeItem& item) {
  // Each value is tested for presence before it is dereferenced; an absent one counts as not long.
  return (item.oldValue && isLongText(*item.oldValue)) || (item.newValue && isLongText(*item.newValue));
}

QString priceButtonTitle(std::size_t lineCount, bool showing) {
  if (showing) return QStringLiteral("Hide Prices");
  return QStringLiteral("Show ") + plural(lineCount, "Price");
}

PriceCells priceCells(double from, double to, double percentChange, const std::string& inLocale) {
  // The percentage is the caller's and is not checked against the two prices. The colour follows
  // the unrounded number, so -0.04 is green although one digit shows it as zero.
  return {QString::fromStdString(platform::decimalText(from, 2, inLocale)),
          QString::fromStdString(platform::decimalText(to, 2, inLocale)),
          {QString::fromStdString(platform::percentText(percentChange, 1, inLocale)),
           percentChange < 0 ? SemanticColor::green : SemanticColor::orange}};
}

ReportTexts reportTexts(const changes::ApplyReport& report, std::size_t total) {
  ReportTexts texts;
  // `total` must leave out price-check steps as this count does, or a full success would read as a
  // partial one.
  const auto applied = std::count_if(report.applied.begin(), report.applied.end(), [](const auto& item) { return !isPriceCheck(item); });
  texts.headline = QStringLiteral("Applied %1 of %2").arg(applied).arg(total);
  texts.clean = report.isClean();
  if (!report.reconciled.empty()) {
    texts.reconciled = QString::number(report.reconciled.size()) + QStringLiteral(" write(s) lost their response.");
  }
  for (const std::string& line : report.problemLines()) texts.notWritten << QString::fromStdString(line);
  for (const std::string& line : report.noteLines()) texts.notes << QString::fromStdString(line);
  if (report.saveError) texts.unsaved = QString::fromStdString(*report.saveError);
  return texts;
}

std::string interruptedCheck(const changes::ChangeSet& plan) {
  // The planners' recorded names, by the section whose screen makes such plans and shows the result.
  static constexpr std::pair<std::string_view, AppSection> kSections[] = {
      {"ppp-prices", AppSection::pricing},         {"equalize-prices", AppSection::pricing},
      {"match-us-prices", AppSection::pricing},    {"ppp-clear-subs", AppSection::pricing},
      {"set-locale", AppSection::localization},    {"backfill-urls", AppSection::localization},
      {"carry-notes", AppSection::localization},   {"carry-promo", AppSection::localization},
      {"add", AppSection::localization},           {"add-all", AppSection::localization},
      {"sync-locales", AppSection::localization},  {"force-update", AppSection::localization},
      {"remove", AppSection::localization},        {"add-product", AppSection::products},
      {"submit-product", AppSection::products},    {"add-offer-code", AppSection::products},
      {"delete-offer-code", AppSection::products}, {"win-back", AppSection::products},
      {"win-back-delete", AppSection::products},   {"reply", AppSection::reviews},
      {"delete-reply", AppSection::reviews},       {"cancel-submission", AppSection::release},
      {"attach-build", AppSection::release},       {"submit", AppSection::release},
      {"create-version", AppSection::release},     {"set-version", AppSection::release},
  };
  // Commands are compared whole, so "add" does not match "add-product". A command without an entry
  // in the table falls through to the general answer.
  for (const auto& [command, section] : kSections) {
    if (plan.command == command) return "the " + title(section).toStdString() + " section";
  }
  return "App Store Connect";
}

}  // namespace cvn::app
