/*
 * Drives real reply sheets through typing, clicks and keys and compares the counter, the button
 * state and the text handed back. SheetFixture opens a sheet for a given row and collects each
 * confirmed text, so both the content and the number of callbacks can be checked. The tests cover
 * editing an existing reply, writing a new one, passing unusual characters through and cancelling.
 */
#include "app/reviews/reply_sheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/widgets/semantic_colors.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {

// A row with a reply, which gives the "Edit Reply" title and a prefilled editor; a test that needs
// an unanswered review resets response.
reviews::ReviewRow answeredRow() {
  reviews::ReviewRow row;
  row.id = "r1";
  row.title = "Sync stopped working";
  row.body = "Since the last update my entries no longer show up on my iPad.";
  row.nickname = "jmorales_writes";
  row.response = reviews::ReviewRow::Response{"p1", "PUBLISHED", "Sorry about that! Please update.", ""};
  return row;
}

struct SheetFixture {
  explicit SheetFixture(const reviews::ReviewRow& row) {
    sheet = new ReplySheet(row, [this](const QString& text) { confirmed.push_back(text); });
    sheet->open();
  }
  // The sheet may have deleted itself by now; the QPointer is then null and deleting it does
  // nothing. Otherwise this removes a sheet that the test left open.
  ~SheetFixture() { delete sheet; }
  QPlainTextEdit& editor() const { return *sheet->findChild<QPlainTextEdit*>("replyText"); }
  QPushButton& plan() const { return *sheet->findChild<QPushButton*>("planButton"); }
  QLabel& counter() const { return *sheet->findChild<QLabel*>("replyCounter"); }

  QPointer<ReplySheet> sheet;
  std::vector<QString> confirmed;
};

TEST(ReplySheetTest, EditingStartsFromTheReplyAndCountsAsTyped) {
  SheetFixture fixture(answeredRow());
  ReplySheet& sheet = *fixture.sheet;
  EXPECT_EQ(sheet.findChild<QLabel*>("replyTitle")->text(), "Edit Reply");
  EXPECT_EQ(fixture.editor().toPlainText(), "Sorry about that! Please update.");
  EXPECT_EQ(fixture.editor().accessibleName(), "Reply text");
  EXPECT_EQ(sheet.width(), 520);
  EXPECT_TRUE(fixture.plan().isEnabled());
  EXPECT_TRUE(fixture.plan().isDefault());
  testing::saveScreenshot(sheet, "reviews-reply-sheet");

  // One character over the limit, the smallest text that must turn the counter red and disable the
  // button.
  fixture.editor().setPlainText(QString(5971, QLatin1Char('a')));
  EXPECT_EQ(fixture.counter().text(), "5971/5970");
  EXPECT_FALSE(fixture.plan().isEnabled());
  EXPECT_EQ(fixture.counter().palette().color(QPalette::WindowText),
            semanticColor(SemanticColor::red, fixture.counter().palette()));
  // Blank text is still counted, as three characters including the line break, yet it cannot be
  // planned.
  fixture.editor().setPlainText(" \n ");
  EXPECT_EQ(fixture.counter().text(), "3/5970");
  EXPECT_FALSE(fixture.plan().isEnabled());
}

TEST(ReplySheetTest, ReturnInTheEditorIsALineBreakAndPlanReplyPassesTheTextUntrimmedOnce) {
  reviews::ReviewRow row = answeredRow();
  row.response.reset();
  SheetFixture fixture(row);
  EXPECT_EQ(fixture.sheet->findChild<QLabel*>("replyTitle")->text(), "Reply");
  EXPECT_TRUE(fixture.editor().toPlainText().isEmpty());
  EXPECT_FALSE(fixture.plan().isEnabled());

  fixture.editor().setFocus();
  QTest::keyClicks(&fixture.editor(), "Thanks ");
  // The plan button is the dialog's default, so this checks that the editor keeps Return for
  // itself and nothing is confirmed.
  QTest::keyClick(&fixture.editor(), Qt::Key_Return);
  EXPECT_TRUE(fixture.confirmed.empty());
  EXPECT_EQ(fixture.editor().toPlainText(), "Thanks \n");
  fixture.plan().click();
  // The first click only schedules the deletion, so the button still exists here; the cleared
  // callback makes this click do nothing.
  fixture.plan().click();
  EXPECT_EQ(fixture.confirmed, std::vector<QString>{"Thanks \n"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.sheet.isNull(); }));  // closed and deleted
}

TEST(ReplySheetTest, PlanReplyPassesEveryCharacterAsTyped) {
  // A no-break space before "!" (French), a line separator and a second paragraph.
  const QString typed = QString::fromUtf8("Merci\u00A0!\u2028Line two\nÀ bientôt");
  SheetFixture fixture(answeredRow());
  fixture.editor().setPlainText(typed);
  // size() counts UTF-16 units and the sheet counts Unicode scalars. They agree here because each
  // character fits in one unit, giving 26/5970.
  EXPECT_EQ(fixture.counter().text(), QString("%1/5970").arg(typed.size()));
  fixture.plan().click();
  EXPECT_EQ(fixture.confirmed, std::vector<QString>{typed});
}

TEST(ReplySheetTest, EscapeCancelsWithoutConfirming) {
  SheetFixture fixture(answeredRow());
  fixture.editor().setPlainText("Changed my mind");
  // Sent to the sheet with an edited draft in the editor, so the draft must be dropped without a
  // callback.
  QTest::keyClick(fixture.sheet, Qt::Key_Escape);
  EXPECT_TRUE(fixture.confirmed.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.sheet.isNull(); }));
}

}  // namespace
}  // namespace cvn::app
