/*
 * Drives a real, shown LocaleEditor with key events and clicks, and checks both what it displays
 * and what reaches the draft. The fixture plays the part of the screen: it holds the draft, hands
 * the editor a binding to it, and counts writes and review calls. A test changes the draft either
 * through the widgets, which write it at once, or directly, in which case it must call refresh()
 * before looking at the editor.
 */
#include "app/listing/locale_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/widgets/semantic_colors.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {

// One editor over a draft the test holds, as the screen holds it.
struct EditorFixture {
  // The draft is filled before the editor is made, because the editor's constructor already reads
  // it. The callbacks capture this, so a fixture must stay where it was built and not be copied or
  // moved.
  explicit EditorFixture(localization::MetadataReport r, bool editable = true) : report(std::move(r)) {
    draft = listingFieldValues(report);
    editor = std::make_unique<LocaleEditor>(
        report,
        LocaleEditor::DraftBinding{[this] { return draft; },
                                   [this](ListingFields fields) {
                                     draft = std::move(fields);
                                     ++writes;
                                   }},
        editable, [this] { ++reviews; });
    editor->resize(700, 900);
    editor->show();
    editor->activateWindow();  // shortcuts reach the active window only
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  }

  // These lookups dereference the result unchecked, so a wrong key or widget type crashes the test
  // instead of failing an expectation. Tests that expect a missing widget call findChild
  // themselves.
  QLineEdit& line(const char* key) const { return *editor->findChild<QLineEdit*>(QString("field-") + key); }
  QPlainTextEdit& text(const char* key) const { return *editor->findChild<QPlainTextEdit*>(QString("field-") + key); }
  QLabel& counter(const char* key) const { return *editor->findChild<QLabel*>(QString("counter-") + key); }
  QPushButton& button(const char* name) const { return *editor->findChild<QPushButton*>(name); }
  bool isRed(const char* key) const {
    QLabel& label = counter(key);
    // The expected red is resolved against the parent's palette, since the label's own palette has
    // already been changed by the colouring.
    return label.palette().color(QPalette::WindowText) ==
           semanticColor(SemanticColor::red, label.parentWidget()->palette());
  }

  localization::MetadataReport report;
  ListingFields draft;
  int writes = 0;
  int reviews = 0;
  // Declared last so that it is destroyed first, while the draft and the counters its callbacks
  // use still exist.
  std::unique_ptr<LocaleEditor> editor;
};

// Only the name and the subtitle have text. The other fields are left unset to cover missing
// values, and the accented letter makes the byte count (8) differ from the scalar count (7).
localization::MetadataReport editableReport() {
  localization::MetadataReport r;
  r.locale = "fr-FR";
  r.version = "2.5";
  r.state = "PREPARE_FOR_SUBMISSION";
  r.name = "Lanternfish";
  r.subtitle = "Lumi\xC3\xA8re";  // "Lumière"
  return r;
}

TEST(LocaleEditor, EveryKeystrokeWritesTheDraftAndTheCounterFollowsToRedAtLimitPlusOne) {
  EditorFixture f(editableReport());
  EXPECT_EQ(f.counter("subtitle").text(), "7/30");
  EXPECT_EQ(f.counter("keywords").text(), "0/100");  // a field the report lacks
  EXPECT_FALSE(f.button("revertButton").isEnabled());
  EXPECT_FALSE(f.button("reviewButton").isEnabled());

  // clear() does not emit textEdited, so the draft keeps the old subtitle until the first key is
  // typed, which then writes "a".
  f.line("subtitle").clear();
  QTest::keyClicks(&f.line("subtitle"), QString(30, 'a'));
  EXPECT_EQ(f.draft.at("subtitle"), std::string(30, 'a'));
  EXPECT_EQ(f.counter("subtitle").text(), "30/30");
  EXPECT_EQ(f.counter("subtitle").accessibleName(), "30 of 30 characters");
  EXPECT_FALSE(f.isRed("subtitle"));
  // A text exactly at the limit is allowed, and it differs from the report, so it can be reviewed.
  EXPECT_TRUE(f.button("reviewButton").isEnabled());

  QTest::keyClicks(&f.line("subtitle"), "b");
  EXPECT_EQ(f.counter("subtitle").text(), "31/30");
  EXPECT_TRUE(f.isRed("subtitle"));
  EXPECT_FALSE(f.button("reviewButton").isEnabled());
  // Being over the limit blocks the review only; the edit can still be undone.
  EXPECT_TRUE(f.button("revertButton").isEnabled());

  // Ctrl+S does nothing while a field is over its limit.
  f.line("subtitle").setFocus();
  // The key goes to the window, not to the line edit, so that it passes through shortcut handling
  // as a real key press does.
  QTest::keyClick(f.editor->windowHandle(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(f.reviews, 0);
  QTest::keyClick(&f.line("subtitle"), Qt::Key_Backspace);
  QTest::keyClick(f.editor->windowHandle(), Qt::Key_S, Qt::ControlModifier);
  // Backspace brings the subtitle back to 30 characters, so of the two key presses only the second
  // counts.
  EXPECT_EQ(f.reviews, 1);

  // A description over its limit, off screen, blocks the review too.
  f.text("description").setPlainText(QString(4001, 'x'));
  // Setting the text from code counts as an edit here, because textChanged fires and no refresh()
  // is running. The x's are one byte each, so the byte size equals the 4001 characters.
  EXPECT_EQ(f.draft.at("description").size(), 4001u);
  EXPECT_FALSE(f.button("reviewButton").isEnabled());
}

TEST(LocaleEditor, RevertRestoresTheReportAndTypingBackToTheTextLeavesNothingToRevert) {
  EditorFixture f(editableReport());
  QTest::keyClicks(&f.line("keywords"), "x");
  EXPECT_TRUE(f.button("revertButton").isEnabled());
  QTest::keyClick(&f.line("keywords"), Qt::Key_Backspace);
  // The report has no keywords, and the draft now holds an empty text for them. The two must
  // compare as unchanged.
  EXPECT_FALSE(f.button("revertButton").isEnabled());
  EXPECT_FALSE(f.button("reviewButton").isEnabled());

  QTest::keyClicks(&f.line("name"), " Pro");
  f.button("revertButton").click();
  // Compares the whole dictionary, so a revert that restored only the edited field's neighbours,
  // or left an extra entry, would fail.
  EXPECT_EQ(f.draft, listingFieldValues(f.report));
  EXPECT_EQ(f.line("name").text(), "Lanternfish");
  EXPECT_FALSE(f.button("revertButton").isEnabled());
}

TEST(LocaleEditor, RefreshReplacesOnlyTheFieldsThatDifferSoTheCursorStays) {
  EditorFixture f(editableReport());
  f.line("name").setCursorPosition(4);
  const int writes = f.writes;
  // Changes the draft behind the editor's back, as a change from elsewhere on the screen would.
  f.draft["subtitle"] = "Nuit";
  f.editor->refresh();
  EXPECT_EQ(f.line("subtitle").text(), "Nuit");
  // A setText() on the name would have moved the cursor to the end, position 11.
  EXPECT_EQ(f.line("name").cursorPosition(), 4);
  EXPECT_EQ(f.writes, writes);  // showing the draft writes nothing back
  EXPECT_EQ(f.counter("subtitle").text(), "4/30");
}

TEST(LocaleEditor, AReadOnlyVersionShowsTheLockLineDisablesFieldsAndStillReverts) {
  localization::MetadataReport r = editableReport();
  r.state = "READY_FOR_SALE";
  // With no version the lock line shows "?", and the empty address below must count as no address.
  r.version.reset();
  r.supportURL = "";
  EditorFixture f(r, false);
  auto* lock = f.editor->findChild<QWidget*>("lockLine");
  ASSERT_NE(lock, nullptr);
  // The lock line holds an icon label as well as the text label, so the texts are gathered and
  // searched.
  QStringList texts;
  for (auto* label : lock->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Version ? is Ready For Sale. Create a new version on the Release tab to edit its text."));
  EXPECT_FALSE(f.line("name").isEnabled());
  EXPECT_FALSE(f.text("whatsNew").isEnabled());
  EXPECT_EQ(f.editor->findChild<QLabel*>("supportURL"), nullptr);

  // Edits made while it was editable stay revertible, never reviewable.
  f.draft["name"] = "Lanternfish 2";
  f.editor->refresh();
  EXPECT_TRUE(f.button("revertButton").isEnabled());
  EXPECT_FALSE(f.button("reviewButton").isEnabled());
  f.button("revertButton").click();
  // The click went through although the fields are disabled, because the footer lies outside the
  // disabled form.
  EXPECT_EQ(f.draft.at("name"), "Lanternfish");
}

TEST(LocaleEditor, TheSupportAddressRowShowsOnlyWithAnAddress) {
  localization::MetadataReport r = editableReport();
  // The markup in the address must appear literally, which the plain text format ensures.
  r.supportURL = "https://example.com/<b>help</b>";
  EditorFixture f(r);
  auto* url = f.editor->findChild<QLabel*>("supportURL");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->textFormat(), Qt::PlainText);
  EXPECT_EQ(url->text(), "https://example.com/<b>help</b>");
  EXPECT_EQ(f.editor->findChild<QWidget*>("lockLine"), nullptr);
}

}  // namespace
}  // namespace cvn::app
