#pragma once
// The rows of the sidebar's app list: each app with its second line and icon address, as a list
// model (the name is the display text, the subtitle and the app ID have roles of their own), and
// the delegate that draws a row: the icon, then the name above the subtitle in a smaller, muted
// font. GUI thread only.

#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "core/client/app_resolver.h"

namespace cvn::app {

class AppIconLoader;

class AppListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { subtitleRole = Qt::UserRole + 1, appIDRole, iconURLRole };
  struct Row {
    client::AppRef app;
    QString subtitle;
    QString iconURL;
  };

  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }
  // The row of an app ID, or -1.
  int rowOf(const std::string& appID) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Row> rows_;
};

class AppRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  AppRowDelegate(AppIconLoader& icons, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  AppIconLoader& icons_;
};

}  // namespace cvn::app
