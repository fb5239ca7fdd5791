/*
 * Keeps one window's widgets in step with the shared AppModel. Catalogue signals redraw the detail
 * column, the toolbar and the platform menu, a change of the selected key starts a load of apps,
 * and a waiting plan or access notice becomes a window-modal dialog. Choices made here go back to
 * the model, and the redraw follows from its change signals. Several views can watch the same
 * model, so a dialog is put up only by the view that activeViews names as current. The constructor
 * connects first and then runs each refresh once by hand, since the state already in the model
 * sends no signal.
 */
#include "app/shell/main_view.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QTextDocument>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/shell/app_detail_view.h"
#include "app/model/app_model.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/plan_queue.h"
#include "app/shell/app_sidebar.h"
#include "app/widgets/display_names.h"
#include "app/widgets/empty_state_view.h"
#include "app/shell/screen_registry.h"
#include "app/widgets/symbols.h"
#include "core/platform/text.h"

namespace cvn::app {

namespace {

constexpr int kSidebarMinimum = 220;
constexpr int kSidebarInitial = 260;

QString displayName(api::Platform platform) { return platformDisplayName(api::platformRawValue(platform)); }

// An empty widget that soaks up free toolbar width. buildToolbar puts one on each side of the
// section picker and the two share the spare width, so the picker is centred in what the platform
// menu and the Settings link leave over, not in the toolbar as a whole.
QWidget* expandingSpacer(QWidget* parent) {
  auto* spacer = new QWidget(parent);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return spacer;
}

}  // namespace

MainView::MainView(const WindowServices& services, AppSection section, QWidget* parent)
    : QWidget(parent), services_(services), section_(section) {
  setObjectName(QStringLiteral("mainView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildToolbar();
  layout->addWidget(toolbar_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("mainSplitter"));
  // Dragging the handle stops at the column's minimum of 220 instead of folding the sidebar away.
  splitter_->setChildrenCollapsible(false);
  auto* sidebarColumn = new QWidget(splitter_);
  sidebarColumn->setMinimumWidth(kSidebarMinimum);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
  sidebarLayout->setContentsMargins(6, 6, 0, 6);
  searchField_ = new QLineEdit(sidebarColumn);
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setPlaceholderText(QStringLiteral("Filter apps"));
  searchField_->setAccessibleName(QStringLiteral("Filter apps"));
  searchField_->setClearButtonEnabled(true);
  sidebarLayout->addWidget(searchField_);
  sidebar_ = new AppSidebar(services_.model.accounts(), services_.model.catalogue(), services_.model.sales(),
                            services_.sidebarSettings, services_.icons, sidebarColumn);
  sidebarLayout->addWidget(sidebar_, 1);
  detailColumn_ = new QWidget(splitter_);
  auto* detailLayout = new QVBoxLayout(detailColumn_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  splitter_->addWidget(sidebarColumn);
  splitter_->addWidget(detailColumn_);
  // Stretch 0 against 1: when the window is widened, the extra width goes to the detail column and
  // the sidebar keeps its own.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kSidebarInitial, 10000});
  layout->addWidget(splitter_, 1);

  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    search_ = text;
    sidebar_->setSearch(text);
  });

  AppModel& model = services_.model;
  connect(&model.catalogue(), &CatalogueModel::changed, this, [this](CatalogueModel::Field field) {
    using F = CatalogueModel::Field;
    switch (field) {
      case F::selection:
      // The list matters as well as the selection: a selected app may be absent until a load
      // delivers it, and then the placeholder has to give way to its pane. The detail comes first
      // because refreshToolbar looks at the type of the widget it leaves behind.
      case F::apps:
        refreshDetail();
        refreshToolbar();
        break;
      case F::platforms:
      // The list, the checked entry and the button's label are all rebuilt by the same call, so
      // either change leads there.
      case F::platform:
        refreshPlatformMenu();
        break;
      default:
        break;
    }
  });
  connect(&model.accounts(), &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    if (field == AccountsModel::Field::selectedKeyID) loadApps();
  });
  // The sheet and the alert follow the model one turn of the event loop later, so that a sheet
  // that is closing never opens the next plan inside its own handler.
  connect(
      &model.plans(), &PlanQueue::changed, this,
      [this](PlanQueue::Field field) {
        if (field == PlanQueue::Field::review) presentReview();
      },
      Qt::QueuedConnection);
  connect(
      &model.accounts(), &AccountsModel::changed, this,
      [this](AccountsModel::Field field) {
        if (field == AccountsModel::Field::accessNotice) presentNotice();
      },
      Qt::QueuedConnection);
  // Runs in each view when the current one changes. The view that lost its place closes its
  // dialogs and the one that gained it opens them, from the same plan and notice in the model.
  connect(&services_.activeViews, &ActiveMainViews::currentChanged, this, [this] {
    presentReview();
    presentNotice();
  });
  // A null focus window means the application lost focus, and the current view then stays current.
  // A dialog has a window handle of its own, so focus moving into the sheet or the alert does not
  // match here either.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
    if (focused != nullptr && window()->windowHandle() == focused) services_.activeViews.activate(this);
  });

  // Claims the current place without waiting for focus, so that the queued call at the end of the
  // constructor finds this view entitled to present.
  services_.activeViews.activate(this);
  // The titleChanged sent from here has no listener yet, as the view is still being built. Whoever
  // creates the view reads title() afterwards.
  refreshDetail();
  refreshToolbar();
  refreshPlatformMenu();
  loadApps();
  // A plan or notice already waiting shows once this view is up.
  QMetaObject::invokeMethod(
      this,
      [this] {
        presentReview();
        presentNotice();
      },
      Qt::QueuedConnection);
}

MainView::~MainView() {
  // Closing with the view is not the user's dismissal: the plan and the notice stay in the model.
  if (sheet_) {
    // The dialogs are children of window(), not of this view, so they would outlive it if not
    // deleted here. The QPointer is null when the window has already deleted them. Cutting the
    // connection keeps the finished handler, which clears the plan in the model, from running.
    sheet_->disconnect(this);
    delete sheet_;
  }
  if (alert_) {
    alert_->disconnect(this);
    delete alert_;
  }
  // Comes after both dialogs are gone, so a view that takes over does not put up the same plan
  // while this one still shows it.
  services_.activeViews.remove(this);
}

void MainView::buildToolbar() {
  toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolbar_->setObjectName(QStringLiteral("mainToolbar"));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  // Principal: the section picker, centred.
  toolbar_->addWidget(expandingSpacer(toolbar_));
  sectionPicker_ = new QWidget(toolbar_);
  sectionPicker_->setObjectName(QStringLiteral("sectionPicker"));
  sectionPicker_->setAccessibleName(QStringLiteral("Section"));
  sectionPicker_->setToolTip(
      QStringLiteral("Pricing, store text per language, in-app products, customer reviews, releases, and sales for this app."));
  auto* segments = new QHBoxLayout(sectionPicker_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  sectionButtons_ = new QButtonGroup(sectionPicker_);
  sectionButtons_->setExclusive(true);
  for (AppSection section : allAppSections) {
    auto* button = new QToolButton(sectionPicker_);
    button->setObjectName(QStringLiteral("section-") + rawValue(section));
    button->setText(cvn::app::title(section));
    button->setCheckable(true);
    button->setChecked(section == section_);
    button->setAutoRaise(false);
    // The id is the enumerator's value, and the click handler uses it as an index into
    // allAppSections. The enumerators must therefore count from 0 in the order of that array: the
    // third section listed has to have the value 2.
    sectionButtons_->addButton(button, static_cast<int>(section));
    segments->addWidget(button);
  }
  // idClicked reports clicks only, so the setChecked call in setSection does not come back through
  // here.
  connect(sectionButtons_, &QButtonGroup::idClicked, this,
          [this](int id) { setSection(allAppSections[static_cast<std::size_t>(id)]); });
  // The action is kept because a widget in a QToolBar is shown and hidden through its action, not
  // through the widget itself.
  sectionPickerAction_ = toolbar_->addWidget(sectionPicker_);
  toolbar_->addWidget(expandingSpacer(toolbar_));

  // Primary actions: the platform menu, the Settings link.
  platformMenu_ = new QToolButton(toolbar_);
  platformMenu_->setObjectName(QStringLiteral("platformMenu"));
  platformMenu_->setPopupMode(QToolButton::InstantPopup);
  platformMenu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  platformMenu_->setToolTip(QStringLiteral("Which platform's versions to read and write"));
  // Starts empty; refreshPlatformMenu fills it. The button is the parent because setMenu does not
  // take ownership.
  platformMenu_->setMenu(new QMenu(platformMenu_));
  platformMenuAction_ = toolbar_->addWidget(platformMenu_);

  settingsLink_ = new QToolButton(toolbar_);
  settingsLink_->setObjectName(QStringLiteral("settingsLink"));
  settingsLink_->setText(QStringLiteral("Settings"));
  settingsLink_->setIcon(Symbols::icon("gearshape"));
  settingsLink_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  settingsLink_->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
  connect(settingsLink_, &QToolButton::clicked, this, [this] {
    if (services_.openSettings) services_.openSettings();
  });
  toolbar_->addWidget(settingsLink_);
}

// Reached from the picker and from callers in code. The button is brought into line before the
// early return; after a click it is already checked. Only a real change goes on to the pane and
// the signal, and section_ is set first so that a listener reading section() gets the new value.
// With no app pane open the section is just remembered, and refreshDetail hands it to the next
// pane it makes.
void MainView::setSection(AppSection section) {
  if (auto* button = sectionButtons_->button(static_cast<int>(section)); button != nullptr && !button->isChecked()) {
    button->setChecked(true);
  }
  if (section == section_) return;
  section_ = section;
  if (auto* pane = qobject_cast<AppDetailView*>(detail_)) pane->setSection(section);
  emit sectionChanged(section);
}

// Reduces what should be shown to a short identity and rebuilds only when that differs from the
// last one. An app with the id 42 gives "app:42", so a reload that still contains it leaves the
// open pane, and whatever the user is doing in it, alone. If the selected app is not found the
// identity is "missing"; once a load brings it in, the identity becomes "app:42" and the pane is
// built.
void MainView::refreshDetail() {
  AppModel& model = services_.model;
  const std::optional<SidebarItem>& selection = model.catalogue().selection();
  const std::optional<client::AppRef> app = model.catalogue().selectedApp();
  QString identity;
  if (!selection) {
    identity = QStringLiteral("none");
  } else if (selection->kind == SidebarItem::Kind::inbox) {
    identity = QStringLiteral("inbox");
  } else if (app) {
    identity = QStringLiteral("app:") + QString::fromStdString(app->id);
  } else {
    identity = QStringLiteral("missing");
  }
  if (identity == detailIdentity_ && detail_ != nullptr) return;
  detailIdentity_ = identity;

  if (detail_ != nullptr) {
    detailColumn_->layout()->removeWidget(detail_);
    // Deleted at once, so the old and the new pane never share the column. Every branch below must
    // assign detail_, or it would be left pointing at the deleted widget.
    delete detail_;
  }
  if (identity == QLatin1String("none")) {
    detail_ = new EmptyStateView(QStringLiteral("Select an app"), "app.dashed",
                                 QStringLiteral("Choose an app in the sidebar to see its pricing, localizations and releases."),
                                 {}, detailColumn_);
    detail_->setObjectName(QStringLiteral("selectAnApp"));
  } else if (identity == QLatin1String("inbox")) {
    detail_ = services_.registry.makeReviewsInbox(model, detailColumn_);
  } else if (app) {
    detail_ = new AppDetailView(services_.registry, model, *app, section_, detailColumn_);
  } else {
    // Something is selected but its app is not available, so the heading appears without the hint
    // to choose one.
    detail_ = new EmptyStateView(QStringLiteral("Select an app"), "app.dashed", {}, {}, detailColumn_);
    detail_->setObjectName(QStringLiteral("selectAnApp"));
  }
  detailColumn_->layout()->addWidget(detail_);
  // A child added to a parent that is already on screen starts hidden, so it is shown explicitly.
  detail_->show();
  // An app's name and bundle ID, or the inbox's own title ("Reviews Inbox").
  title_ = app && selection->kind == SidebarItem::Kind::app ? AppDetailView::windowTitle(*app)
           : identity == QLatin1String("inbox")             ? QStringLiteral("Reviews Inbox")
                                                             : QString();
  emit titleChanged(title_);
}

void MainView::refreshToolbar() {
  // The section picker shows with an app's detail pane only.
  sectionPickerAction_->setVisible(qobject_cast<AppDetailView*>(detail_) != nullptr);
}

// Redraws button and menu from the catalogue. With fewer than two platforms there is nothing to
// choose and the button is hidden, though its text is still kept current for when a second one
// appears.
void MainView::refreshPlatformMenu() {
  AppModel& model = services_.model;
  const std::vector<api::Platform>& platforms = model.catalogue().platforms();
  platformMenuAction_->setVisible(platforms.size() >= 2);
  platformMenu_->setText(displayName(model.catalogue().platform()));
  QMenu* menu = platformMenu_->menu();
  menu->clear();
  auto* group = new QActionGroup(menu);
  for (api::Platform platform : platforms) {
    QAction* action = menu->addAction(displayName(platform));
    action->setCheckable(true);
    action->setChecked(platform == model.catalogue().platform());
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, platform] { services_.model.catalogue().setPlatform(platform); });
  }
}

// The selected key is what identifies this load to the task. The load is an unforced one, unlike
// Reload Apps in the View menu, and gets the task's stop token so that it can be told to end
// early.
void MainView::loadApps() {
  appsTask_.start(services_.model.accounts().selectedKeyID(),
                  [this](std::stop_token stop) { services_.model.catalogue().loadApps(false, {}, std::move(stop)); });
}

// current() is a single view, so at most one passes this test and a plan is not shown in two
// windows at once.
bool MainView::isPresenter() const { return services_.activeViews.current() == this; }

// Brings the sheet into line with the model and may be called at any time. A sheet for the wrong
// plan, or in a view that is no longer current, is closed; a right one is left as it is; a missing
// one is opened. If plan A is replaced by plan B, one call closes A's sheet and opens B's.
void MainView::presentReview() {
  AppModel& model = services_.model;
  const std::optional<PlannedChange>& review = model.plans().review();
  const bool show = review && isPresenter();
  // review is dereferenced only when show is true, which already implies that it holds a plan.
  if (sheet_ && (!show || sheetPlanID_ != review->id())) {
    // Gone from the model, or presented elsewhere: close without touching the model.
    sheet_->disconnect(this);
    // close() emits finished. When the sheet is only moving to another window the model still
    // holds this very plan, so with the connection intact the handler would clear it and the other
    // window would have nothing to show.
    sheet_->close();
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
  if (!show || sheet_) return;

  auto* sheet = new QDialog(window());
  sheet->setObjectName(QStringLiteral("planSheet"));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(sheet);
  layout->addWidget(services_.registry.makePlanSheet(model, *review, *sheet));
  sheet_ = sheet;
  sheetPlanID_ = review->id();
  // The id is captured by value because the model may hold a different plan by the time the sheet
  // closes, and that one must not be cleared.
  connect(sheet, &QDialog::finished, this, [this, sheet, id = review->id()] {
    // Reset by hand because deletion on close is deferred: until then the QPointer would still
    // hold the finished sheet, and presentReview would take it for an open one.
    if (sheet_ == sheet) sheet_ = nullptr;
    // Closed for any reason: the plan has been seen; the next waiting one follows.
    if (services_.model.plans().review() && services_.model.plans().review()->id() == id) services_.model.plans().setReview(std::nullopt);
  });
  // open() returns at once, where exec() would run a nested event loop inside the signal handler.
  sheet->open();
}

// Follows the same steps as presentReview, for the access notice: notices are told apart by id,
// and closing an outdated alert leaves the model untouched.
void MainView::presentNotice() {
  AppModel& model = services_.model;
  const std::optional<AccessNotice>& notice = model.accounts().accessNotice();
  const bool show = notice && isPresenter();
  if (alert_ && (!show || alertNoticeID_ != notice->id)) {
    alert_->disconnect(this);
    alert_->close();
    alert_->deleteLater();
    alert_ = nullptr;
  }
  if (!show || alert_) return;

  auto* alert = new QMessageBox(window());
  alert->setObjectName(QStringLiteral("accessAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setWindowTitle(QStringLiteral("Some data is unavailable"));
  alert->setTextFormat(Qt::PlainText);
  alert->setText(QStringLiteral("Some data is unavailable"));
  // Account names and problems come from outside: escaped, never read as markup.
  alert->setInformativeText(Qt::convertFromPlainText(accessAlertMessage(*notice)));
  QPushButton* openSettings = alert->addButton(QStringLiteral("Open Settings"), QMessageBox::ActionRole);
  openSettings->setObjectName(QStringLiteral("openSettings"));
  QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  ok->setObjectName(QStringLiteral("ok"));
  alert->setDefaultButton(ok);
  // Escape and the title bar's close button count as OK, so they dismiss the notice without
  // opening Settings.
  alert->setEscapeButton(ok);
  alert_ = alert;
  alertNoticeID_ = notice->id;
  // Both buttons clear the notice; Open Settings also opens the window first. The alert can still
  // be asked for its clicked button here, since its deletion waits for the event loop.
  connect(alert, &QMessageBox::finished, this, [this, alert, openSettings, id = notice->id] {
    if (alert_ == alert) alert_ = nullptr;
    if (alert->clickedButton() == openSettings && services_.openSettings) services_.openSettings();
    if (services_.model.accounts().accessNotice() && services_.model.accounts().accessNotice()->id == id) {
      services_.model.accounts().setAccessNotice(std::nullopt);
    }
  });
  alert->open();
}

// Returns plain text, which a caller must escape before showing it as rich text. For the account
// "Main" with the problems "A" and "B", the heading line is followed by A and then B, each after
// an empty line.
QString MainView::accessAlertMessage(const AccessNotice& notice) {
  return QStringLiteral("The API key for ") + QString::fromStdString(notice.accountName) +
         QStringLiteral(" cannot reach everything:\n\n") +
         QString::fromStdString(platform::joined(notice.problems, "\n\n"));
}

}  // namespace cvn::app
