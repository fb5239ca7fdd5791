/*
 * Drives the build picker sheet against a demo server behind a gate that can hold requests back,
 * so the loading, list, empty, error and closed states can be checked in turn. The fixture opens
 * the sheet, finds its widgets by object name and records the numbers the sheet hands to its
 * callback. Rows come from background work, so tests settle the workers before they read the list.
 * A test that holds a request closes the gate before it opens the sheet.
 */
#include "app/release/build_picker_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/model/app_model.h"
#include "app/widgets/empty_state_view.h"
#include "app/widgets/semantic_colors.h"
#include "app/testing/demo_model.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app {
namespace {
using demo::testing::kQuillnote;
using ::testing::ElementsAre;

struct PickerFixture : testing::DemoModel {
  using DemoModel::DemoModel;
  ~PickerFixture() {
    // The gate opens first, so a request still held is let go before the teardown goes on.
    // Deleting is harmless once the sheet has deleted itself, as the pointer is null by then.
    gate->open();
    delete sheet;
  }

  // Call it once per fixture: the destructor deletes only the sheet stored last. The callback
  // captures the fixture, which must therefore outlive the sheet.
  BuildPickerSheet& open(const std::string& version) {
    sheet = new BuildPickerSheet(model->accounts(), model->catalogue(), client::AppRef{kQuillnote, "Quillnote", ""}, version,
                                 [this](const std::string& number) { confirmed.push_back(number); });
    sheet->open();
    return *sheet;
  }
  void settle() { EXPECT_TRUE(settleWorkers()); }
  QTreeView& list() const { return *sheet->findChild<QTreeView*>("buildList"); }
  QPushButton& plan() const { return *sheet->findChild<QPushButton*>("planButton"); }
  void select(int row) {
    // Replaces any earlier selection with the whole row, so one row at most stays selected between
    // steps.
    list().selectionModel()->select(list().model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString cell(int row, int column) const { return list().model()->index(row, column).data().toString(); }

  // Turns null when the sheet is destroyed, which lets tests see that closing also deletes it.
  QPointer<BuildPickerSheet> sheet;
  std::vector<std::string> confirmed;
};

// Two more builds in Quillnote's 2.5 train beside its build 250: 249, expired, and one without a
// build number.
void addBuilds(demo::DemoServer& server) {
  server.withStore([](demo::DemoStore& store) {
    // Held by value, so nothing points into the store while the new builds are added to it.
    std::optional<demo::DemoStore::Stored> original;
    for (const auto* build : store.list("builds")) {
      const auto version = build->attributes.find("version");
      if (version != build->attributes.end() && version->second.ifString() && *version->second.ifString() == "250")
        original = *build;
    }
    ASSERT_TRUE(original);
    // Whole copies keep whatever ties build 250 to its version, so the picker lists them beside
    // it; only the id and the attributes changed below differ.
    demo::DemoStore::Stored expired = *original, unnamed = *original;
    expired.id += "-expired";
    expired.attributes["version"] = "249";
    expired.attributes["expired"] = true;
    unnamed.id += "-unnamed";
    unnamed.attributes.erase("version");
    store.store(std::move(expired));
    store.store(std::move(unnamed));
  });
}

TEST(BuildPickerSheet, ListsTheVersionsBuildsAndHandsBackTheChosenNumber) {
  PickerFixture fixture;
  addBuilds(*fixture.server);
  // Closed before the sheet opens; otherwise the load could finish before the loading indicator is
  // looked at.
  fixture.gate->close("/builds");
  BuildPickerSheet& sheet = fixture.open("2.5");
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  EXPECT_TRUE(sheet.findChild<QWidget*>("buildsLoading")->isVisible());
  fixture.gate->open();
  fixture.settle();
  ASSERT_TRUE(fixture.list().isVisible());
  const int rows = fixture.list().model()->rowCount();
  // Build 250 and the two added ones.
  ASSERT_EQ(rows, 3);
  EXPECT_FALSE(fixture.plan().isEnabled());
  QTest::keyClick(&fixture.list(), Qt::Key_Return);  // nothing chosen: Return does nothing
  EXPECT_TRUE(fixture.confirmed.empty());

  // Rows come in the order received; find the two changed builds by what they show.
  int expiredRow = -1, unnamedRow = -1;
  for (int row = 0; row < rows; ++row) {
    if (fixture.cell(row, BuildListModel::expiry) == "Expired") expiredRow = row;
    if (fixture.cell(row, BuildListModel::number) == "?") unnamedRow = row;
  }
  ASSERT_NE(expiredRow, -1);
  ASSERT_NE(unnamedRow, -1);
  EXPECT_EQ(fixture.list().model()->index(expiredRow, BuildListModel::expiry).data(Qt::ForegroundRole).value<QColor>(),
            semanticColor(SemanticColor::red, QPalette()));
  EXPECT_EQ(fixture.cell(expiredRow, BuildListModel::state), "Valid");
  // A build without a number leaves nothing to hand back, so the button stays disabled.
  fixture.select(unnamedRow);
  EXPECT_FALSE(fixture.plan().isEnabled());
  fixture.select(expiredRow);  // expired builds can be chosen
  ASSERT_TRUE(fixture.plan().isEnabled());
  // Read before the click, because confirming closes the sheet and its list goes with it.
  const std::string number = fixture.cell(expiredRow, BuildListModel::number).toStdString();
  testing::saveScreenshot(sheet, "build-picker");
  fixture.plan().click();
  EXPECT_THAT(fixture.confirmed, ElementsAre(number));
  // The sheet is deleted later from the event loop, so the test has to wait for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.sheet.isNull(); }));
}

TEST(BuildPickerSheet, SaysWhenThereAreNoBuildsOrNoAccount) {
  PickerFixture fixture;
  BuildPickerSheet& sheet = fixture.open("9.9");
  fixture.settle();
  auto* empty = sheet.findChild<EmptyStateView*>();
  ASSERT_TRUE(empty && empty->isVisible());
  EXPECT_EQ(empty->findChild<QLabel*>("emptyStateTitle")->text(), "No builds uploaded");
  EXPECT_EQ(empty->findChild<QLabel*>("emptyStateDescription")->text(), "Upload a build for 9.9 from Xcode first.");
  EXPECT_FALSE(fixture.plan().isEnabled());

  // The false argument sets the model up without an account, so the load ends in an error and not
  // in an empty list.
  PickerFixture noAccount(false);
  BuildPickerSheet& failed = noAccount.open("2.5");
  noAccount.settle();
  auto* error = failed.findChild<QLabel*>("buildsError");
  ASSERT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "No App Store Connect account; add one in Settings");
  EXPECT_FALSE(noAccount.plan().isEnabled());
  QTest::keyClick(&failed, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return noAccount.sheet.isNull(); }));
  EXPECT_TRUE(noAccount.confirmed.empty());
}

TEST(BuildPickerSheet, ClosingCancelsTheLoad) {
  PickerFixture fixture;
  fixture.gate->close("/builds");
  fixture.open("2.5");
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.gate->waiting() == 1; }));
  // The request is still held here, so the load can end only by being cancelled.
  fixture.sheet->reject();
  // The held read gives up without the gate opening.
  EXPECT_TRUE(testing::DemoModel::settleWorkers());
}

}  // namespace
}  // namespace cvn::app
