#pragma once
// ChangeRow: one change item of a plan in the plan sheet: what changes (the planner's title, or
// the field in display words, with a badge for special steps and the audience at the trailing
// edge), the old value struck through and the new one, a toggle for long texts and, for price
// changes, a toggle that shows the old and new price per territory in a PriceGrid, built the
// first time it is shown. Every text from the plan is shown as plain text; the values lay out only
// the lines they show. GUI thread only.

#include <optional>
#include <vector>

#include <QWidget>

#include "app/sheet/planned_change.h"
#include "core/changes/change_set.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cvn::app {

class LineLimitedText;

// The grid of a price change: territory, currency, old and new price, and the change in percent.
class PriceGrid : public QWidget {
  Q_OBJECT
 public:
  // objectNames of a row's cells: "territory", "currency", "from", "to", "change".
  explicit PriceGrid(const std::vector<PlannedChange::PriceLine>& prices, QWidget* parent = nullptr);
};

class ChangeRow : public QWidget {
  Q_OBJECT
 public:
  // objectNames: "changeTitle", "changeBadge", "changeAudience", "oldValue", "newValue",
  // "fullTextToggle", "pricesToggle", "priceGrid" (once built). Only what the item shows exists.
  ChangeRow(changes::ChangeItem item, std::optional<PlannedChange::ItemDetail> detail, QWidget* parent = nullptr);

  // Long texts are shown in full.
  bool expanded() const { return expanded_; }
  // The price grid is shown.
  bool showLines() const { return showLines_; }

 private:
  void setExpanded(bool expanded);
  void setShowLines(bool show);

  changes::ChangeItem item_;
  std::optional<PlannedChange::ItemDetail> detail_;
  bool expanded_ = false;
  bool showLines_ = false;
  QVBoxLayout* layout_ = nullptr;
  LineLimitedText* old_ = nullptr;
  LineLimitedText* new_ = nullptr;
  QPushButton* fullText_ = nullptr;
  QPushButton* prices_ = nullptr;
  PriceGrid* grid_ = nullptr;
};

// A flat, link-coloured push button in callout text that never becomes a dialog's default.
QPushButton* makeLinkButton(const QString& title, QWidget* parent);

}  // namespace cvn::app
