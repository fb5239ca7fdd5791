#pragma once
// BuildPickerSheet: the sheet of the release screen that lists the builds uploaded for a version
// (newest upload first, whatever their processing state or expiry) and hands the build number of
// the chosen one to `onConfirm`, at most once, then closes. It loads the list itself, once, through
// the selected account's client; closing the sheet cancels that load. A failure shows its text in
// red; there is no retry (close and open it again). Open it with open(); it deletes itself when
// closed. GUI thread only.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>

#include "app/model/loadable.h"
#include "core/client/app_resolver.h"
#include "core/release/builds.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace cvn::app {

class AccountsModel;
class CatalogueModel;

// The builds as the picker lists them: the build number ("?" without one), the processing state in
// display words, "Expired" when expired.
class BuildListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { number, state, expiry, columns };

  explicit BuildListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void setBuilds(std::vector<release::Build> builds);
  const release::Build& build(int row) const { return builds_.at(static_cast<std::size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::vector<release::Build> builds_;
};

class BuildPickerSheet : public QDialog {
  Q_OBJECT

 public:
  using Confirm = std::function<void(const std::string& buildNumber)>;

  // Named objects: "buildList", "buildsLoading", "buildsError", "planButton", "cancelButton"; the
  // empty list shows an EmptyStateView.
  BuildPickerSheet(AccountsModel& accounts, CatalogueModel& catalogue, client::AppRef app, std::string version, Confirm onConfirm,
                   QWidget* parent = nullptr);
  ~BuildPickerSheet() override;

  // The build number of the selected row: none without a selection, "" for a build without one.
  std::optional<std::string> chosen() const;

 private:
  void load();
  void display(const Loadable<std::vector<release::Build>>& builds);
  void plan();

  AccountsModel& accounts_;
  CatalogueModel& catalogue_;
  client::AppRef app_;
  std::string version_;
  Confirm onConfirm_;
  std::stop_source stop_;
  BuildListModel* list_ = nullptr;
  QStackedWidget* area_ = nullptr;
  QTreeView* view_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* empty_ = nullptr;
  QPushButton* planButton_ = nullptr;
};

}  // namespace cvn::app
