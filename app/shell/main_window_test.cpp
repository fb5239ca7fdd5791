// The main window offscreen: which page the root shows, the toolbar, the plan sheet queue, the
// access alert, the menus, the sidebar and the detail pane.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "app/pricing/ppp_plan_detail.h"
#include "app/pricing/ppp_view.h"
#include "app/shell/app_detail_view.h"
#include "app/shell/app_list_model.h"
#include "app/shell/main_view.h"
#include "app/shell/register_screens.h"
#include "app/shell/root_view.h"
#include "app/settings/settings_window.h"
#include "app/sheet/metric_view.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/shell_fixture.h"
#include "app/testing/text_size.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"

namespace cvn::app {
namespace {

using testing::ShellFixture;

// A credential store the keychain cannot read, until told otherwise.
class FlakyStore final : public client::CredentialStore {
 public:
  std::vector<client::Account> accounts() override {
    if (failing) throw std::runtime_error("The keychain is locked. Unlock it in Passwords and Keys.");
    return inner.accounts();
  }
  void save(const client::Account& account) override { inner.save(account); }
  void remove(const std::string& keyID) override { inner.remove(keyID); }
  std::optional<std::string> defaultKeyID() override { return inner.defaultKeyID(); }
  void setDefaultKeyID(const std::optional<std::string>& keyID) override { inner.setDefaultKeyID(keyID); }

  bool failing = true;
  client::InMemoryCredentialStore inner;
};

bool isVisibleIn(QWidget* widget, QWidget& window) { return widget != nullptr && widget->isVisibleTo(&window); }

TEST(RootView, ShowsTheKeychainErrorThenTheWalkThroughOrTheMainView) {
  for (const bool withAccount : {false, true}) {
    ShellFixture shell;
    auto store = std::make_shared<FlakyStore>();
    if (withAccount) store->inner.save(testing::account("Work", "KEY1"));
    shell.model.store = nullptr;
    shell.demoStore = store;  // the model's store
    MainWindow& window = shell.window();
    RootView& root = *window.root();

    ASSERT_EQ(root.page(), RootView::Page::keychainError);
    EXPECT_EQ(root.content()->findChild<QLabel*>("emptyStateTitle")->text(), "Keychain unavailable");
    EXPECT_EQ(root.content()->findChild<QLabel*>("emptyStateDescription")->text(),
              "The keychain is locked. Unlock it in Passwords and Keys.");
    if (!withAccount) testing::saveScreenshot(window, "keychain-error");

    // Failing again keeps the screen; succeeding moves on by itself.
    QWidget* errorPage = root.content();
    auto* tryAgain = root.content()->findChild<QPushButton*>("emptyStateAction");
    tryAgain->click();
    EXPECT_EQ(root.content(), errorPage);
    store->failing = false;
    tryAgain->click();
    EXPECT_EQ(root.page(), withAccount ? RootView::Page::main : RootView::Page::onboarding) << withAccount;
    EXPECT_EQ(root.mainView() != nullptr, withAccount);
  }
}

TEST(MainView, DetailColumnAndToolbarFollowTheSelection) {
  ShellFixture shell;
  shell.demo();
  MainWindow& window = shell.window();
  shell.showDemoApps();
  AppModel& model = shell.app->model();
  model.catalogue().setSelection(SidebarItem::app(demo::testing::kQuillnote));
  ASSERT_TRUE(model.catalogue().selectedApp());
  MainView* view = window.root()->mainView();
  ASSERT_NE(view, nullptr);
  auto* picker = view->findChild<QWidget*>("sectionPicker");
  auto* settings = view->findChild<QToolButton*>("settingsLink");
  ASSERT_TRUE(settings != nullptr && picker != nullptr);
  EXPECT_EQ(settings->text(), "Settings");
  EXPECT_EQ(settings->toolTip(), "Settings (Ctrl+,)");

  struct Case {
    std::optional<SidebarItem> selection;
    const char* detail;  // objectName of the detail column's content
    bool description;    // "Select an app" with its description
    bool sectionPicker;  // also: the window names the app
  };
  const Case cases[] = {
      {std::nullopt, "selectAnApp", true, false},
      {SidebarItem::inbox(), "placeholder-inbox", false, false},
      {SidebarItem::app(demo::testing::kQuillnote), "appDetail", false, true},
      {SidebarItem::app("999"), "selectAnApp", false, false},
  };
  for (const Case& c : cases) {
    model.catalogue().setSelection(c.selection);
    QCoreApplication::processEvents();  // the toolbar lays its items out
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(view->detail()->objectName(), c.detail);
    if (QString(c.detail) == "selectAnApp") {
      EXPECT_EQ(view->detail()->findChild<QLabel*>("emptyStateDescription")->isVisibleTo(view->detail()), c.description);
    }
    EXPECT_EQ(isVisibleIn(picker, window), c.sectionPicker);
    EXPECT_EQ(window.windowTitle().startsWith(QString::fromUtf8("Quillnote — com.")), c.sectionPicker) << window.windowTitle().toStdString();
    EXPECT_EQ(window.windowTitle() == "Reviews Inbox", c.selection == SidebarItem::inbox());
  }
}

TEST(MainView, PlatformMenuOnlyWithTwoPlatforms) {
  ShellFixture shell;
  shell.demo();
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  auto* menu = window.findChild<QToolButton*>("platformMenu");
  ASSERT_NE(menu, nullptr);
  AppModelTesting::setPlatforms(model, {api::Platform::iOS});
  QCoreApplication::processEvents();
  EXPECT_FALSE(isVisibleIn(menu, window));
  AppModelTesting::setPlatforms(model, {api::Platform::iOS, api::Platform::visionOS});  // no app selected
  QCoreApplication::processEvents();
  EXPECT_TRUE(isVisibleIn(menu, window));
  EXPECT_EQ(menu->text(), "iOS");
  QList<QAction*> entries = menu->menu()->actions();
  ASSERT_EQ(entries.size(), 2);  // one entry per platform, under no header
  EXPECT_EQ(entries[0]->text(), "iOS");
  EXPECT_EQ(entries[1]->text(), "visionOS");
  entries[1]->trigger();
  EXPECT_EQ(model.catalogue().platform(), api::Platform::visionOS);
  EXPECT_EQ(menu->text(), "visionOS");
}

// A plan sheet that shows the plan's title and records which plans it was built for.
struct RecordingSheets {
  std::vector<std::string> shown;
  void registerIn(ScreenRegistry& registry) {
    registry.registerPlanSheet([this](AppModel&, const PlannedChange& planned, QDialog& sheet) -> QWidget* {
      shown.push_back(planned.title);
      auto* label = new QLabel(QString::fromStdString(planned.title), &sheet);
      label->setObjectName("planTitle");
      return label;
    });
  }
};

changes::ChangeSet planNamed(const std::string& id) {
  changes::ChangeSet changeSet;
  changeSet.id = id;
  changeSet.accountKeyID = "KEY1";
  return changeSet;
}

TEST(MainView, PlansShowOneAfterAnotherInTheOrderHandedOver) {
  ShellFixture shell;
  shell.model.store->save(testing::account("Work", "KEY1"));
  RecordingSheets sheets;
  sheets.registerIn(shell.registry);
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  MainView* view = window.root()->mainView();
  ASSERT_NE(view, nullptr);

  for (const char* title : {"First", "Second", "Third"}) {
    model.plans().present(planNamed(std::string("plan-") + title), PlannedChange::Display{title, {}, {}, {}, {}, {}});
  }
  for (const char* title : {"First", "Second", "Third"}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sheet() != nullptr && view->sheet()->isVisible(); })) << title;
    EXPECT_EQ(view->sheet()->findChild<QLabel*>("planTitle")->text(), title);
    EXPECT_TRUE(view->sheet()->isModal());
    view->sheet()->reject();  // closed by the user, however
  }
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(model.plans().review().has_value());
  EXPECT_TRUE(model.plans().waitingReviews().empty());
  EXPECT_EQ(sheets.shown, (std::vector<std::string>{"First", "Second", "Third"}));
}

TEST(MainView, AccessAlertTextAndItsTwoWaysOut) {
  EXPECT_EQ(MainView::accessAlertMessage({"1", "Work", {"Sales: needs a vendor number."}}),
            "The API key for Work cannot reach everything:\n\nSales: needs a vendor number.");
  const QString five = MainView::accessAlertMessage({"2", "Work", {"Sales: no access.", "Reviews: no access."}});
  EXPECT_EQ(five.split('\n'), QStringList({"The API key for Work cannot reach everything:", "", "Sales: no access.", "",
                                           "Reviews: no access."}));

  ShellFixture shell;
  shell.model.store->save(testing::account("Work", "KEY1"));
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  MainView* view = window.root()->mainView();
  ASSERT_NE(view, nullptr);
  for (const char* button : {"ok", "openSettings"}) {
    model.accounts().setAccessNotice(AccessNotice{button, "<b>Work</b>", {"Sales: no access."}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->alert() != nullptr && view->alert()->isVisible(); }));
    EXPECT_TRUE(view->alert()->informativeText().contains("&lt;b&gt;Work&lt;/b&gt;"));  // never markup
    view->alert()->findChild<QPushButton*>(button)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.accounts().accessNotice().has_value(); })) << button;
    EXPECT_EQ(shell.app->settingsWindow() != nullptr && shell.app->settingsWindow()->isVisible(),
              std::string(button) == "openSettings");
  }
  SettingsWindow* settings = shell.app->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->tabs()->count(), 4);
  EXPECT_EQ(settings->tabs()->tabText(2), "Command Line");
  EXPECT_EQ(settings->size(), QSize(620, 460));
}

// Every pane of `settings` in turn: the window keeps its size (620 x 460 at 10 points, larger with
// larger text), every visible button lies whole inside it, nothing scrolls sideways and the
// "Checked" text shows whole. Each pane is saved as `screenshot` with its number, when one is given.
void expectEveryPaneFits(SettingsWindow& settings, double points, const QString& screenshot = {}) {
  const QSize size = settings.size();
  if (points == 10.0) {
    EXPECT_EQ(size, QSize(620, 460));
  } else {
    EXPECT_GT(size.width(), 620);
    EXPECT_GT(size.height(), 460);
  }
  for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
    const std::string title = settings.tabs()->tabText(tab).toStdString();
    SCOPED_TRACE(title);
    settings.tabs()->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.size(), size);
    QWidget* pane = settings.tabs()->widget(tab);
    for (const QAbstractButton* button : pane->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(&settings)) continue;
      EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
          << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" is cut off";
    }
    for (const QScrollArea* area : pane->findChildren<QScrollArea*>()) {
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    }
    if (const auto* checked = pane->findChild<QLabel*>("checked")) {
      EXPECT_TRUE(testing::showsWholeText(*checked)) << checked->text().toStdString();
      // On one line beside its button, where the row has room for it.
      EXPECT_LE(checked->fontMetrics().horizontalAdvance(checked->text()), checked->contentsRect().width())
          << checked->text().toStdString() << " wraps";
    }
    if (!screenshot.isEmpty()) testing::saveScreenshot(settings, screenshot.arg(tab + 1));
  }
  settings.tabs()->setCurrentIndex(0);
}

// One size for every pane: 620 x 460 at the standard text of 10 points, larger with larger text
// (12.5 points: 125%), so that every pane's buttons lie inside the window and nothing scrolls
// sideways; also when the text size changes while the window is open.
TEST(SettingsWindow, GrowsWithTheTextSoEveryPaneKeepsItsButtonsInside) {
  for (const double points : {10.0, 12.5}) {
    SCOPED_TRACE(points);
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    ShellFixture shell;
    registerScreens(shell.registry);
    shell.demo();
    shell.window();
    client::KeyAccess access;  // what the key reached when checked a moment ago
    access.areas = {{"apps", "Apps and metadata", "", client::KeyAccess::State::available()},
                    {"reviews", "Customer reviews", "", client::KeyAccess::State::available()},
                    {"sales", "Sales and Trends", "", client::KeyAccess::State::needsVendorNumber()},
                    {"analytics", "App Analytics", "", client::KeyAccess::State::available()}};
    access.checked = std::chrono::system_clock::now() - std::chrono::seconds(4);  // the pane reads the time
    AppModelTesting::setKeyAccess(shell.app->model(), {{demo::demoAccount().credentials.keyID, access}});
    shell.app->openSettings();
    SettingsWindow* settings = shell.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    expectEveryPaneFits(*settings, points, points > 10 ? QStringLiteral("settings-window-%1-125") : QString());
    if (points == 10.0) continue;

    // The text shrinks and grows back while the window stays open.
    {
      SCOPED_TRACE("changed to 10 points");
      const testing::ScopedTextSize smaller(10.0 / QApplication::font().pointSizeF());
      QCoreApplication::processEvents();
      expectEveryPaneFits(*settings, 10.0, QStringLiteral("settings-window-%1-100-after-125"));
    }
    SCOPED_TRACE("changed back to 12.5 points");
    QCoreApplication::processEvents();
    expectEveryPaneFits(*settings, 12.5);
  }
}

TEST(SettingsWindow, ReopenedItBuildsFreshPanesAndEscapeOrCtrlWCloseIt) {
  ShellFixture shell;
  shell.window();
  shell.app->openSettings();
  SettingsWindow* settings = shell.app->settingsWindow();
  ASSERT_NE(settings, nullptr);
  QPointer<QWidget> pane = settings->tabs()->widget(1);
  settings->tabs()->setCurrentIndex(1);
  shell.app->openSettings();  // still open: the panes stay as they are
  EXPECT_EQ(settings->tabs()->widget(1), pane.data());

  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keySequence(settings, keys);
    EXPECT_FALSE(settings->isVisible()) << keys.toString().toStdString();
    shell.app->openSettings();
    ASSERT_TRUE(settings->isVisible());
    EXPECT_TRUE(pane.isNull()) << "the closed window's panes are gone";
    EXPECT_EQ(settings->tabs()->count(), 4);
    EXPECT_EQ(settings->tabs()->currentIndex(), 1);
    pane = settings->tabs()->widget(1);
  }
}

TEST(MainWindow, MenuCommandsFollowTheAccountAndTheUpdater) {
  ShellFixture shell;
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  EXPECT_EQ(window.checkForUpdatesAction()->text(), QString::fromUtf8("Check for Updates\u2026"));
  EXPECT_FALSE(window.checkForUpdatesAction()->isEnabled());
  shell.updater->setCanCheck(true);
  EXPECT_TRUE(window.checkForUpdatesAction()->isEnabled());
  window.checkForUpdatesAction()->trigger();
  EXPECT_EQ(shell.updater->checks, 1);
  shell.updater->setCanCheck(false);
  EXPECT_FALSE(window.checkForUpdatesAction()->isEnabled());

  EXPECT_EQ(window.reloadAppsAction()->shortcut(), QKeySequence("Ctrl+Shift+R"));
  EXPECT_FALSE(window.reloadAppsAction()->isEnabled());  // no account yet
  shell.model.store->save(testing::account("Work", "KEY1"));
  model.accounts().reloadAccounts();
  EXPECT_TRUE(window.reloadAppsAction()->isEnabled());
  shell.model.store->remove("KEY1");
  model.accounts().reloadAccounts();
  EXPECT_FALSE(window.reloadAppsAction()->isEnabled());

  EXPECT_GE(window.minimumSizeHint().width(), 900);
  window.newWindowAction()->trigger();
  EXPECT_EQ(shell.app->windows().size(), 2u);
}

TEST(MainWindow, QuitAndCloseWindowHaveCtrlQAndCtrlWWhateverTheThemeLists) {
  const QKeySequence ctrlQ("Ctrl+Q"), ctrlW("Ctrl+W"), ctrlF4("Ctrl+F4"), altF4("Alt+F4");
  struct Case {
    QKeySequence own;
    QList<QKeySequence> theme;
    QList<QKeySequence> expected;
  };
  const Case cases[] = {
      {ctrlQ, {}, {ctrlQ}},                       // a key scheme without Quit (qt6ct's)
      {ctrlW, {ctrlF4, ctrlW}, {ctrlW, ctrlF4}},  // Close with Ctrl+F4 first
      {ctrlQ, {ctrlQ, altF4}, {ctrlQ, altF4}},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcutsWith(c.own, c.theme), c.expected) << c.own.toString().toStdString();

  // The menu's actions: ours first (the one the menu shows), then the platform theme's.
  ShellFixture shell;
  MainWindow& window = shell.window();
  struct Action {
    const char* name;
    QKeySequence own;
    QKeySequence::StandardKey command;
  };
  for (const Action& a : {Action{"quit", ctrlQ, QKeySequence::Quit}, Action{"closeWindow", ctrlW, QKeySequence::Close}}) {
    const auto* action = window.findChild<QAction*>(a.name);
    ASSERT_NE(action, nullptr) << a.name;
    EXPECT_EQ(action->shortcut(), a.own) << a.name;
    EXPECT_EQ(action->shortcuts(), shortcutsWith(a.own, QKeySequence::keyBindings(a.command))) << a.name;
  }
}

TEST(AppSidebar, AccountPickerAndEmptyTexts) {
  ShellFixture shell;
  shell.model.store->save(testing::account("Work", "KEY1"));
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  AppModelTesting::setApps(model, Loadable<CatalogueModel::Apps>::loaded({}));
  auto* picker = window.findChild<QComboBox*>("accountPicker");
  auto* empty = window.findChild<QLabel*>("appsEmpty");
  EXPECT_FALSE(picker->isVisibleTo(&window));
  EXPECT_EQ(empty->text(), "No apps on this account");

  shell.model.store->save(testing::account("Home", "KEY2"));
  model.accounts().reloadAccounts();
  EXPECT_TRUE(picker->isVisibleTo(&window));
  EXPECT_EQ(picker->count(), 2);
  EXPECT_EQ(picker->itemText(0), "Home");  // by name
  EXPECT_EQ(picker->currentData().toString(), "KEY1");  // the selection stays
  picker->setCurrentIndex(0);
  EXPECT_EQ(model.accounts().selectedKeyID(), std::optional<std::string>("KEY2"));
}

TEST(AppSidebar, DemoListSearchAndSelection) {
  ShellFixture shell;
  shell.demo();
  MainWindow& window = shell.window();
  shell.showDemoApps();
  AppModel& model = shell.app->model();
  auto* list = window.findChild<QListView*>("appList");
  auto* search = window.findChild<QLineEdit*>("searchField");
  auto* empty = window.findChild<QLabel*>("appsEmpty");
  ASSERT_TRUE(list && search && empty);
  const int all = list->model()->rowCount();
  EXPECT_GT(all, 3);

  search->setText("zzz");
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(empty->text(), "No match");
  search->setText("quill");
  ASSERT_EQ(list->model()->rowCount(), 1);
  list->setCurrentIndex(list->model()->index(0, 0));
  EXPECT_EQ(model.catalogue().selection(), std::optional<SidebarItem>(SidebarItem::app(demo::testing::kQuillnote)));
  // Clearing the search refills the list; the selection is shown again, not written.
  search->clear();
  EXPECT_EQ(list->model()->rowCount(), all);
  EXPECT_EQ(list->currentIndex().data(AppListModel::appIDRole).toString(), demo::testing::kQuillnote);
  testing::saveScreenshot(window, "main-window-demo");
}

// How many requests went to `path`, the query left aside.
std::size_t requestsTo(const ShellFixture& shell, std::string_view path) {
  std::size_t count = 0;
  for (const std::string& line : shell.model.transport->requestLines()) {
    const std::string target = line.substr(line.find(' ') + 1);
    if (target.substr(0, target.find('?')) == path) ++count;
  }
  return count;
}

// Requests hang, so each load stays under way until its task is restarted (and cancelled).
TEST(AppSidebar, AppsDownloadsAndStatusesLoadAgainForNewInputs) {
  ShellFixture shell;
  shell.model.store->save(testing::account("Work", "KEY1"));
  shell.model.store->save(testing::account("Home", "KEY2"));
  MainWindow& window = shell.window();
  AppModel& model = shell.app->model();
  auto grows = [&shell](std::string_view path, std::size_t before) {
    return QTest::qWaitFor([&] { return requestsTo(shell, path) > before; }, 10'000);
  };

  // The window's app-load task: the selected account's apps, then another account's.
  ASSERT_TRUE(grows("/v1/apps", 0));
  std::size_t apps = requestsTo(shell, "/v1/apps");
  model.accounts().setSelectedKeyID(model.accounts().selectedKeyID() == std::optional<std::string>("KEY1") ? "KEY2" : "KEY1");
  EXPECT_TRUE(grows("/v1/apps", apps));

  // Downloads: without a vendor number the sort says how to add one; saving the number loads,
  // and saving it again unchanged (idle once more) loads again rather than leaving the sort blank.
  auto* sort = window.findChild<QComboBox*>("sortPicker");
  sort->setCurrentIndex(sort->findData("downloads"));
  EXPECT_EQ(model.catalogue().downloads().state(), Loadable<CatalogueModel::Downloads>::State::failed);
  for (int save = 0; save < 2; ++save) {
    const std::size_t before = requestsTo(shell, "/v1/salesReports");
    model.sales().setVendorNumber("89012345");
    EXPECT_TRUE(grows("/v1/salesReports", before)) << save;
    EXPECT_EQ(model.catalogue().downloads().state(), Loadable<CatalogueModel::Downloads>::State::loading) << save;
  }

  // Statuses: a status filter loads them; a platform switch (idle again) loads them anew.
  apps = requestsTo(shell, "/v1/apps");
  window.findChild<QAction*>("filter-live")->trigger();
  ASSERT_TRUE(grows("/v1/apps", apps));
  apps = requestsTo(shell, "/v1/apps");
  EXPECT_EQ(model.catalogue().statuses().state(), Loadable<CatalogueModel::Statuses>::State::loading);
  model.catalogue().setPlatform(api::Platform::macOS);
  EXPECT_TRUE(grows("/v1/apps", apps));
  EXPECT_EQ(model.catalogue().statuses().state(), Loadable<CatalogueModel::Statuses>::State::loading);
}

// The window is at least 900 x 560, and where a section's screen needs more room (a row of
// buttons at large text), the window's minimum grows with it: a window made smaller would squeeze
// the screen's buttons below their texts.
TEST(MainWindow, ItsMinimumIs900By560OrWhatTheScreenNeeds) {
  ShellFixture shell;
  shell.demo();
  shell.registry.registerSection(AppSection::release, [](AppModel&, const client::AppRef&, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName("wideScreen");
    screen->setMinimumWidth(1100);
    return screen;
  });
  MainWindow& window = shell.window();
  shell.showDemoApps();
  const auto settled = [&] {
    for (int round = 0; round < 8; ++round) QCoreApplication::processEvents();  // the layouts, level by level
  };
  settled();
  EXPECT_EQ(window.minimumSizeHint().width(), 900);
  EXPECT_GE(window.minimumSizeHint().height(), 560);
  shell.app->model().catalogue().setSelection(SidebarItem::app(demo::testing::kQuillnote));
  window.root()->mainView()->setSection(AppSection::release);
  settled();
  auto* screen = window.findChild<QWidget*>("wideScreen");
  ASSERT_NE(screen, nullptr);
  EXPECT_GT(window.minimumSizeHint().width(), 1100);
  window.resize(900, 600);
  settled();
  EXPECT_GE(screen->width(), 1100);
}

// A registry that counts the screens it builds.
TEST(AppDetailView, EachSectionOrAppGetsAFreshScreen) {
  ScreenRegistry registry;
  std::map<AppSection, int> built;
  for (AppSection section : allAppSections) {
    registry.registerSection(section, [&built, section](AppModel&, const client::AppRef& app, QWidget* parent) -> QWidget* {
      ++built[section];
      auto* label = new QLabel(QString::fromStdString(app.name), parent);
      label->setObjectName(rawValue(section));
      return label;
    });
  }
  testing::ModelFixture fixture;
  auto model = fixture.makeModel();
  const client::AppRef app{"1", "Quillnote", "com.tidepool.quillnote"};

  AppDetailView pane(registry, *model, app, appSectionOrDefault(u"localization"));
  EXPECT_EQ(pane.screen()->objectName(), "localization");
  pane.setSection(AppSection::sales);
  pane.setSection(AppSection::sales);  // the same section keeps its screen
  pane.setSection(AppSection::pricing);
  pane.setSection(AppSection::sales);
  EXPECT_EQ(built[AppSection::sales], 2);
  EXPECT_EQ(built[AppSection::localization], 1);
  EXPECT_EQ(pane.findChildren<QLabel*>().size(), 1);  // old screens are gone
  EXPECT_EQ(static_cast<QLabel*>(pane.screen())->text(), "Quillnote");
  EXPECT_EQ(AppDetailView::windowTitle(app), "Quillnote — com.tidepool.quillnote");
}

TEST(MainView, SectionIsPerWindowAndKept) {
  ShellFixture shell;
  shell.demo();
  MainWindow& first = shell.window();
  shell.showDemoApps();
  shell.app->model().catalogue().setSelection(SidebarItem::app(demo::testing::kQuillnote));
  ASSERT_TRUE(shell.app->model().catalogue().selectedApp());
  MainView* view = first.root()->mainView();
  ASSERT_NE(qobject_cast<AppDetailView*>(view->detail()), nullptr);
  QWidget* pane = view->detail();
  first.findChild<QToolButton*>("section-sales")->click();
  EXPECT_EQ(view->section(), AppSection::sales);
  EXPECT_EQ(view->detail(), pane);  // the same pane, a new screen
  EXPECT_EQ(static_cast<AppDetailView*>(pane)->screen()->objectName(), "placeholder-sales");

  MainWindow* second = shell.app->newWindow();
  EXPECT_EQ(second->root()->section(), AppSection::sales);  // a new window starts from the kept choice
  second->findChild<QToolButton*>("section-release")->click();
  EXPECT_EQ(view->section(), AppSection::sales);  // the first window keeps its own
}

// The whole program on the demo account (its vendor number stored), its windows opening on one
// screen of `screen` (1920 x 1080 with its panel).
struct DemoWindow {
  explicit DemoWindow(QSize screen = QSize(1920, 1050)) {
    ScreenRegistry registry;
    registerScreens(registry);
    platform::Preferences preferences = demo.base.preferences();
    client::VendorNumbers::setVendorNumber(std::string(client::DemoMode::vendorNumber),
                                           demo::demoAccount().credentials.keyID, preferences);
    CorvaneApp::Options options = testing::demoAppOptions(demo);
    options.makeModel = [this] {
      AppModel::Dependencies dependencies = demo.base.dependencies();
      dependencies.transport = demo.gate;
      // The committed demo rates, so planning never reaches the rate service.
      dependencies.environment = platform::Environment{{"EXCHANGE_RATES_PATH", CVN_DEMO_RATES_FILE}};
      return std::make_unique<AppModel>(std::move(dependencies));
    };
    options.screens = [screen] { return QList<QRect>{QRect(QPoint(0, 0), screen)}; };
    app = std::make_unique<CorvaneApp>(std::move(registry), std::move(options));
    window = app->newWindow();
  }

  // Selects app `appID` once the apps have loaded and opens its `section`; false when a step did
  // not come about.
  bool open(const char* appID, AppSection section) {
    AppModel& model = app->model();
    if (!QTest::qWaitFor([&] { return model.catalogue().apps().state() == Loadable<CatalogueModel::Apps>::State::loaded; },
                         10'000)) {
      return false;
    }
    model.catalogue().setSelection(SidebarItem::app(appID));
    auto* picker = window->findChild<QToolButton*>(QStringLiteral("section-") + rawValue(section));
    if (picker == nullptr) return false;
    picker->click();
    return true;
  }

  testing::DemoModel demo;
  std::unique_ptr<CorvaneApp> app;
  MainWindow* window = nullptr;
};

// The same with the purchasing-power prices of Tidewatch planned.
struct PlannedPricesWindow : DemoWindow {
  // Opens the pricing section of Tidewatch and plans; false when a step did not come about.
  bool plan() {
    if (!open(demo::testing::kTidewatch, AppSection::pricing)) return false;
    view = window->findChild<PPPView*>();
    if (view == nullptr) return false;
    view->plan();
    if (!testing::DemoModel::settleWorkers() || view->result().state() != Loadable<PPPResult>::State::loaded) return false;
    QCoreApplication::processEvents();
    return true;
  }

  PPPView* view = nullptr;
};

// At the size it first opens at, the window shows the whole change table, Notes included.
TEST(MainWindow, OpensWideEnoughForThePurchasingPowerTableAndItsNotes) {
  PlannedPricesWindow shown;
  ASSERT_TRUE(shown.plan());
  EXPECT_EQ(shown.window->size(), QSize(1280, 800));
  auto* table = shown.window->findChild<QTableView*>("changeTable");
  ASSERT_NE(table, nullptr);
  const QHeaderView* header = table->horizontalHeader();
  const int notes = PPPChangeTableModel::notes;
  EXPECT_LE(header->sectionViewportPosition(notes) + header->sectionSizeHint(notes), table->viewport()->width());
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
  testing::saveScreenshot(*shown.window, "main-window-pricing");
}

// In a window 1000 wide, at the standard and at 125% text, the metric cards and the summary
// line below the table show their whole texts.
TEST(MainWindow, PurchasingPowerCardsAndSummaryFitA1000WideWindowAtAnyTextSize) {
  for (const double scale : {1.0, 1.25}) {
    SCOPED_TRACE(scale);
    const testing::ScopedTextSize textSize(scale);
    PlannedPricesWindow shown;
    shown.window->resize(1000, 700);
    ASSERT_TRUE(shown.plan());
    const QList<MetricView*> cards = shown.view->findChildren<MetricView*>();
    ASSERT_GE(cards.size(), 4);
    for (const MetricView* card : cards) {
      for (const char* part : {"metricLabel", "metricValue"}) {
        const auto* label = card->findChild<QLabel*>(part);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(testing::showsWholeText(*label)) << label->text().toStdString();
      }
    }
    for (const char* line : {"countLine", "dataLine"}) {
      const auto* label = shown.view->findChild<QLabel*>(line);
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(testing::showsWholeText(*label)) << label->text().toStdString();
    }
    if (scale > 1) testing::saveScreenshot(*shown.window, "main-window-pricing-1000-125");
  }
}

// On a 1024 x 768 screen at the standard and at 12.5 pt text, the window fits the screen's width
// and no button of any section's screen is narrower than its text.
TEST(MainWindow, EverySectionShowsItsButtonsWholeInA1024WideWindow) {
  for (const double points : {10.0, 12.5}) {
    SCOPED_TRACE(points);
    const testing::ScopedTextSize textSize(points / QApplication::font().pointSizeF());
    DemoWindow shown(QSize(1024, 768));
    for (const AppSection section : allAppSections) {
      SCOPED_TRACE(title(section).toStdString());
      ASSERT_TRUE(shown.open(demo::testing::kQuillnote, section));
      ASSERT_TRUE(testing::DemoModel::settleWorkers());
      for (int round = 0; round < 8; ++round) QCoreApplication::processEvents();  // the layouts, level by level
      EXPECT_LE(shown.window->width(), 1024);
      EXPECT_LE(shown.window->height(), 768);
      EXPECT_LE(shown.window->minimumSizeHint().width(), 1024);
      EXPECT_LE(shown.window->minimumSizeHint().height(), 768);
      auto* pane = shown.window->findChild<AppDetailView*>();
      ASSERT_NE(pane, nullptr);
      for (const QAbstractButton* button : pane->screen()->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(shown.window)) continue;
        EXPECT_GE(button->width(), button->sizeHint().width())
            << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" is squeezed";
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
            << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" is cut off";
      }
      if (points > 10) {
        testing::saveScreenshot(*shown.window, QStringLiteral("main-window-1024-125-") + rawValue(section));
      }
    }
  }
}

}  // namespace
}  // namespace cvn::app
