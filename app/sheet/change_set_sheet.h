#pragma once
// ChangeSetSheet: the one place where a planned write is shown and applied. It fills the plan
// sheet (a window-modal QDialog that the main window opens with open()) with the plan's title, the
// app, version, state and platform it is for, its facts, cautions and notes, every listed change
// grouped into sections, and a footer that counts down the plan's validity and offers Cancel and
// Apply. Apply hands the plan to PlanQueue::apply once (a second press while it runs does nothing);
// the report then replaces the list and Done closes the sheet. While the writes run the sheet
// cannot be closed: Cancel is disabled, Escape and the window's close are refused.
//
// It never writes to App Store Connect itself and never runs the plan's onApplied: PlanQueue does
// both. A result that arrives after the sheet is gone is dropped. GUI thread only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/sheet/change_set_sheet_rules.h"
#include "app/sheet/planned_change.h"
#include "core/changes/change_set.h"

class QDialog;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace cvn::app {

class CatalogueModel;
class PlanQueue;

class ChangeSetSheet : public QWidget {
  Q_OBJECT
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The content of `sheet` (made its child; the presenter lays it out as the sheet's whole content)
  // for `planned`; it sets the sheet's minimum and ideal size and its title. `now`
  // stands in for the system clock in tests. objectNames: "planTitle", "headerLine", "changeList",
  // "emptyState", "reportView", "expiryLine", "errorLine", "cancelButton", "applyButton",
  // "doneButton", "applyProgress".
  ChangeSetSheet(CatalogueModel& catalogue, PlanQueue& plans, PlannedChange planned, QDialog& sheet, Clock now = {});

  // The registry's factory of the plan sheet's content.
  static QWidget* make(CatalogueModel& catalogue, PlanQueue& plans, const PlannedChange& planned, QDialog& sheet);

  const PlannedChange& planned() const { return planned_; }
  // The items listed and counted: all but "price-check" steps.
  const std::vector<changes::ChangeItem>& visibleItems() const { return visible_; }
  bool applying() const { return applying_; }
  const std::optional<changes::ApplyReport>& report() const { return report_; }
  const std::optional<QString>& error() const { return error_; }

  // Whether every row of the change list is built: a long plan's rows are built a screenful at a
  // time over the turns of the event loop after the first, so the sheet shows at once.
  bool listComplete() const;

  // Starts applying the plan unless an apply is under way.
  void apply();
  // Redraws the expiry line and re-decides whether Apply is offered: what the 30-second ticks and
  // the timer at the plan's expiry do.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader(QVBoxLayout& layout);
  void showContent();
  void addRows();
  void buildFooter();
  void updateFooter();

  CatalogueModel& catalogue_;
  PlanQueue& plans_;
  PlannedChange planned_;
  QDialog& sheet_;
  Clock now_;
  std::vector<changes::ChangeItem> visible_;
  bool applying_ = false;
  std::optional<changes::ApplyReport> report_;
  std::optional<QString> error_;

  std::vector<ChangeSection> sections_;
  std::size_t nextSection_ = 0;
  std::size_t nextRow_ = 0;
  QPointer<QWidget> list_;
  QVBoxLayout* listLayout_ = nullptr;

  QVBoxLayout* contentSlot_ = nullptr;
  QWidget* content_ = nullptr;
  QHBoxLayout* footer_ = nullptr;
  QWidget* footerLeading_ = nullptr;
  QLabel* expiry_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* done_ = nullptr;
  QTimer* ticks_ = nullptr;
  QTimer* expiryTimer_ = nullptr;
};

}  // namespace cvn::app
