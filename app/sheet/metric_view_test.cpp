/*
 * Checks that markup in the caption, figure and help of a card stays literal text, and that
 * caption and figure are joined into one accessible name.
 */
#include "app/sheet/metric_view.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

QLabel* label(const QWidget& parent, const char* name) { return parent.findChild<QLabel*>(QLatin1String(name)); }

TEST(MetricView, ShowsCaptionAndHelpCharacterForCharacter) {
  MetricView card("Items <i>", "1,234", "Help & <b>more</b>");
  EXPECT_EQ(label(card, "metricLabel")->text(), QString("Items <i>"));
  EXPECT_EQ(label(card, "metricLabel")->textFormat(), Qt::PlainText);
  EXPECT_EQ(label(card, "metricValue")->text(), QString("1,234"));
  // The tooltip holds rich text, so literal characters appear escaped in it: & becomes &amp; and
  // <b> becomes &lt;b&gt;.
  EXPECT_TRUE(card.toolTip().contains("Help &amp; &lt;b&gt;more&lt;/b&gt;")) << card.toolTip().toStdString();
  EXPECT_EQ(card.accessibleName(), QString("Items <i>: 1,234"));
  EXPECT_TRUE(MetricView("a", "b", "").toolTip().isEmpty());
}

}  // namespace
}  // namespace cvn::app
