/*
 * Checks the version sheet at two levels: canPlan() alone against a table of texts, then whole
 * sheets driven by typing, clicks and keys. The Sheet helper opens a real dialog and records each
 * callback value, so a test can compare what was handed back and how often. Its guarded pointer
 * turns null once the dialog is deleted, which the tests wait for.
 */
#include "app/release/version_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"

namespace cvn::app {
namespace {

TEST(VersionSheet, CanPlanTrimsSpacesAndTabsAndAcceptsTwoOrThreeNumbers) {
  const auto rename = VersionPrompt::rename("2.0");
  const auto create = VersionPrompt::create();
  const struct {
    const char* text;
    bool rename;
    bool create;
  } cases[] = {
      {" 1.2 ", true, true},  {"\t1.2.0\t", true, true}, {"1.2.0", true, true},  {"10.20.30", true, true},
      {"", false, true},      {"  \t ", false, true},    {"1", false, false},    {"1.2.3.4", false, false},
      {"a1.2", false, false}, {"1.2.", false, false},    {"1..2", false, false}, {"1.2\n", false, false},
      {"1.x", false, false},  {"\n", false, false},
  };
  // The two expected columns differ only for blank texts, "" and "  \t ", which create accepts and
  // rename refuses. "1.2\n" fails in both because the line break survives trimming.
  for (const auto& c : cases) {
    EXPECT_EQ(VersionSheet::canPlan(rename, c.text), c.rename) << "rename '" << c.text << "'";
    EXPECT_EQ(VersionSheet::canPlan(create, c.text), c.create) << "create '" << c.text << "'";
  }
}

// The callback captures this, so a Sheet must stay where it was built. confirmed is declared
// before sheet and is therefore constructed before the dialog that writes to it.
struct Sheet {
  explicit Sheet(VersionPrompt prompt)
      : sheet(new VersionSheet(std::move(prompt), [this](std::optional<std::string> text) { confirmed.push_back(text); })) {
    sheet->open();
  }
  QLineEdit& field() { return *sheet->findChild<QLineEdit*>("versionField"); }
  QPushButton& plan() { return *sheet->findChild<QPushButton*>("planButton"); }

  std::vector<std::optional<std::string>> confirmed;
  QPointer<VersionSheet> sheet;
};

TEST(VersionSheet, RenameStartsWithTheCurrentStringAndHandsBackTheTrimmedText) {
  Sheet renaming(VersionPrompt::rename("2.0"));
  EXPECT_EQ(renaming.field().text(), "2.0");
  EXPECT_TRUE(renaming.plan().isEnabled());
  renaming.field().setText(" 2.1\t");
  // Return in the line edit presses the dialog's default button, so this takes the same path as a
  // click on Plan.
  QTest::keyClick(&renaming.field(), Qt::Key_Return);
  EXPECT_THAT(renaming.confirmed, ::testing::ElementsAre(std::optional<std::string>("2.1")));
  // Deletion is deferred to the event loop, so the test has to let events run before the pointer
  // clears.
  EXPECT_TRUE(QTest::qWaitFor([&] { return renaming.sheet.isNull(); }));  // closed and deleted
}

TEST(VersionSheet, EmptyCreateHandsBackNoneWhileAnEmptyRenameCannotPlan) {
  Sheet creating(VersionPrompt::create());
  EXPECT_EQ(creating.field().text(), "");
  testing::saveScreenshot(*creating.sheet, "version-sheet-create");
  creating.plan().click();
  creating.plan().click();  // a second press finds the sheet closing
  // Exactly one entry proves that the second click called nothing; nullopt is how a blank create
  // arrives.
  EXPECT_THAT(creating.confirmed, ::testing::ElementsAre(std::nullopt));

  Sheet renaming(VersionPrompt::rename("2.0"));
  renaming.field().clear();
  EXPECT_FALSE(renaming.plan().isEnabled());
  QTest::keyClick(&renaming.field(), Qt::Key_Return);  // Return presses no other button
  EXPECT_TRUE(renaming.sheet->isVisible());
  QTest::keyClick(&renaming.field(), Qt::Key_Escape);
  // Covers both keys: neither the refused Return nor the cancelling Escape may call back.
  EXPECT_TRUE(renaming.confirmed.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return renaming.sheet.isNull(); }));
}

}  // namespace
}  // namespace cvn::app
