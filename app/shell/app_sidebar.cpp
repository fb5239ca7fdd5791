/*
 * Builds the sidebar and keeps it in step with the accounts, catalogue, sales and settings models.
 * A user's choice is written to a model, and the model's change signal then leads to the matching
 * refill, so the widgets hold no state of their own that counts. Refills set widgets under a
 * QSignalBlocker, because an unblocked change would come back as if the user had made it.
 * refillApps ends in showSelection when the apps are loaded, as new rows lose their highlight;
 * restartTasks hands the background loads their current inputs.
 */
#include "app/shell/app_sidebar.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/app_icon_view.h"
#include "app/shell/app_list_model.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/sales_model.h"
#include "app/widgets/semantic_colors.h"
#include "app/shell/sidebar_settings.h"
#include "app/widgets/symbols.h"

namespace cvn::app {

namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  setTextColor(*label, SemanticColor::secondary);
  return label;
}

// A caption line with a symbol: the status and download notes above the list. Returns the text
// label; its parent row (with the symbol) is what shows and hides.
QLabel* noteLine(const QString& objectName, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 2, 8, 2);
  auto* symbol = new QLabel(row);
  symbol->setObjectName(QStringLiteral("noteSymbol"));
  layout->addWidget(symbol, 0, Qt::AlignTop);
  auto* label = new QLabel(row);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  setTextColor(*label, SemanticColor::secondary);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  layout->addWidget(label, 1);
  // The line takes no room until showNote has a text for it.
  row->hide();
  return label;
}

// Takes a label made by noteLine: it reaches the row as the label's parent and the symbol by its
// object name. Without a text the row is hidden and keeps its old content, which is replaced
// before it shows again.
void showNote(QLabel* label, const std::optional<QString>& text, std::string_view symbol) {
  QWidget* row = label->parentWidget();
  row->setVisible(text.has_value());
  if (!text) return;
  const int size = label->fontMetrics().height();
  row->findChild<QLabel*>(QStringLiteral("noteSymbol"))->setPixmap(Symbols::icon(symbol).pixmap(size, size));
  label->setText(*text);
  label->setToolTip(text->toHtmlEscaped());
}

// These are indexes into pages_, so their order has to match the order in which the constructor
// adds the pages.
enum Page { failedPage, loadingPage, listPage };

}  // namespace

// Keeps references to the models, the settings and the icon loader, so they have to outlive the
// sidebar. The widgets come first, then the connections, then a first fill from the current state.
AppSidebar::AppSidebar(AccountsModel& accounts, CatalogueModel& catalogue, SalesModel& sales, SidebarSettings& settings, AppIconLoader& icons, QWidget* parent)
    : QWidget(parent), accounts_(accounts), catalogue_(catalogue), sales_(sales), settings_(settings), icons_(icons) {
  setObjectName(QStringLiteral("appSidebar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  // "Account": the picker (two accounts or more) and the reviews inbox.
  accountHeader_ = sectionHeader(QStringLiteral("Account"), this);
  layout->addWidget(accountHeader_);
  accountPicker_ = new QComboBox(this);
  accountPicker_->setObjectName(QStringLiteral("accountPicker"));
  accountPicker_->setAccessibleName(QStringLiteral("Account"));
  accountPicker_->setToolTip(QStringLiteral("App Store Connect account"));
  layout->addWidget(accountPicker_);
  inbox_ = new QListWidget(this);
  inbox_->setObjectName(QStringLiteral("inboxEntry"));
  inbox_->addItem(new QListWidgetItem(Symbols::icon("tray"), QStringLiteral("Reviews Inbox")));
  inbox_->setFrameShape(QFrame::NoFrame);
  inbox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height comes from the first row's size hint, so the entry has to be added before this.
  inbox_->setFixedHeight(inbox_->sizeHintForRow(0) + 2 * inbox_->frameWidth() + 2);
  layout->addWidget(inbox_);

  // "Apps": the title, the sort picker and the filter menu on one row.
  auto* header = new QHBoxLayout;
  header->addWidget(sectionHeader(QStringLiteral("Apps"), this));
  header->addStretch(1);
  sortPicker_ = new QComboBox(this);
  sortPicker_->setObjectName(QStringLiteral("sortPicker"));
  sortPicker_->setAccessibleName(QStringLiteral("Sort Apps"));
  sortPicker_->setToolTip(QStringLiteral(
      "Sort apps by name, by the live version's release date, or by last month's first-time downloads"));
  sortPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The position in this picker doubles as an index into allAppSorts when the user picks, and
  // refreshChoices finds the position by casting the enum; the array therefore has to keep the
  // enum's order.
  for (AppSort sort : allAppSorts) sortPicker_->addItem(title(sort), rawValue(sort));
  header->addWidget(sortPicker_);
  filterMenu_ = new QToolButton(this);
  filterMenu_->setObjectName(QStringLiteral("filterMenu"));
  filterMenu_->setAccessibleName(QStringLiteral("Filter by Status"));
  filterMenu_->setAutoRaise(true);
  filterMenu_->setPopupMode(QToolButton::InstantPopup);
  filterMenu_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto* menu = new QMenu(filterMenu_);
  menu->setToolTipsVisible(true);
  menu->addSection(QStringLiteral("Show"));
  // A QActionGroup is exclusive by default: checking one filter unchecks the one before.
  auto* group = new QActionGroup(menu);
  for (AppStatusFilter filter : allAppStatusFilters) {
    QAction* action = menu->addAction(title(filter));
    action->setObjectName(QStringLiteral("filter-") + rawValue(filter));
    action->setToolTip(detail(filter));
    action->setCheckable(true);
    action->setData(rawValue(filter));
    group->addAction(action);
    // triggered follows a user's action and not setChecked, so refreshChoices can set the check
    // marks without a signal blocker.
    connect(action, &QAction::triggered, this, [this, filter] { settings_.setStatusFilter(filter); });
  }
  filterMenu_->setMenu(menu);
  header->addWidget(filterMenu_);
  layout->addLayout(header);

  downloadsProblem_ = noteLine(QStringLiteral("downloadsProblem"), this);
  layout->addWidget(downloadsProblem_->parentWidget());
  statusLine_ = noteLine(QStringLiteral("statusLine"), this);
  layout->addWidget(statusLine_->parentWidget());

  // The apps, by the state of their load.
  pages_ = new QStackedWidget(this);
  auto* failedBox = new QWidget(pages_);
  auto* failedLayout = new QVBoxLayout(failedBox);
  failure_ = new QLabel(failedBox);
  failure_->setObjectName(QStringLiteral("appsFailure"));
  failure_->setTextFormat(Qt::PlainText);
  failure_->setWordWrap(true);
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setTextColor(*failure_, SemanticColor::red);
  failedLayout->addWidget(failure_);
  retry_ = new QPushButton(QStringLiteral("Retry"), failedBox);
  retry_->setObjectName(QStringLiteral("retryApps"));
  failedLayout->addWidget(retry_, 0, Qt::AlignLeft);
  failedLayout->addStretch(1);
  pages_->addWidget(failedBox);

  auto* loadingBox = new QWidget(pages_);
  auto* loadingLayout = new QVBoxLayout(loadingBox);
  auto* progress = new QProgressBar(loadingBox);
  progress->setObjectName(QStringLiteral("appsProgress"));
  // An equal minimum and maximum of 0 make the bar a busy indicator, as no share of the load is
  // known.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  loadingLayout->addWidget(progress);
  loadingLayout->addStretch(1);
  pages_->addWidget(loadingBox);

  auto* listBox = new QWidget(pages_);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  emptyText_ = new QLabel(listBox);
  emptyText_->setObjectName(QStringLiteral("appsEmpty"));
  setTextColor(*emptyText_, SemanticColor::secondary);
  emptyText_->setContentsMargins(8, 4, 8, 4);
  listLayout->addWidget(emptyText_);
  rows_ = new AppListModel(this);
  list_ = new QListView(listBox);
  list_->setObjectName(QStringLiteral("appList"));
  list_->setAccessibleName(QStringLiteral("Apps"));
  list_->setModel(rows_);
  list_->setItemDelegate(new AppRowDelegate(icons_, list_));
  // Lets the view measure one row for all of them; this holds because AppRowDelegate::sizeHint
  // ignores the index.
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  listLayout->addWidget(list_, 1);
  pages_->addWidget(listBox);
  layout->addWidget(pages_, 1);

  connect(accountPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the picker has no current entry; that must not be written as an
    // account.
    if (index < 0) return;
    accounts_.setSelectedKeyID(accountPicker_->itemData(index).toString().toStdString());
  });
  connect(sortPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) settings_.setSort(allAppSorts[static_cast<std::size_t>(index)]);
  });
  connect(inbox_, &QListWidget::itemSelectionChanged, this, [this] {
    // The signal also comes when the selection is emptied, which is no choice of the inbox.
    if (!inbox_->selectedItems().isEmpty()) catalogue_.setSelection(SidebarItem::inbox());
  });
  // setModel gives the view a new selection model, so this connection has to come after it, and
  // another setModel would need it made again.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { choose(index); });
  connect(retry_, &QPushButton::clicked, this, [this] { catalogue_.loadApps(true); });
  // Repaints the whole viewport without looking up which rows use the icon; paint asks the loader
  // for the image again.
  connect(&icons_, &AppIconLoader::loaded, list_->viewport(), [this] { list_->viewport()->update(); });
  connect(&settings_, &SidebarSettings::changed, this, [this] {
    refreshChoices();
    refillApps();
    restartTasks();
  });
  connect(&accounts_, &AccountsModel::changed, this, [this](AccountsModel::Field field) {
    // Both fields can change the picker's content or the key ID in the task keys; other account
    // fields leave the sidebar as it is.
    if (field == AccountsModel::Field::accounts || field == AccountsModel::Field::selectedKeyID) {
      refillAccounts();
      restartTasks();
    }
  });
  connect(&sales_, &SalesModel::changed, this, [this](SalesModel::Field field) {
    if (field == SalesModel::Field::vendorRevision) restartTasks();
  });
  connect(&catalogue_, &CatalogueModel::changed, this, [this](CatalogueModel::Field field) {
    using F = CatalogueModel::Field;
    switch (field) {
      case F::platform:
      case F::statusesResets:
        // These are parts of the status key alone; the rows change later, when the statuses
        // themselves do.
        restartTasks();
        break;
      case F::apps:
      case F::listings:
      case F::statuses:
        refillApps();
        break;
      case F::downloads:
        refillApps();
        // Every return to idle (a vendor number saved, even unchanged; new reports keys) loads
        // them again, whatever the task's inputs.
        if (catalogue_.downloads().state() == Loadable<CatalogueModel::Downloads>::State::idle) {
          // The key may be the same as at the last start, so the task is cancelled before
          // restartTasks offers that key again.
          downloadsTask_.cancel();
          restartTasks();
        }
        break;
      case F::selection:
        showSelection();
        break;
      default:
        break;
    }
  });

  // The connections above report later changes only, so the present state is brought in here.
  refillAccounts();
  refreshChoices();
  refillApps();
  restartTasks();
}

AppSidebar::~AppSidebar() = default;

void AppSidebar::setSearch(const QString& search) {
  // Setting the same text again would rebuild the rows for nothing.
  if (search == search_) return;
  search_ = search;
  refillApps();
}

void AppSidebar::refillAccounts() {
  // Filling an empty combo box makes its first entry current; unblocked, that would select the
  // first account in the model.
  const QSignalBlocker blocker(accountPicker_);
  accountPicker_->clear();
  const auto& accounts = accounts_.accounts();
  for (const client::Account& account : accounts) {
    accountPicker_->addItem(QString::fromStdString(account.name), QString::fromStdString(account.credentials.keyID));
  }
  const auto& selected = accounts_.selectedKeyID();
  // findData gives -1 for a key ID that is not among the accounts, and the picker then shows no
  // entry, as it does with none selected.
  accountPicker_->setCurrentIndex(selected ? accountPicker_->findData(QString::fromStdString(*selected)) : -1);
  accountPicker_->setVisible(accounts.size() >= 2);
}

void AppSidebar::refreshChoices() {
  {
    const QSignalBlocker blocker(sortPicker_);
    sortPicker_->setCurrentIndex(static_cast<int>(settings_.sort()));
  }
  const AppStatusFilter filter = settings_.statusFilter();
  for (QAction* action : filterMenu_->menu()->actions()) {
    // The menu's "Show" heading is an action too; it is not checkable and is passed over.
    if (action->isCheckable()) action->setChecked(action->data().toString() == rawValue(filter));
  }
  const bool all = filter == AppStatusFilter::all;
  filterMenu_->setIcon(Symbols::icon(all ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"));
  filterMenu_->setToolTip((all ? QStringLiteral("Filter apps by their App Store Connect status on this platform")
                               : QStringLiteral("Showing ") + title(filter).toLower() + QStringLiteral(" apps. ") +
                                     detail(filter))
                              .toHtmlEscaped());
}

// Sets the notes first, then picks the page by the state of the apps' load, and builds rows for a
// loaded list alone. It runs for a change of search, settings, listings, statuses or downloads as
// well, and rebuilds the rows from the start.
void AppSidebar::refillApps() {
  const AppSort sort = settings_.sort();
  const AppStatusFilter filter = settings_.statusFilter();

  // The notes above the list.
  std::optional<QString> downloadsNote;
  // Failed downloads matter to the list only while it is sorted by them; under another sort the
  // note goes away.
  if (sort == AppSort::downloads) {
    if (const QString* failure = catalogue_.downloads().failure()) downloadsNote = *failure;
  }
  showNote(downloadsProblem_, downloadsNote, "exclamationmark.triangle");
  std::optional<QString> statusNote;
  std::string_view statusSymbol = "hourglass";
  if (filter != AppStatusFilter::all) {
    // A failure is looked for before the loading state and brings the warning symbol in place of
    // the hourglass.
    if (const QString* failure = catalogue_.statuses().failure()) {
      statusNote = *failure;
      statusSymbol = "exclamationmark.triangle";
    } else if (catalogue_.statuses().state() == Loadable<StatusRows>::State::loading) {
      statusNote = QStringLiteral("Reading each app's status…");
    }
  }
  showNote(statusLine_, statusNote, statusSymbol);

  const Loadable<CatalogueModel::Apps>& apps = catalogue_.apps();
  switch (apps.state()) {
    case Loadable<CatalogueModel::Apps>::State::failed:
      failure_->setText(*apps.failure());
      pages_->setCurrentIndex(failedPage);
      // Removes the old rows so that rowOf finds no app behind the hidden page. Returning here
      // skips showSelection: the catalogue keeps its selection, and the highlight comes back with
      // the loaded list.
      rows_->setRows({});
      return;
    case Loadable<CatalogueModel::Apps>::State::idle:
    case Loadable<CatalogueModel::Apps>::State::loading:
      pages_->setCurrentIndex(loadingPage);
      rows_->setRows({});
      return;
    case Loadable<CatalogueModel::Apps>::State::loaded:
      break;
  }
  const State state{sort, filter, search_, catalogue_.statuses(), catalogue_.listings(), catalogue_.downloads()};
  // Filters first, so the sort handles just the apps that will show; both steps and the subtitles
  // work from the same state.
  const std::vector<client::AppRef> visible = sorted(filtered(*apps.value(), state), state);
  std::vector<AppListModel::Row> rows;
  rows.reserve(visible.size());
  for (const client::AppRef& app : visible) {
    const auto listing = catalogue_.listings().find(app.id);
    QString icon;
    // An app without a listing, or whose listing has no icon, keeps an empty icon address.
    if (listing != catalogue_.listings().end() && listing->second.icon) icon = QString::fromStdString(*listing->second.icon);
    rows.push_back({app, subtitle(app, state), std::move(icon)});
  }
  // Tells an account without apps from a search or filter that leaves none: 12 apps with 0 visible
  // read "No match".
  emptyText_->setText(visible.empty() ? (apps.value()->empty() ? QStringLiteral("No apps on this account")
                                                               : QStringLiteral("No match"))
                                      : QString());
  emptyText_->setVisible(visible.empty());
  {
    // Keeps the reset from reaching choose() through the selection model; showSelection restores
    // the highlight afterwards.
    const QSignalBlocker blocker(list_->selectionModel());
    rows_->setRows(std::move(rows));
  }
  pages_->setCurrentIndex(listPage);
  showSelection();
}

void AppSidebar::showSelection() {
  // Shows the model's selection; never writes it back.
  const std::optional<SidebarItem>& selection = catalogue_.selection();
  {
    const QSignalBlocker blocker(inbox_);
    inbox_->item(0)->setSelected(selection && selection->kind == SidebarItem::Kind::inbox);
  }
  // An app that the search or filter hides has no row and gives -1 like the inbox does: the
  // highlight goes, while the catalogue's selection stays.
  const int row = selection && selection->kind == SidebarItem::Kind::app ? rows_->rowOf(selection->appID) : -1;
  {
    const QSignalBlocker blocker(list_->selectionModel());
    if (row < 0) {
      // clear() drops the current index along with the selection. choose() hangs on
      // currentChanged, so an app left current behind the inbox could not be picked again by
      // clicking it.
      list_->selectionModel()->clear();
    } else {
      list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::ClearAndSelect);
    }
  }
  // With the selection model's signals blocked the list never heard of the change: without a
  // repaint the app's highlight would stay beside the inbox's.
  list_->viewport()->update();
  // The view did not hear of the new current row either, so it has to be scrolled there
  // explicitly.
  if (row >= 0) list_->scrollTo(rows_->index(row));
}

void AppSidebar::choose(const QModelIndex& index) {
  // An invalid index means that no row is current any more, which is not a user's choice; the
  // catalogue's selection stays.
  if (!index.isValid()) return;
  {
    const QSignalBlocker blocker(inbox_);
    // Clears the other list at once, so that the inbox and an app are not highlighted together.
    inbox_->clearSelection();
  }
  catalogue_.setSelection(SidebarItem::app(index.data(AppListModel::appIDRole).toString().toStdString()));
}

// Gives the two loads a key made of the values they depend on, so a caller can run this after any
// change without working out which load it touches. A new input to a load has to join its key, or
// a change of it would go unnoticed.
void AppSidebar::restartTasks() {
  const AppSort sort = settings_.sort();
  const AppStatusFilter filter = settings_.statusFilter();
  const std::string keyID = accounts_.selectedKeyID().value_or(std::string());
  std::string reportsKeyID;
  if (const auto account = accounts_.selectedAccount(); account && account->reportsCredentials) {
    reportsKeyID = account->reportsCredentials->keyID;
  }
  // The bars keep neighbouring parts apart: key ID A1 with vendor 2 gives "A1|2", and A with 12
  // gives "A|12". Without reports credentials the last part is empty.
  const QString downloadsKey = rawValue(sort) + QLatin1Char('|') + QString::fromStdString(keyID) + QLatin1Char('|') +
                               QString::fromStdString(sales_.vendorNumber()) + QLatin1Char('|') +
                               QString::fromStdString(reportsKeyID);
  // The task is started under other sorts too, with a body that loads nothing; choosing the
  // downloads sort then changes the key. The sort is captured by value, so the body matches its
  // key even if the settings change.
  downloadsTask_.start(downloadsKey, [this, sort](std::stop_token stop) {
    if (sort == AppSort::downloads) catalogue_.loadDownloads({}, std::move(stop));
  });
  // StatusLoadKey: active, platform, key ID, resets.
  const bool active = filter != AppStatusFilter::all;
  // With a filter on, key ID K7 and 3 resets, the key is "1|", the platform, then "|1K7|3". The 1
  // before the key ID marks that an account is selected, so an empty key ID differs from no
  // selection.
  const QString statusKey = QString::number(active) + QLatin1Char('|') +
                            QString::fromUtf8(api::platformRawValue(catalogue_.platform()).data()) + QLatin1Char('|') +
                            (accounts_.selectedKeyID() ? QStringLiteral("1") + QString::fromStdString(keyID) : QString()) +
                            QLatin1Char('|') + QString::number(catalogue_.statusesResets());
  statusTask_.start(statusKey, [this, active](std::stop_token stop) {
    if (active) catalogue_.loadStatuses({}, std::move(stop));
  });
}

}  // namespace cvn::app
