// The desktop's sales and pricing texts when ICU runs out of memory: what they show when ICU fails
// (an empty text, the code or value as given), never another text, and no formatter that met a
// failed allocation is kept. They are not set up at the program's start, and ICU's first-time
// set-up of its formatters can crash when an allocation fails: each run has a process of its own.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include <QDate>
#include <QString>

#include "app/pricing/ppp_plan_rules.h"
#include "app/sales/sales_format_rules.h"
#include "testing/icu_failing_allocations.h"

namespace cvn::app {
namespace {

// A text's answer, with what it shows when ICU fails taken as running out of memory.
std::string unless(const QString& failed, const QString& answer) {
  if (answer == failed) throw std::bad_alloc();
  return answer.toStdString();
}

// Made before any allocation fails, and used by the runs that do: a formatter that met a failed
// allocation must not stay in it.
const SalesFormat& german() {
  static const SalesFormat format("de_DE");
  return format;
}

struct Case {
  const char* name;
  std::function<std::string()> run;
};

const Case kCases[] = {
    {"usd", [] { return unless("", german().usd(1234567.5)); }},
    {"signedPercent", [] { return unless("", german().signedPercent(-0.123)); }},
    {"date", [] { return unless("", german().date(QDate(2025, 6, 3))); }},
    {"regionName", [] { return unless("", german().regionName("jp")); }},
    {"collationKey",
     [] {
       const QString text = QString("\u00C4rger \u00FCber Stra\u00DFen, ").repeated(40);
       return unless(QString::fromLatin1(text.toUtf8().toHex()), QString::fromLatin1(german().collationKey(text).toHex()));
     }},
    {"a new format's integer", [] { return unless("", SalesFormat("fr_FR").integer(1234567)); }},
    {"territoryLabel", [] { return unless("DEU", territoryLabel("DEU", "fr")); }},
    {"usdText", [] { return unless(QString::number(4.99, 'f', 2), usdText(4.99, "de_DE")); }},
    {"fxDateText",
     [] {
       const std::string updated = "Tue, 03 Jun 2025 00:00:00 +0000";
       return unless(QString::fromStdString(updated), fxDateText(updated, "en_US"));
     }},
};

TEST(DesktopFormatMemoryTest, AFailedAllocationShowsTheFailureTextAndKeepsNothing) {
  cvn::testing::replaceICUAllocator();
  for (const Case& each : kCases) {
    SCOPED_TRACE(each.name);
    cvn::testing::expectFailedAllocationsThrownNeverAnotherAnswerInChildren(each.run);
  }
}

}  // namespace
}  // namespace cvn::app
