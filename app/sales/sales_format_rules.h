#pragma once
// SalesFormat: how the sales section writes numbers, money and days for the user, through ICU in
// one locale (the user's unless a test names one): grouped whole numbers, US dollars with or
// without cents, one-fraction decimals, signed whole percentages and the abbreviated date. No
// printf anywhere: Qt sets the C locale, after which printf-style code writes "4,99". Also the
// region names of the report's two-letter country codes. Copies share their formatters;
// thread-safe; nothing here throws (an ICU failure gives an empty text).

#include <memory>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QDate>
#include <QString>

namespace cvn::app {

class SalesFormat {
 public:
  // `locale` is an ICU locale id ("en_US", "de"); empty means the user's.
  explicit SalesFormat(const std::string& locale = {});

  // 1234 → "1,234" (rounded to a whole number).
  QString integer(double value) const;
  // 1234.5 → "$1,234.50", with the currency's usual fraction digits.
  QString usd(double value) const;
  // 1234.5 → "$1,235": the value axis' labels.
  QString usdWhole(double value) const;
  // 12.34 → "12.3".
  QString oneFraction(double value) const;
  // A change given as a fraction (0.123) as a whole percentage with its sign always shown:
  // "+12%", "+0%", "-5%".
  QString signedPercent(double fraction) const;
  // The calendar day in the locale's abbreviated style: "Jun 3, 2025".
  QString date(const QDate& day) const;
  // The month and day alone, as a date axis labels them: "Jun 3".
  QString monthDay(const QDate& day) const;
  // The locale's name of a region code ("DE" → "Germany"), or an empty text when it has none.
  QString regionName(std::string_view code) const;
  // A key that orders texts as the locale's collation does, when compared byte by byte.
  QByteArray collationKey(const QString& text) const;

 private:
  struct Formatters;
  struct Maker;
  // The formatters, made when none are kept; null when they cannot be made.
  std::shared_ptr<const Formatters> formatters() const;
  // What `use` gives with the formatters, or `failed` when they cannot be made or one of ICU's
  // allocations failed meanwhile.
  template <class T, class Use>
  T withFormatters(T failed, Use use) const;
  std::shared_ptr<Maker> maker_;
};

}  // namespace cvn::app
