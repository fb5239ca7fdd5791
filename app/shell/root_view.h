#pragma once
// RootView: the content of a main window. It shows, by the first rule that holds, the keychain
// error screen (while reading the accounts failed, with "Try Again"), the first-run walk-through
// (while AppModel needs onboarding) or the main view, and builds a page anew only when the choice
// changes. It keeps the window's section for the main views it builds. GUI thread only.

#include <QString>
#include <QWidget>

#include "app/shell/app_section.h"
#include "app/shell/window_services.h"

namespace cvn::app {

class EmptyStateView;
class MainView;

class RootView final : public QWidget {
  Q_OBJECT
 public:
  enum class Page { keychainError, onboarding, main };

  RootView(const WindowServices& services, AppSection section, QWidget* parent = nullptr);

  Page page() const { return page_; }
  QWidget* content() const { return content_; }
  // The main view while it is shown, else null.
  MainView* mainView() const;
  AppSection section() const { return section_; }

  // At least 900 x 560, and never below what the page needs (its screens' buttons whole).
  QSize minimumSizeHint() const override;

 signals:
  void sectionChanged(cvn::app::AppSection section);
  void titleChanged(const QString& title);

 private:
  void choose();

  WindowServices services_;
  AppSection section_;
  Page page_ = Page::main;
  QWidget* content_ = nullptr;
  EmptyStateView* keychainError_ = nullptr;
};

}  // namespace cvn::app
