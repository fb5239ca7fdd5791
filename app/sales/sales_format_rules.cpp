/*
 * Builds one set of ICU formatters per locale and turns numbers, days, region codes and sort keys
 * into Qt values with it. The set lives in a Maker that copies of a SalesFormat share, guarded by
 * its mutex. The public methods go through withFormatters, which gets the set from formatters(),
 * runs the given step on it without holding the mutex, and drops the set when an ICU allocation
 * failed meanwhile. A failure therefore costs one text, and the following call starts with a new
 * set.
 */
#include "app/sales/sales_format_rules.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/platform/icu_failures.h"

namespace cvn::app {

namespace number = icu::number;

// Filled in by formatters() and const from then on. A pointer that ICU left null is allowed:
// without date or monthDay the text is empty, without collator the sort key is the plain UTF-8
// text.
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

// ICU calls do nothing once the status holds a failure, so the one check at the end covers both
// formatDouble and toString.
QString formatted(const number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
  return U_SUCCESS(status) ? fromICU(text) : QString();
}

QString dayText(const icu::DateFormat* format, const QDate& day) {
  if (format == nullptr || !day.isValid()) return {};
  // UTC midnight pairs with the UTC zone set on the formatters; written in a zone west of UTC,
  // June 3 would come out as June 2.
  const QDateTime midnight(day, QTime(0, 0), Qt::UTC);
  icu::UnicodeString text;
  // DateFormat::format is const but not documented as thread-safe: format on a copy.
  std::unique_ptr<icu::DateFormat> copy(format->clone());
  if (copy == nullptr) return {};
  copy->format(static_cast<UDate>(midnight.toMSecsSinceEpoch()), text);
  return fromICU(text);
}

}  // namespace

// The formatters of the locale, made on first need and kept; when one of ICU's allocations fails
// while they are made or used, they are let go (ICU may keep in them what it made then), and the
// next call makes them again.
struct SalesFormat::Maker {
  std::string locale;
  std::mutex mutex;
  // Guarded by mutex. Callers hold their own reference, so a reset here never frees a set that
  // another thread is still using.
  std::shared_ptr<const Formatters> made;
};

// Makes the formatters right away; the result can be ignored because a later call tries again when
// none were kept.
SalesFormat::SalesFormat(const std::string& locale) : maker_(std::make_shared<Maker>()) {
  maker_->locale = locale;
  (void)formatters();
}

// Holds the mutex during the whole build, so threads arriving together wait for one set instead of
// each making their own.
std::shared_ptr<const SalesFormat::Formatters> SalesFormat::formatters() const {
  std::lock_guard lock(maker_->mutex);
  if (maker_->made) return maker_->made;
  const platform::ICUAllocations allocations;
  auto made = std::make_shared<Formatters>();
  const std::string& locale = maker_->locale;
  made->locale = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
  // Each setting returns a new formatter and leaves base as it was, so the variants below do not
  // affect one another.
  const number::LocalizedNumberFormatter base = number::NumberFormatter::withLocale(made->locale);
  UErrorCode status = U_ZERO_ERROR;
  const icu::CurrencyUnit dollars(u"USD", status);
  made->integer = base.precision(number::Precision::integer());
  made->usd = base.unit(dollars);
  made->usdWhole = base.unit(dollars).precision(number::Precision::integer());
  made->oneFraction = base.precision(number::Precision::fixedFraction(1));
  // This unit only adds the percent sign and does not scale, which is why signedPercent multiplies
  // by 100: 0.123 becomes 12.3 and then "+12%".
  made->percent = base.unit(icu::NoUnit::percent())
                      .precision(number::Precision::integer())
                      .sign(UNUM_SIGN_ALWAYS);
  made->date.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, made->locale));
  if (made->date) made->date->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  made->monthDay.reset(icu::DateFormat::createInstanceForSkeleton(u"MMMd", made->locale, status));
  if (made->monthDay) made->monthDay->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  // A status of its own: a failure left in the one above would keep the collator from being made.
  UErrorCode collatorStatus = U_ZERO_ERROR;
  made->collator.reset(icu::Collator::createInstance(made->locale, collatorStatus));
  if (U_FAILURE(collatorStatus)) made->collator.reset();
  // Returns before the set is stored, so a set made while memory was short is never kept.
  if (allocations.failed()) return nullptr;
  maker_->made = std::move(made);
  return maker_->made;
}

template <class T, class Use>
T SalesFormat::withFormatters(T failed, Use use) const {
  // This reference keeps the set alive during use. formatters() has released the mutex by now, so
  // it can be locked again below.
  const std::shared_ptr<const Formatters> made = formatters();
  if (!made) return failed;
  const platform::ICUAllocations allocations;
  T result = use(*made);
  if (!allocations.failed()) return result;
  std::lock_guard lock(maker_->mutex);
  // Another thread may already have dropped this set and made a new one; the comparison leaves
  // that newer set in place.
  if (maker_->made == made) maker_->made.reset();
  return failed;
}

QString SalesFormat::integer(double value) const {
  return withFormatters(QString(), [&](const Formatters& made) { return formatted(made.integer, value); });
}
QString SalesFormat::usd(double value) const {
  return withFormatters(QString(), [&](const Formatters& made) { return formatted(made.usd, value); });
}
QString SalesFormat::usdWhole(double value) const {
  return withFormatters(QString(), [&](const Formatters& made) { return formatted(made.usdWhole, value); });
}
QString SalesFormat::oneFraction(double value) const {
  return withFormatters(QString(), [&](const Formatters& made) { return formatted(made.oneFraction, value); });
}

QString SalesFormat::signedPercent(double fraction) const {
  return withFormatters(QString(), [&](const Formatters& made) { return formatted(made.percent, fraction * 100); });
}

QString SalesFormat::date(const QDate& day) const {
  return withFormatters(QString(), [&](const Formatters& made) { return dayText(made.date.get(), day); });
}
QString SalesFormat::monthDay(const QDate& day) const {
  return withFormatters(QString(), [&](const Formatters& made) { return dayText(made.monthDay.get(), day); });
}

QString SalesFormat::regionName(std::string_view code) const {
  // Refuses codes such as "D" before ICU is asked. The casts matter because isalpha is undefined
  // for negative char values.
  if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
      !std::isalpha(static_cast<unsigned char>(code[1]))) {
    return {};
  }
  // In upper case "de" finds the same name as "DE", and the comparison with ICU's echo below can
  // match.
  const std::string region{static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                           static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])))};
  return withFormatters(QString(), [&](const Formatters& made) {
    icu::UnicodeString name;
    icu::Locale("", region.c_str()).getDisplayCountry(made.locale, name);
    const QString text = fromICU(name);
    // ICU echoes a region it has no name for.
    if (text.isEmpty() || text == QString::fromStdString(region)) return QString();
    return text;
  });
}

QByteArray SalesFormat::collationKey(const QString& text) const {
  return withFormatters(text.toUtf8(), [&](const Formatters& made) {
    if (!made.collator) return text.toUtf8();
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    // 64 bytes is a first guess. getSortKey returns the length it needs even when the buffer is
    // too small, so a key of 90 bytes takes a second call with 90, and a shorter one is cut to
    // size at the end.
    QByteArray key(64, Qt::Uninitialized);
    int32_t length =
        made.collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length > key.size()) {
      key.resize(length);
      length = made.collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(length);
    return key;
  });
}

}  // namespace cvn::app
