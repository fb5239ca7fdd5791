#pragma once
// LocalePickerSheet: the sheet in which the user ticks store locales from a given list and
// confirms them, as the store-listing screen asks which languages to add or which locales to
// remove. It shows the choices in the order given, knows nothing of either purpose, and hands the
// ticked codes back in the order of the choices, once, when the action button is pressed; Cancel,
// Escape and closing the window never report. A window-modal dialog opened with open() that
// deletes itself when closed. GUI thread only.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

namespace cvn::app {

class LocalePickerSheet : public QDialog {
  Q_OBJECT

 public:
  struct Options {
    QString title;
    QString message;
    QString actionTitle;
    std::vector<std::string> choices;
    // The hover help of a row from the locale's display name; none when empty.
    std::function<QString(const QString& displayName)> rowHelp;
  };
  using Confirm = std::function<void(const std::vector<std::string>& codes)>;

  // Named objects: "localeList" (a QListWidget of checkable rows, absent without choices; each
  // row's data(Qt::UserRole) is its code), "nothingToChoose" (an EmptyStateView in its place),
  // "selectButton", "cancelButton", "planButton" (the action).
  LocalePickerSheet(Options options, Confirm onConfirm, QWidget* parent = nullptr);

  // The ticked codes, in the order of the choices.
  std::vector<std::string> chosen() const;

 private:
  void refresh();

  Options options_;
  Confirm onConfirm_;
  std::set<std::string> chosen_;
  QListWidget* list_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QPushButton* actionButton_ = nullptr;
};

}  // namespace cvn::app
