/*
 * Keeps one page widget in the window and swaps it when the state of the accounts calls for
 * another. choose() is the single place that picks and builds a page: the constructor calls it
 * once, and after that AccountsModel::changed does. The main view reports its section by signal
 * and the value is kept in section_, so it survives that view being deleted and built again.
 */
#include "app/shell/root_view.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/widgets/empty_state_view.h"
#include "app/shell/main_view.h"
#include "app/shell/screen_registry.h"

namespace cvn::app {

RootView::RootView(const WindowServices& services, AppSection section, QWidget* parent)
    : QWidget(parent), services_(services), section_(section) {
  setObjectName(QStringLiteral("rootView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&services_.model.accounts(), &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    using F = AccountsModel::Field;
    // Only these fields lead to a new choice; a change to another one leaves the page alone.
    if (field == F::accountError || field == F::accounts || field == F::onboardingInProgress) choose();
  });
  choose();
}

// expandedTo takes the larger value per side: a layout that needs 1000 x 400 gives 1000 x 560.
QSize RootView::minimumSizeHint() const {
  // Not an explicit minimum size: that would replace the layout's, and a window at the smaller
  // size would squeeze a screen's buttons below their texts.
  return QWidget::minimumSizeHint().expandedTo(QSize(900, 560));
}

MainView* RootView::mainView() const { return page_ == Page::main ? qobject_cast<MainView*>(content_) : nullptr; }

void RootView::choose() {
  AppModel& model = services_.model;
  const std::optional<QString>& error = model.accounts().accountError();
  const Page page = error ? Page::keychainError : model.accounts().needsOnboarding() ? Page::onboarding : Page::main;
  // page_ starts as main, so the null check is what lets a first call that chooses main build its
  // page.
  if (page == page_ && content_ != nullptr) {
    // Same page: only the keychain error's text may have changed.
    if (keychainError_ != nullptr && error) keychainError_->setDescription(*error);
    return;
  }
  page_ = page;
  if (content_ != nullptr) {
    layout()->removeWidget(content_);
    delete content_;
    content_ = nullptr;
    keychainError_ = nullptr;
  }
  // Clears the old page's title; of the pages below, only the main one sends a new title.
  emit titleChanged(QString());
  switch (page) {
    case Page::keychainError: {
      keychainError_ = new EmptyStateView(QStringLiteral("Keychain unavailable"), "lock.trianglebadge.exclamationmark",
                                          *error, QStringLiteral("Try Again"), this);
      keychainError_->setObjectName(QStringLiteral("keychainError"));
      connect(keychainError_->actionButton(), &QPushButton::clicked, this, [this] { services_.model.accounts().reloadAccounts(); });
      content_ = keychainError_;
      break;
    }
    case Page::onboarding:
      content_ = services_.registry.makeOnboarding(model, this);
      break;
    case Page::main: {
      auto* view = new MainView(services_, section_, this);
      connect(view, &MainView::sectionChanged, this, [this](AppSection section) {
        section_ = section;
        emit sectionChanged(section);
      });
      connect(view, &MainView::titleChanged, this, &RootView::titleChanged);
      // A title set while the view was being constructed came before the connection above, so it
      // is passed on by hand.
      emit titleChanged(view->title());
      content_ = view;
      break;
    }
  }
  layout()->addWidget(content_);
  content_->show();
}

}  // namespace cvn::app
