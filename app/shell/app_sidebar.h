#pragma once
// AppSidebar: the sidebar column of the main window: the account picker (with two accounts or
// more), the "Reviews Inbox" entry and the selected account's apps, filtered by status and by the
// window's search text and sorted by name, release date or last month's downloads. It reads and
// writes the model's parts (the selected key ID, the selection) and SidebarSettings's two kept choices, and
// loads statuses while a status filter is chosen and downloads while sorting by downloads.
//
// The static operations are the list's rules over plain values (no widgets); the benchmark and
// the tests call them directly. GUI thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>
#include <QWidget>

#include "app/shell/app_sort.h"
#include "app/shell/app_status_filter.h"
#include "app/model/loadable.h"
#include "app/model/scoped_task.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/app_resolver.h"
#include "core/release/app_status.h"
#include "core/sales/sales_reports.h"

class QComboBox;
class QLabel;
class QListView;
class QListWidget;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace cvn::app {

class AppIconLoader;
class AppListModel;
class AccountsModel;
class CatalogueModel;
class SalesModel;
class SidebarSettings;

class AppSidebar final : public QWidget {
  Q_OBJECT
 public:
  using StatusRows = std::map<std::string, release::AppStatusRow>;

  // What the rules read: the two kept choices, the search text and the model's loaded data.
  struct State {
    AppSort sort = AppSort::name;
    AppStatusFilter statusFilter = AppStatusFilter::all;
    QString search;
    const Loadable<StatusRows>& statuses;
    const std::map<std::string, client::AppListing>& listings;
    const Loadable<sales::SalesReports::MonthUnits>& downloads;
    QLocale locale = QLocale();
  };

  // The apps the status filter lets through (all of them while the filter is `all` or the
  // statuses are not loaded; apps without a status row are dropped otherwise), in their order.
  static std::vector<client::AppRef> statusFiltered(const std::vector<client::AppRef>& apps, const State& state);
  // The status filter, then the search: the trimmed text (spaces and tabs) found in the name or
  // the bundle ID ignoring case in the state's locale, or starting the app ID exactly.
  static std::vector<client::AppRef> filtered(const std::vector<client::AppRef>& apps, const State& state);
  // The chosen order, stable: name keeps the input; updated puts later release dates first;
  // downloads puts larger counts first (all 0 while downloads are not loaded).
  static std::vector<client::AppRef> sorted(std::vector<client::AppRef> apps, const State& state);
  // The second line of a row: the status summary (filtered, by name, statuses loaded with a row),
  // "Updated <date>" / "Not on the App Store" (by release date), "<units> downloads in <month>"
  // (by downloads, loaded), else the bundle ID.
  static QString subtitle(const client::AppRef& app, const State& state);
  // A "yyyy-MM" key as the month's name and year in `locale` ("Jun 2025"); any other text as is.
  static QString monthName(const QString& key, const QLocale& locale = QLocale());

  // `settings` and `icons` are shared with the other windows and outlive the sidebar.
  AppSidebar(AccountsModel& accounts, CatalogueModel& catalogue, SalesModel& sales, SidebarSettings& settings, AppIconLoader& icons, QWidget* parent = nullptr);
  ~AppSidebar() override;

  // The window's search text (only read here).
  void setSearch(const QString& search);

 private:
  void refillAccounts();
  void refillApps();
  void showSelection();
  void refreshChoices();
  void restartTasks();
  void choose(const QModelIndex& index);

  AccountsModel& accounts_;
  CatalogueModel& catalogue_;
  SalesModel& sales_;
  SidebarSettings& settings_;
  AppIconLoader& icons_;
  QString search_;

  QLabel* accountHeader_ = nullptr;
  QComboBox* accountPicker_ = nullptr;
  QListWidget* inbox_ = nullptr;
  QComboBox* sortPicker_ = nullptr;
  QToolButton* filterMenu_ = nullptr;
  QLabel* downloadsProblem_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* failure_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QListView* list_ = nullptr;
  AppListModel* rows_ = nullptr;

  ScopedTask<QString> downloadsTask_;
  ScopedTask<QString> statusTask_;
};

}  // namespace cvn::app
