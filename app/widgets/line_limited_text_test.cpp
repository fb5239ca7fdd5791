/*
 * Checks the height, selection and copying of the text widget. Heights are compared with multiples
 * of one line's height measured at run time, so the expectations hold whatever font is in use. The
 * copying test sends key and mouse events as a user would and reads the clipboard, which needs a
 * running QApplication.
 */
#include "app/widgets/line_limited_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

TEST(LineLimitedText, HeightFollowsTheLinesShownAndTheLimit) {
  LineLimitedText one("one line");
  const int lineHeight = one.heightForWidth(400);
  ASSERT_GT(lineHeight, 0);

  LineLimitedText lines("1\n2\n3\n4\n5\n6\n7\n");  // a trailing line feed opens an 8th line
  EXPECT_EQ(lines.heightForWidth(400), lineHeight * 8);
  lines.setLineLimit(6);
  EXPECT_EQ(lines.heightForWidth(400), lineHeight * 6);
  lines.setLineLimit(0);
  EXPECT_EQ(lines.heightForWidth(400), lineHeight * 8);

  // 2,000 characters wrap into far more than four lines at a width of 200, so the limit alone
  // decides the height.
  LineLimitedText wrapped(QString("word ").repeated(400));
  wrapped.setLineLimit(4);
  EXPECT_EQ(wrapped.heightForWidth(200), lineHeight * 4) << "wraps and stops at the limit";
  wrapped.setLineLimit(0);
  EXPECT_GT(wrapped.heightForWidth(200), wrapped.heightForWidth(800)) << "narrower is taller";
}

TEST(LineLimitedText, DragSelectsAndCopyTakesTheSelectionElseEverything) {
  LineLimitedText text("<b>not bold</b> and more");
  text.resize(600, text.heightForWidth(600));
  text.show();
  QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("<b>not bold</b> and more"));

  const int y = text.height() / 2;
  QTest::mousePress(&text, Qt::LeftButton, {}, QPoint(0, y));
  // A move changes no button, so the first button is NoButton and the second names the one held
  // during the drag. The x lies just after the sixth character, where the selection must end.
  QMouseEvent move(QEvent::MouseMove, QPointF(text.fontMetrics().horizontalAdvance("<b>not"), y), QPointF(),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&text, &move);
  EXPECT_EQ(text.selectedText(), QString("<b>not"));
  QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("<b>not"));
}

}  // namespace
}  // namespace cvn::app
