/*
 * Checks LocalePickerSheet through its named child widgets, as a user would drive it.
 * PickerFixture opens a real sheet and records each confirmation as one entry, so a test can tell
 * no report from one report and read the order of the codes. The cases cover confirming, the
 * select button's toggle, dismissal and an empty list of choices.
 */
#include "app/listing/locale_picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/widgets/empty_state_view.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using ::testing::ElementsAre;

// The confirm callback captures this, so the fixture must stay where it was built for as long as
// the sheet can report.
struct PickerFixture {
  explicit PickerFixture(std::vector<std::string> choices) {
    sheet = new LocalePickerSheet(
        {"Add Languages", "Each new locale is translated from en-US.", "Translate", std::move(choices),
         [](const QString& name) { return "Add " + name + " and translate the listing into it."; }},
        [this](const std::vector<std::string>& codes) { confirmed.push_back(codes); });
    sheet->open();
  }
  // The sheet deletes itself once closed. The QPointer is null by then, so this delete does
  // nothing; otherwise it destroys a sheet still open.
  ~PickerFixture() { delete sheet; }

  QListWidget* list() const { return sheet->findChild<QListWidget*>("localeList"); }
  QPushButton& button(const char* name) const { return *sheet->findChild<QPushButton*>(name); }
  void tick(int row) const { list()->item(row)->setCheckState(Qt::Checked); }

  QPointer<LocalePickerSheet> sheet;
  std::vector<std::vector<std::string>> confirmed;
};

TEST(LocalePickerSheet, HandsTheTickedCodesBackOnceInChoicesOrder) {
  PickerFixture f({"de-DE", "fr-FR", "xx-YY"});
  ASSERT_NE(f.list(), nullptr);
  EXPECT_EQ(f.list()->item(1)->text(), "French (France) (fr-FR)");
  EXPECT_EQ(f.list()->item(2)->text(), "xx-YY (xx-YY)");  // no name: the code twice
  EXPECT_TRUE(f.list()->item(1)->toolTip().contains("Add French (France) and translate the listing into it."));
  EXPECT_FALSE(f.button("planButton").isEnabled());
  EXPECT_EQ(f.button("planButton").text(), "Translate");

  // Ticked last row first, so an answer in ticking order would be xx-YY, de-DE and fail the check
  // below.
  f.tick(2);
  f.tick(0);
  EXPECT_THAT(f.sheet->chosen(), ElementsAre("de-DE", "xx-YY"));
  ASSERT_TRUE(f.button("planButton").isEnabled());
  f.button("planButton").click();
  ASSERT_EQ(f.confirmed.size(), 1u);
  EXPECT_THAT(f.confirmed[0], ElementsAre("de-DE", "xx-YY"));
  // Waiting runs the event loop, which the sheet's deferred deletion needs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.sheet.isNull(); }));  // closed and deleted
}

TEST(LocalePickerSheet, SelectAllTogglesToSelectNoneOnlyWhenEveryCodeIsTicked) {
  PickerFixture f({"de-DE", "fr-FR"});
  QPushButton& select = f.button("selectButton");
  EXPECT_EQ(select.text(), "Select All");
  f.tick(0);
  EXPECT_EQ(select.text(), "Select All");
  select.click();
  EXPECT_EQ(select.text(), "Select None");
  EXPECT_THAT(f.sheet->chosen(), ElementsAre("de-DE", "fr-FR"));
  select.click();
  EXPECT_TRUE(f.sheet->chosen().empty());
  EXPECT_FALSE(f.button("planButton").isEnabled());
}

TEST(LocalePickerSheet, CancelAndEscapeNeverConfirm) {
  for (bool escape : {false, true}) {
    PickerFixture f({"de-DE"});
    f.tick(0);
    if (escape) {
      QTest::keyClick(f.sheet, Qt::Key_Escape);
    } else {
      f.button("cancelButton").click();
    }
    EXPECT_TRUE(f.confirmed.empty()) << escape;
  }
}

TEST(LocalePickerSheet, NoChoicesShowNothingToChooseWithEveryButtonButCancelOff) {
  PickerFixture f({});
  EXPECT_EQ(f.list(), nullptr);
  EXPECT_NE(f.sheet->findChild<EmptyStateView*>("nothingToChoose"), nullptr);
  // With zero choices, "every code is ticked" holds trivially, hence Select None rather than
  // Select All.
  EXPECT_EQ(f.button("selectButton").text(), "Select None");
  EXPECT_FALSE(f.button("selectButton").isEnabled());
  EXPECT_FALSE(f.button("planButton").isEnabled());
  // Return must not get through to the disabled action.
  QTest::keyClick(f.sheet, Qt::Key_Return);
  EXPECT_TRUE(f.confirmed.empty());
}

}  // namespace
}  // namespace cvn::app
