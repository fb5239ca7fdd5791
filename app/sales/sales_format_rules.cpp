#include "app/sales/sales_format_rules.h"

#include <cctype>
#include <cmath>
#include <memory>

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace cvn::app {

namespace number = icu::number;

struct SalesFormat::Formatters {
  icu::Locale locale;
  number::LocalizedNumberFormatter integer;
  number::LocalizedNumberFormatter usd;
  number::LocalizedNumberFormatter usdWhole;
  number::LocalizedNumberFormatter oneFraction;
  number::LocalizedNumberFormatter percent;
  // In UTC: they write calendar days given as UTC midnights.
  std::unique_ptr<icu::DateFormat> date;
  std::unique_ptr<icu::DateFormat> monthDay;
  std::unique_ptr<icu::Collator> collator;
};

namespace {

QString fromICU(const icu::UnicodeString& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

QString formatted(const number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
  return U_SUCCESS(status) ? fromICU(text) : QString();
}

}  // namespace

SalesFormat::SalesFormat(const std::string& locale) {
  auto made = std::make_shared<Formatters>();
  made->locale = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
  const number::LocalizedNumberFormatter base = number::NumberFormatter::withLocale(made->locale);
  UErrorCode status = U_ZERO_ERROR;
  const icu::CurrencyUnit dollars(u"USD", status);
  made->integer = base.precision(number::Precision::integer());
  made->usd = base.unit(dollars);
  made->usdWhole = base.unit(dollars).precision(number::Precision::integer());
  made->oneFraction = base.precision(number::Precision::fixedFraction(1));
  made->percent = base.unit(icu::NoUnit::percent())
                      .precision(number::Precision::integer())
                      .sign(UNUM_SIGN_ALWAYS);
  made->date.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, made->locale));
  if (made->date) made->date->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  made->monthDay.reset(icu::DateFormat::createInstanceForSkeleton(u"MMMd", made->locale, status));
  if (made->monthDay) made->monthDay->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  UErrorCode collatorStatus = U_ZERO_ERROR;
  made->collator.reset(icu::Collator::createInstance(made->locale, collatorStatus));
  if (U_FAILURE(collatorStatus)) made->collator.reset();
  formatters_ = std::move(made);
}

QString SalesFormat::integer(double value) const { return formatted(formatters_->integer, value); }
QString SalesFormat::usd(double value) const { return formatted(formatters_->usd, value); }
QString SalesFormat::usdWhole(double value) const { return formatted(formatters_->usdWhole, value); }
QString SalesFormat::oneFraction(double value) const { return formatted(formatters_->oneFraction, value); }

QString SalesFormat::signedPercent(double fraction) const {
  return formatted(formatters_->percent, fraction * 100);
}

namespace {

QString dayText(const icu::DateFormat* format, const QDate& day) {
  if (format == nullptr || !day.isValid()) return {};
  const QDateTime midnight(day, QTime(0, 0), Qt::UTC);
  icu::UnicodeString text;
  // DateFormat::format is const but not documented as thread-safe: format on a copy.
  std::unique_ptr<icu::DateFormat> copy(format->clone());
  copy->format(static_cast<UDate>(midnight.toMSecsSinceEpoch()), text);
  return fromICU(text);
}

}  // namespace

QString SalesFormat::date(const QDate& day) const { return dayText(formatters_->date.get(), day); }
QString SalesFormat::monthDay(const QDate& day) const { return dayText(formatters_->monthDay.get(), day); }

QString SalesFormat::regionName(std::string_view code) const {
  if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
      !std::isalpha(static_cast<unsigned char>(code[1]))) {
    return {};
  }
  const std::string region{static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                           static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])))};
  icu::UnicodeString name;
  icu::Locale("", region.c_str()).getDisplayCountry(formatters_->locale, name);
  const QString text = fromICU(name);
  // ICU echoes a region it has no name for.
  if (text.isEmpty() || text == QString::fromStdString(region)) return {};
  return text;
}

QByteArray SalesFormat::collationKey(const QString& text) const {
  const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
  if (!formatters_->collator) return text.toUtf8();
  QByteArray key(64, Qt::Uninitialized);
  int32_t length = formatters_->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                                                     static_cast<int32_t>(key.size()));
  if (length > key.size()) {
    key.resize(length);
    length = formatters_->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  key.resize(length);
  return key;
}

}  // namespace cvn::app
