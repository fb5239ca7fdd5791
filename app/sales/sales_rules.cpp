/*
 * Turns stored preferences into valid settings, and sales figures into the texts the section
 * shows. Preference access runs through readOrNone and writeOrLog, which log an exception and go
 * on; the readers then replace a missing or unusable value with a default. The text functions
 * leave numbers and dates to SalesFormat and add the English words around them, with cardRow doing
 * the before and after comparison for both rows of a card. Nothing is remembered between calls.
 */
#include "app/sales/sales_rules.h"

#include <charconv>
#include <cmath>
#include <exception>

#include <QStringList>

#include "core/platform/system_log.h"
#include "core/sales/sales_load.h"
#include "core/sales/sales_sync.h"

namespace cvn::app {

namespace {

constexpr int defaultSalesDays = sales::SalesHistory::defaultDays;

// Reads a preference; an unreadable file counts as a missing value.
template <class Read>
auto readOrNone(Read read) -> decltype(read()) {
  // The return type is the reader's own optional, so std::nullopt fits each preference type and a
  // failed read looks the same as a value never stored.
  try {
    return read();
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not read the sales preferences: ") + error.what());
    return std::nullopt;
  }
}

// The caller gets no sign of a failure: the value is then only in the log's absence from disk, and
// the next read gives what was stored before.
template <class Write>
void writeOrLog(Write write) {
  try {
    write();
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not save the sales preferences: ") + error.what());
  }
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// Compares two per-day averages: 2 before and 1 after give (1 - 2) / 2 = -0.5, "-50%" and no gain.
// With nothing before there is no base to divide by, so change stays unset and gain keeps its
// false.
EventCardTexts::Row cardRow(double before, double after, const SalesFormat& format, bool dollars) {
  EventCardTexts::Row row;
  const auto text = [&](double value) { return dollars ? format.usd(value) : format.oneFraction(value); };
  row.values = text(before) + QStringLiteral(" to ") + text(after);
  if (before > 0) {
    const double change = (after - before) / before;
    row.change = format.signedPercent(change);
    // Taken from the unrounded change, so a drop too small to show in whole percent still counts
    // as a loss.
    row.gain = change >= 0;
  }
  return row;
}

}  // namespace

int readSalesDays(const platform::Preferences& preferences) {
  const std::optional<std::string> json = readOrNone([&] { return preferences.getJSON(salesDaysKey); });
  if (!json) return defaultSalesDays;
  // Whole numbers only: 0 or less would put the period's start after its end, and a huge count
  // would lay out that many bar slots.
  int days = 0;
  const char* end = json->data() + json->size();
  const auto [stop, error] = std::from_chars(json->data(), end, days);
  // The number must fill the whole text: "90.5" parses as 90 but stops at the point, a quoted "90"
  // or true does not parse at all, and a number too large for int gives an error. 366 parses and
  // fails the upper limit.
  if (error != std::errc() || stop != end || days < 1 || days > maxSalesDays) return defaultSalesDays;
  return days;
}

// Missing, unreadable and unknown values all end up as downloads through salesMetricFromRaw.
SalesMetric readSalesMetric(const platform::Preferences& preferences) {
  return salesMetricFromRaw(readOrNone([&] { return preferences.getString(salesMetricKey); }));
}

bool readSalesByCountry(const platform::Preferences& preferences) {
  return readOrNone([&] { return preferences.getBool(salesByCountryKey); }).value_or(false);
}

// Stores a bare number, the form readSalesDays parses. The range is not checked here: a count
// outside 1 to maxSalesDays reads back as the default.
void writeSalesDays(platform::Preferences& preferences, int days) {
  writeOrLog([&] { preferences.setJSON(salesDaysKey, std::to_string(days)); });
}

void writeSalesMetric(platform::Preferences& preferences, SalesMetric metric) {
  writeOrLog([&] { preferences.setString(salesMetricKey, rawValue(metric)); });
}

void writeSalesByCountry(platform::Preferences& preferences, bool byCountry) {
  writeOrLog([&] { preferences.setBool(salesByCountryKey, byCountry); });
}

// These words are what the preference file holds, so changing one would make stored choices read
// as downloads.
const char* rawValue(SalesMetric metric) { return metric == SalesMetric::proceeds ? "proceeds" : "downloads"; }

// An empty optional equals no string, so a missing value needs no case of its own. The match is
// exact: "Proceeds" gives downloads.
SalesMetric salesMetricFromRaw(const std::optional<std::string>& raw) {
  return raw == "proceeds" ? SalesMetric::proceeds : SalesMetric::downloads;
}

QString title(SalesMetric metric) {
  return metric == SalesMetric::proceeds ? QStringLiteral("Proceeds") : QStringLiteral("Downloads");
}

// Both bars are written even around empty parts, which keeps the parts apart. A missing key ID and
// an empty one give the same key.
std::string salesLoadKey(int days, const std::string& vendorNumber, const std::optional<std::string>& reportsKeyID) {
  return std::to_string(days) + "|" + vendorNumber + "|" + reportsKeyID.value_or("");
}

QString downloadWarningText(int failedDays, const std::optional<std::string>& reason) {
  QString text = QString::number(failedDays) + QStringLiteral(" daily ") +
                 (failedDays == 1 ? QStringLiteral("report") : QStringLiteral("reports")) +
                 QStringLiteral(" could not be downloaded, so these totals may be low. Refresh to try again.");
  if (reason) text += QStringLiteral(" (") + q(*reason) + QStringLiteral(")");
  return text;
}

// Expects at least one code; the sentence has no form for an empty list.
QString currencyWarningText(const std::vector<std::string>& unconverted) {
  QStringList codes;
  for (const std::string& code : unconverted) codes << q(code);
  return QStringLiteral("Proceeds in ") + codes.join(QStringLiteral(", ")) +
         QStringLiteral(" are left out: no exchange rate for them.");
}

// A day that yields no valid date leaves its side of " to " empty, because format.date answers it
// with an empty text.
QString dateRangeText(const std::string& from, const std::string& to, const SalesFormat& format) {
  return format.date(salesDayDate(from).date()) + QStringLiteral(" to ") + format.date(salesDayDate(to).date());
}

QString axisLabel(double value, SalesMetric metric, const SalesFormat& format) {
  // Checked first, since ICU would otherwise write out a text for not-a-number.
  if (std::isnan(value)) return {};
  return metric == SalesMetric::proceeds ? format.usdWhole(value) : format.integer(value);
}

QString readoutValue(double value, SalesMetric metric, const SalesFormat& format) {
  return metric == SalesMetric::proceeds ? format.usd(value) : format.integer(value);
}

QString chartHelpText(SalesMetric metric, bool byCountry) {
  QString text = title(metric) + QStringLiteral(" per day");
  if (byCountry) {
    text += QStringLiteral(", stacked by country: the top five over this period and everything else as Others");
  }
  // The opening period ends either form of the first sentence, with or without the split by
  // country.
  return text + QStringLiteral(
                    ". Hover a day for its numbers by country. Dashed lines mark price and language changes applied "
                    "from this computer; hover one to find its before and after card.");
}

DayReadoutTexts dayReadoutTexts(const CountrySeries::Day& day, SalesMetric metric, const std::vector<QString>& labels,
                                const SalesFormat& format) {
  DayReadoutTexts texts;
  // The day is an instant, read here in local time. Midnight of June 3 in Berlin is still June 2
  // in UTC, so taking the UTC date would name the wrong day.
  texts.date = format.date(day.date.toLocalTime().date());
  for (std::size_t index = 0; index < labels.size(); ++index) {
    texts.rows.push_back({index, labels[index], readoutValue(day.value(index), metric, format)});
  }
  // The day's own total, not a sum of the rows, so it does not depend on which labels were passed.
  texts.total = readoutValue(day.total(), metric, format);
  return texts;
}

EventCardTexts eventCardTexts(const sales::SalesHistory::Event& event, const SalesFormat& format) {
  EventCardTexts texts;
  // Only "pricing" is told apart; any other kind gets the languages title.
  texts.pricing = event.kind == "pricing";
  texts.title = texts.pricing ? QStringLiteral("Prices changed") : QStringLiteral("Languages added");
  texts.date = format.date(salesDayDate(event.day).date());
  texts.downloads = cardRow(event.before.downloadsPerDay(), event.after.downloadsPerDay(), format, false);
  texts.proceeds = cardRow(event.before.proceedsPerDay(), event.after.proceedsPerDay(), format, true);
  const QString window = QString::number(sales::SalesHistory::windowDays);
  // With a window of 14 days, 13 days after still read "13 of 14 days after so far", and the 14th
  // switches to the finished footer.
  texts.footer = event.after.days > sales::SalesHistory::windowDays - 1
                     ? window + QStringLiteral(" days before and after")
                     : QString::number(event.after.days) + QStringLiteral(" of ") + window +
                           QStringLiteral(" days after so far");
  texts.help = QStringLiteral("Per-day averages over the ") + window + QStringLiteral(" days before ") +
               q(event.command) +
               QStringLiteral(" was applied and the days after it. Other things change too, so read it as a signal, "
                              "not proof.");
  return texts;
}

}  // namespace cvn::app
