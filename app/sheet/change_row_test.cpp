/*
 * Builds ChangeRow widgets from hand-made items, finds their parts by object name and checks
 * texts, line limits and the two toggles. The rows are never shown on screen: clicks are sent
 * straight to the buttons, and the checks read properties that do not depend on an open window.
 */
#include "app/sheet/change_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/sheet/change_set_sheet_rules.h"
#include "app/widgets/line_limited_text.h"
#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using changes::ChangeItem;
using ::testing::ElementsAre;

// Fixes everything but the two values and the action, so a test varies just what it checks;
// std::nullopt means a missing value, unlike an empty string.
ChangeItem update(std::optional<std::string> oldValue, std::optional<std::string> newValue,
                  std::string action = "update") {
  ChangeItem item;
  item.action = std::move(action);
  item.resourceType = "appStoreVersionLocalizations";
  item.field = "whatsNew";
  item.locale = "de-DE";
  item.oldValue = std::move(oldValue);
  item.newValue = std::move(newValue);
  return item;
}

// These finders return null when no such child exists, which is how the tests prove that a part
// was left out.
QLabel* label(const QWidget& parent, const char* name) { return parent.findChild<QLabel*>(QLatin1String(name)); }
LineLimitedText* value(const QWidget& parent, const char* name) {
  return parent.findChild<LineLimitedText*>(QLatin1String(name));
}
QPushButton* button(const QWidget& parent, const char* name) {
  return parent.findChild<QPushButton*>(QLatin1String(name));
}

TEST(ChangeRow, ShowsTheOldValueOnlyWhenThereIsOneAndNamesAnEmptyNewValue) {
  struct Case {
    std::optional<std::string> oldValue, newValue;
    bool showsOld;
    const char* shownNew;
    const char* newAccessible;
  };
  // A missing and an empty old value both leave out the old text; a missing and an empty new value
  // both show "(empty)".
  const Case cases[] = {
      {std::nullopt, "Neu", false, "Neu", "Becomes: Neu"},
      {"", "Neu", false, "Neu", "Becomes: Neu"},
      {"Alt", "", true, "(empty)", "Becomes: "},
      {"Alt", std::nullopt, true, "(empty)", "Becomes: empty"},
  };
  for (const Case& c : cases) {
    ChangeRow row(update(c.oldValue, c.newValue), std::nullopt);
    EXPECT_EQ(label(row, "changeTitle")->text(), QString("What's New"));
    EXPECT_EQ(value(row, "oldValue") != nullptr, c.showsOld);
    if (c.showsOld) {
      EXPECT_TRUE(value(row, "oldValue")->font().strikeOut());
      EXPECT_EQ(value(row, "oldValue")->accessibleName(), QString("Was: Alt"));
    }
    EXPECT_EQ(value(row, "newValue")->text(), QString(c.shownNew));
    EXPECT_EQ(value(row, "newValue")->accessibleName(), QString(c.newAccessible));
  }
}

TEST(ChangeRow, BadgesOnlySpecialStepsAndShowsTheDetailsTitleAndAudience) {
  // A null second entry means no badge; "base-price" keeps its hyphen, while the underscore of
  // "screenshot_upload" becomes a space.
  const std::pair<const char*, const char*> cases[] = {
      {"update", nullptr}, {"request", nullptr}, {"equalize", "Equalize"}, {"base-price", "Base-price"},
      {"screenshot_upload", "Screenshot Upload"}};
  for (const auto& [action, badge] : cases) {
    ChangeRow row(update("a", "b", action), std::nullopt);
    QLabel* shown = label(row, "changeBadge");
    // Stops the test on a mismatch, because the next check dereferences shown.
    ASSERT_EQ(shown != nullptr, badge != nullptr) << action;
    if (badge != nullptr) {
      EXPECT_EQ(shown->text(), QString(badge));
    }
  }

  // The markup in the title must come out literally, hence the check of the text format.
  PlannedChange::ItemDetail detail{"Pro Yearly <b>", "New subscribers", {}};
  ChangeRow row(update("a", "b"), detail);
  EXPECT_EQ(label(row, "changeTitle")->text(), QString("Pro Yearly <b>"));
  EXPECT_EQ(label(row, "changeTitle")->textFormat(), Qt::PlainText);
  EXPECT_EQ(label(row, "changeAudience")->text(), QString("New subscribers"));
  EXPECT_EQ(button(row, "pricesToggle"), nullptr) << "no prices, no price button";
}

TEST(ChangeRow, LongTextsGetAToggleThatLiftsTheLineLimit) {
  ChangeRow shortRow(update("a", "b"), std::nullopt);
  EXPECT_EQ(button(shortRow, "fullTextToggle"), nullptr);

  // Seven lines are one more than the new value's limit of six, enough for the toggle to appear.
  ChangeRow row(update("x", "1\n2\n3\n4\n5\n6\n7"), std::nullopt);
  QPushButton* toggle = button(row, "fullTextToggle");
  ASSERT_NE(toggle, nullptr);
  LineLimitedText* shown = value(row, "newValue");
  EXPECT_EQ(toggle->text(), QString("Show Full Text"));
  EXPECT_EQ(shown->lineLimit(), 6);
  EXPECT_EQ(value(row, "oldValue")->lineLimit(), 4);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(row.expanded());
  EXPECT_EQ(toggle->text(), QString("Show Less"));
  EXPECT_EQ(shown->lineLimit(), 0);
  // Six lines would be about six times the one-line height; exceeding that shows that the seventh
  // is laid out too.
  EXPECT_GT(shown->heightForWidth(300), value(shortRow, "newValue")->heightForWidth(300) * 6);
  EXPECT_FALSE(toggle->autoDefault());
}

TEST(ChangeRow, BuildsThePriceGridWhenFirstShown) {
  // 980 against 1200 is a change of -18.3 %; the second line has equal prices and 0.
  PlannedChange::ItemDetail detail{"Pro", std::nullopt,
                                   {{"JPN", "JPY", 1200, 980, -18.3}, {"USA", "USD", 4.99, 4.99, 0}}};
  ChangeRow row(update(std::nullopt, "prices"), detail);
  QPushButton* toggle = button(row, "pricesToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), QString("Show 2 Prices"));
  EXPECT_EQ(row.findChild<PriceGrid*>(), nullptr) << "not built before it is shown";

  QTest::mouseClick(toggle, Qt::LeftButton);
  auto* grid = row.findChild<PriceGrid*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(toggle->text(), QString("Hide Prices"));
  QStringList froms;
  for (QLabel* cell : grid->findChildren<QLabel*>(QStringLiteral("from"))) froms << cell->text();
  // In the user's locale: 1,200.00 in US English.
  EXPECT_THAT(froms, ElementsAre(priceCells(1200, 980, -18.3).from, priceCells(4.99, 4.99, 0).from));

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(row.showLines());
  // isHidden() tells an explicit hide; isVisible() would be false in any case, as the row itself
  // is not on screen.
  EXPECT_TRUE(grid->isHidden());
  QTest::mouseClick(toggle, Qt::LeftButton);
  // The third click must bring back the same grid, not add a second one.
  EXPECT_EQ(row.findChildren<PriceGrid*>().size(), 1) << "built once";
}

}  // namespace
}  // namespace cvn::app
