/*
 * Shows the builds of one app version in a window-modal sheet and passes the chosen build number
 * to a callback. The constructor builds four stacked pages and then starts the load; a background
 * job fetches the builds, and its outcome comes back to display(), which fills the model and picks
 * the page. Selecting a row enables the Plan button, and plan() closes the sheet before calling
 * back. One stop source links the sheet to its job: closing or destroying the sheet requests the
 * stop, and a late outcome is then ignored.
 */
#include "app/release/build_picker_sheet.h"

#include <utility>

#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/widgets/display_names.h"
#include "app/model/accounts_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/background.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/sheet_buttons.h"
#include "app/widgets/text_styles.h"

namespace cvn::app {

// The swap sits between the two reset calls because views must drop every index and cached row
// count they hold. Build references obtained from build() earlier do not survive it either.
void BuildListModel::setBuilds(std::vector<release::Build> builds) {
  beginResetModel();
  builds_ = std::move(builds);
  endResetModel();
}

// Rows have no children. The tree view asks this for each row, and without the zero for a valid
// parent every build would seem to contain the whole list again.
int BuildListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(builds_.size());
}

// The last enumerator is not a column but their count, 3, so a new column has to be added before
// it.
int BuildListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Column::columns; }

QVariant BuildListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty value here, before build() is reached, whose at() would throw.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // A build without attributes is treated as one with all of them unset: it shows "?" as its
  // number and is not marked expired.
  const api::BuildAttributes attributes = build(index.row()).attributes.value_or(api::BuildAttributes{});
  const bool expired = attributes.expired.value_or(false);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case Column::number: return QString::fromStdString(attributes.version.value_or("?"));
        case Column::state: return humanizedState(QString::fromStdString(attributes.processingState.value_or("")));
        case Column::expiry: return expired ? QStringLiteral("Expired") : QString();
        default: return {};
      }
    case Qt::ForegroundRole:
      if (index.column() == Column::state) return semanticColor(SemanticColor::secondary, QPalette());
      if (index.column() == Column::expiry) return semanticColor(SemanticColor::red, QPalette());
      return {};
    case Qt::FontRole:
      // A fixed-width font keeps the digits of the build numbers lined up from row to row.
      if (index.column() == Column::number) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
      return {};
    case Qt::TextAlignmentRole:
      return index.column() == Column::number ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
  }
}

BuildPickerSheet::BuildPickerSheet(AccountsModel& accounts, CatalogueModel& catalogue, client::AppRef app, std::string version, Confirm onConfirm,
                                   QWidget* parent)
    : QDialog(parent), accounts_(accounts), catalogue_(catalogue), app_(std::move(app)), version_(std::move(version)), onConfirm_(std::move(onConfirm)) {
  setObjectName(QStringLiteral("buildPickerSheet"));
  // The sheet is deleted once it closes, so callers must not keep a plain pointer to it beyond
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Attach Build"));
  setFixedWidth(420);
  const QString version_text = QString::fromStdString(version_);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  auto* title = new QLabel(windowTitle(), this);
  setTextStyle(*title, TextStyle::title2, QFont::Bold);
  auto* caption = new QLabel(QStringLiteral("Builds uploaded for version ") + version_text + QStringLiteral("."), this);
  // The version text is part of this label; plain text keeps Qt from reading it as markup.
  caption->setTextFormat(Qt::PlainText);
  setTextColor(*caption, SemanticColor::secondary);

  area_ = new QStackedWidget(this);
  auto* progress = new QProgressBar(area_);
  progress->setObjectName(QStringLiteral("buildsLoading"));
  // An equal minimum and maximum of 0 makes the bar a busy indicator, as the load reports no
  // progress.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMinimumHeight(200);
  progress->setAccessibleName(QStringLiteral("Loading builds"));
  error_ = new QLabel(area_);
  error_->setObjectName(QStringLiteral("buildsError"));
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(*error_, SemanticColor::red);
  empty_ = new EmptyStateView(QStringLiteral("No builds uploaded"), "shippingbox",
                              QStringLiteral("Upload a build for ") + version_text + QStringLiteral(" from Xcode first."),
                              {}, area_);
  list_ = new BuildListModel(this);
  view_ = new QTreeView(area_);
  view_->setObjectName(QStringLiteral("buildList"));
  view_->setAccessibleName(QStringLiteral("Builds"));
  view_->setModel(list_);
  view_->setRootIsDecorated(false);
  view_->setHeaderHidden(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setMinimumHeight(220);
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionResizeMode(BuildListModel::number, QHeaderView::Stretch);
  view_->header()->setSectionResizeMode(BuildListModel::state, QHeaderView::ResizeToContents);
  view_->header()->setSectionResizeMode(BuildListModel::expiry, QHeaderView::ResizeToContents);
  // The order sets the page numbers that display() uses: 0 loading, 1 error, 2 empty, 3 list.
  // Changing one means changing the other.
  for (QWidget* page : {static_cast<QWidget*>(progress), static_cast<QWidget*>(error_), empty_,
                        static_cast<QWidget*>(view_)})
    area_->addWidget(page);

  // The load ends with the sheet.
  connect(this, &QDialog::finished, this, [this] { stop_.request_stop(); });

  layout->addWidget(title);
  layout->addWidget(caption);
  layout->addWidget(area_, 1);
  planButton_ = addSheetButtons(*this, *layout, QStringLiteral("Plan"), [this] { plan(); });
  // The selection model exists only since setModel() above; setting another model later would
  // replace it and leave this connection on the old one.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const auto number = chosen();
    planButton_->setEnabled(number && !number->empty());
  });
  // Comes last because load() calls display() at once, which needs the pages and, on an immediate
  // failure, the error label.
  load();
}

// Covers a sheet destroyed without having been closed, for instance together with its parent,
// where finished() is not emitted.
BuildPickerSheet::~BuildPickerSheet() { stop_.request_stop(); }

std::optional<std::string> BuildPickerSheet::chosen() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const auto& attributes = list_->build(rows.first().row()).attributes;
  // A row shown as "?" gives an empty string here, not nullopt: something is selected, but it has
  // no number to attach, so the Plan button stays off.
  return attributes && attributes->version ? *attributes->version : std::string();
}

void BuildPickerSheet::load() {
  display(Loadable<std::vector<release::Build>>::loading());
  try {
    // An exception here comes before there is any job, so the outer catch turns it into the error
    // page.
    SelectedClient selected = selectedClient(accounts_);
    // The job gets its own copies of the version, app ID and platform and takes over the client,
    // so the background work never touches the sheet, which may be gone before it ends. The
    // platform is the one chosen when the sheet opens.
    runInBackground<std::vector<release::Build>>(
        stop_.get_token(),
        [client = std::move(selected.client), version = version_, appID = app_.id,
         platform = catalogue_.platform()](std::stop_token stop) {
          return release::Builds::forVersion(version, appID, platform, *client, stop).builds;
        },
        Done<std::vector<release::Build>>(this, [this](const Outcome<std::vector<release::Build>>& outcome) {
          if (stop_.stop_requested()) return;
          try {
            // A failed outcome throws from value(). This needs its own try, because the callback
            // runs after load() has returned and the outer catch no longer applies.
            display(Loadable<std::vector<release::Build>>::loaded(outcome.value()));
          } catch (...) {
            display(Loadable<std::vector<release::Build>>::failed(errorMessage(std::current_exception())));
          }
        }));
  } catch (...) {
    display(Loadable<std::vector<release::Build>>::failed(errorMessage(std::current_exception())));
  }
}

void BuildPickerSheet::display(const Loadable<std::vector<release::Build>>& builds) {
  using State = Loadable<std::vector<release::Build>>::State;
  switch (builds.state()) {
    // Idle has no page of its own and shows as loading.
    case State::idle:
    case State::loading: area_->setCurrentIndex(0); break;
    case State::failed:
      error_->setText(*builds.failure());
      area_->setCurrentIndex(1);
      break;
    case State::loaded:
      list_->setBuilds(*builds.value());
      // With no builds this gives page 2, the hint to upload one; otherwise page 3, the list
      // filled on the line before.
      area_->setCurrentIndex(builds.value()->empty() ? 2 : 3);
      break;
  }
}

void BuildPickerSheet::plan() {
  const auto number = chosen();
  // Checks the number again, so the rule does not rest on the button's state alone. After the
  // first successful call the callback is empty, and any further call ends here.
  if (!number || number->empty() || !onConfirm_) return;
  // Taking the callback out of the member makes it run at most once. It is now a local, as is the
  // number, so the last call needs nothing from the sheet that accept() has closed.
  Confirm confirm = std::exchange(onConfirm_, nullptr);
  accept();
  confirm(*number);
}

}  // namespace cvn::app
