/*
 * Shows an app's store localizations as a locale list beside an editor, and starts the jobs that
 * translate, fill, carry, review or remove them. A load fetches the reports in the background, and
 * setReports() rebuilds the content from them and then refreshes the toolbar. Typed edits live in
 * drafts_, keyed by locale, apart from the reports, so they outlast a rebuild of the widgets and a
 * reload of the same platform. The menu commands and the editor's review go through run(), which
 * lists the job in jobs_, passes it a stop token and ends in finishJob(). The toolbar has to be
 * built before the first refresh(), which uses its widgets unchecked.
 */
#include "app/listing/localization_view.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/model/background.h"
#include "app/widgets/display_names.h"
#include "app/widgets/empty_state_view.h"
#include "app/model/error_message.h"
#include "app/listing/locale_editor.h"
#include "app/listing/locale_picker.h"
#include "app/widgets/screen_parts.h"
#include "app/model/selected_client.h"
#include "app/widgets/semantic_colors.h"
#include "app/widgets/symbols.h"
#include "app/widgets/text_styles.h"
#include "app/listing/translator_factory.h"
#include "core/api/locales.h"
#include "core/platform/cancellation.h"

namespace cvn::app {
namespace {

QString joinedNames(const std::vector<std::string>& keys) {
  QStringList names;
  for (const std::string& key : keys) names << humanizedState(QString::fromStdString(key));
  return names.join(QStringLiteral(", "));
}

// One row of the locale list: name and code, then the Edited and Blank marks.
QWidget* localeRow(const localization::MetadataReport& report, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(6, 3, 6, 3);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  auto* name = new QLabel(localeDisplayName(report.locale), row);
  name->setTextFormat(Qt::PlainText);
  auto* code = new QLabel(QString::fromStdString(report.locale), row);
  code->setTextFormat(Qt::PlainText);
  setTextStyle(*code, TextStyle::caption);
  setTextColor(*code, SemanticColor::secondary);
  names->addWidget(name);
  names->addWidget(code);
  layout->addLayout(names, 1);

  const int size = row->style()->pixelMetric(QStyle::PM_SmallIconSize);
  const qreal ratio = row->devicePixelRatioF();
  auto* edited = new QLabel(row);
  // refreshMarks() finds the label by this name. It starts hidden because the row is built from
  // the report alone, without knowledge of drafts.
  edited->setObjectName(QStringLiteral("editedMark"));
  // In the icon's own colours: a mark tinted like the selection would vanish on the selected row.
  edited->setPixmap(Symbols::icon("pencil.circle.fill").pixmap(size, size));
  edited->setAccessibleName(QStringLiteral("Edited"));
  edited->setToolTip(QStringLiteral("Edited"));
  edited->hide();
  layout->addWidget(edited);

  // Worked out from the report when the row is built, so typing into a blank field leaves this
  // mark as it is until the rows are built again from a new load.
  const std::vector<std::string> blank = blankFields(report);
  if (!blank.empty()) {
    auto* mark = new QLabel(row);
    mark->setObjectName(QStringLiteral("blankMark"));
    mark->setPixmap(Symbols::tintedPixmap("exclamationmark.circle.fill",
                                          semanticColor(SemanticColor::orange, row->palette()), size, ratio));
    const QString names = joinedNames(blank);
    // The paragraph tag makes Qt treat the tooltip as rich text, which wraps a long list of names
    // instead of showing one wide line. Being rich text, the names must be escaped.
    mark->setToolTip(QStringLiteral("<p>") + (QStringLiteral("Blank: ") + names).toHtmlEscaped() + QStringLiteral("</p>"));
    mark->setAccessibleName(QStringLiteral("Blank fields: ") + names);
    layout->addWidget(mark);
  }
  return row;
}

}  // namespace

LocalizationView::LocalizationView(AppModel& model, client::AppRef app, Options options, QWidget* parent)
    : QWidget(parent), model_(model), app_(std::move(app)), options_(std::move(options)) {
  setObjectName(QStringLiteral("localizationView"));
  // Only these two options get a default here; makeTranslator is handed on to the jobs as given.
  if (!options_.translationAvailable) options_.translationAvailable = [] { return app::translationAvailable(); };
  if (!options_.openSettings) {
    options_.openSettings = [this] {
      // Looked up at each call rather than kept, so it uses the window the view is in at that
      // moment. Without such an action there, nothing happens.
      if (auto* action = window()->findChild<QAction*>(QStringLiteral("openSettings"))) action->trigger();
    };
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(this);
  buildToolbar(bar);
  auto* contentArea = new QWidget(this);
  contentLayout_ = new QVBoxLayout(contentArea);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(divider(this));
  layout->addWidget(contentArea, 1);

  // Only a platform change matters here, and only while loadTask_ is active. Otherwise showEvent()
  // starts the load with whatever platform is current when the view is next shown.
  connect(&model_.catalogue(), &CatalogueModel::changed, this, [this](CatalogueModel::Field field) {
    if (field != CatalogueModel::Field::platform || !loadTask_.isActive()) return;
    // Another platform: the running load is cancelled and writes nothing; a new one starts.
    loadTask_.start(model_.catalogue().platform(), [this](std::stop_token stop) { startLoad(std::move(stop)); });
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) refreshTranslationAvailability();
  });
  // Any window about to close (the Settings window, say) may have changed the translation setup.
  qApp->installEventFilter(this);

  // Puts up the reading panel for the initial state before any load has begun. Both calls come
  // after buildToolbar() and the creation of contentLayout_, which they use.
  showContent();
  refresh();
}

LocalizationView::~LocalizationView() {
  qApp->removeEventFilter(this);
  // load() passes this source's token to startLoad(), so a reload still under way is told to stop.
  lifetime_.request_stop();
  if (alert_) {
    // Disconnected before deletion, so that closing the alert can't call back into a view that is
    // being destroyed.
    alert_->disconnect(this);
    delete alert_;
  }
}

void LocalizationView::buildToolbar(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 8,
                          style()->pixelMetric(QStyle::PM_LayoutRightMargin), 8);

  versionLabel_ = new QLabel(bar);
  versionLabel_->setObjectName(QStringLiteral("versionLabel"));
  versionLabel_->setTextFormat(Qt::PlainText);
  setTextStyle(*versionLabel_, TextStyle::headline, QFont::DemiBold);
  stateLabel_ = new QLabel(bar);
  stateLabel_->setObjectName(QStringLiteral("stateLabel"));
  stateLabel_->setTextFormat(Qt::PlainText);
  setTextColor(*stateLabel_, SemanticColor::secondary);
  countLabel_ = new QLabel(bar);
  countLabel_->setObjectName(QStringLiteral("countLabel"));
  setTextColor(*countLabel_, SemanticColor::secondary);

  errorLine_ = new ErrorLine(bar);
  workIndicator_ = new BusyLine(bar);
  workIndicator_->setObjectName(QStringLiteral("workIndicator"));
  // A child of the work indicator, so it appears and disappears with it and needs no handling of
  // its own in refresh().
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), workIndicator_);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(cancel, &QPushButton::clicked, this, &LocalizationView::cancelJobs);
  workIndicator_->layout()->addWidget(cancel);

  // The slot is auto because the callers pass both member function pointers and lambdas. With this
  // as the context object, the connection ends when the view is destroyed.
  auto addItem = [this](QMenu* menu, const QString& title, const char* name, auto slot) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
  };

  auto* translateMenu = new QMenu(bar);
  translateMenu->setToolTipsVisible(true);
  // An action used as a line of text: it is disabled for good, and refresh() changes only whether
  // it shows.
  translationHint_ = translateMenu->addAction(
      QStringLiteral("No translation service. Install Claude Code, or add an Anthropic or OpenAI key."));
  translationHint_->setObjectName(QStringLiteral("translationHint"));
  translationHint_->setEnabled(false);
  chooseService_ = addItem(translateMenu, QStringLiteral("Choose a Translation Service…"), "chooseTranslationService",
                           [this] { options_.openSettings(); });
  hintSeparator_ = translateMenu->addSeparator();
  addLanguagesAction_ = addItem(translateMenu, QStringLiteral("Add Languages…"), "addLanguages",
                                &LocalizationView::showAddLanguages);
  // No list of codes stands for every missing language; the picker sheet passes an explicit list
  // instead.
  addEveryAction_ = addItem(translateMenu, QStringLiteral("Add Every Missing Language"), "addEveryMissingLanguage",
                            [this] { addLanguages(std::nullopt); });
  translateMenu->addSeparator();
  fillAction_ = addItem(translateMenu, QStringLiteral("Fill Locales from en-US"), "fillFromEnglish",
                        &LocalizationView::fillFromEnglish);
  fillAction_->setToolTip(
      QStringLiteral("Fills blank fields in every locale: copies the shipped text, or translates en-US's new What's New"));
  retranslateAction_ = addItem(translateMenu, QStringLiteral("Retranslate Everything from en-US…"), "retranslateAll",
                               &LocalizationView::showRetranslateConfirmation);

  auto* moreMenu = new QMenu(bar);
  // Kept together because refresh() enables or disables them as one group. Remove Locales joins
  // the vector after the separator has been added, so that the separator falls above it in the
  // menu.
  moreActions_ = {
      addItem(moreMenu, QStringLiteral("Carry What's New from Shipped Version"), "carryWhatsNew",
              [this] { carry(localization::Carry::Field::whatsNew); }),
      addItem(moreMenu, QStringLiteral("Carry Promotional Text from Shipped Version"), "carryPromotionalText",
              [this] { carry(localization::Carry::Field::promotionalText); }),
      addItem(moreMenu, QStringLiteral("Copy Support and Privacy URLs from en-US"), "copySupportURLs",
              &LocalizationView::copySupportURLs),
  };
  moreMenu->addSeparator();
  moreActions_.push_back(
      addItem(moreMenu, QStringLiteral("Remove Locales…"), "removeLocales", &LocalizationView::showRemoveLocales));

  auto menuButton = [bar](const QString& title, const char* name, const char* symbol, QMenu* menu) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(title);
    button->setIcon(Symbols::icon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    return button;
  };
  translateButton_ = menuButton(QStringLiteral("Translate"), "translateMenuButton", "character.bubble", translateMenu);
  moreButton_ = menuButton(QStringLiteral("More"), "moreMenuButton", "ellipsis.circle", moreMenu);
  moreButton_->setAccessibleName(QStringLiteral("More"));
  reloadAction_ = new QAction(Symbols::icon("arrow.clockwise"), QStringLiteral("Reload"), this);
  reloadAction_->setObjectName(QStringLiteral("reloadAction"));
  reloadAction_->setToolTip(QStringLiteral("Read the listing again"));
  connect(reloadAction_, &QAction::triggered, this, &LocalizationView::load);
  auto* reload = new QToolButton(bar);
  reload->setObjectName(QStringLiteral("reloadButton"));
  // The button takes its icon, tooltip and enabled state from the action, so refresh() needs to
  // set only the action.
  reload->setDefaultAction(reloadAction_);
  reload->setToolButtonStyle(Qt::ToolButtonIconOnly);

  row->addWidget(versionLabel_);
  row->addWidget(stateLabel_);
  row->addWidget(countLabel_);
  row->addStretch(1);
  row->addWidget(errorLine_, 2);
  row->addWidget(workIndicator_);
  row->addWidget(translateButton_);
  row->addWidget(moreButton_);
  row->addWidget(reload);
}

// The view may have been hidden while the platform or the translation setup changed, so both are
// looked at again on showing. The load is keyed by platform, and the stop token comes from
// loadTask_ rather than from lifetime_.
void LocalizationView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshTranslationAvailability();
  loadTask_.start(model_.catalogue().platform(), [this](std::stop_token stop) { startLoad(std::move(stop)); });
}

// Installed on the application, so it sees the events of other objects too; the event type is
// tested first to keep that cheap. The isWidgetType() test must come before the cast. The view's
// own window is left out, and the event is passed on, so the closing window still handles its
// close.
bool LocalizationView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
      watched != window()) {
    refreshTranslationAvailability();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Loading and drafts ----

void LocalizationView::load() { startLoad(lifetime_.get_token()); }

// Reads the reports for the current platform in the background and shows the outcome on the GUI
// thread. A reload of a platform already loaded leaves the list and editor on screen meanwhile;
// after a failure, or for another platform, the reading panel replaces the content.
void LocalizationView::startLoad(std::stop_token stop) {
  const api::Platform platform = model_.catalogue().platform();
  // loadedPlatform_ changes only when a load succeeds. Say A is loaded and the user switches to B
  // and back before B arrives: the first switch drops A's drafts, the second finds A still
  // recorded and only shows the reading panel again.
  if (loadedPlatform_ != platform) {
    drafts_.clear();
    setReports(Reports::loading());
  } else if (reports_.state() != Reports::State::loaded) {
    setReports(Reports::loading());
  }
  SelectedClient selected;
  try {
    // Failing to get a client is shown in the content area like a failed read, instead of escaping
    // into Qt's event handling.
    selected = selectedClient(model_.accounts());
  } catch (...) {
    setReports(Reports::failed(errorMessage(std::current_exception())));
    return;
  }
  using List = std::vector<localization::MetadataReport>;
  runInBackground<List>(
      stop,
      [client = std::move(selected.client), appID = app_.id, platform](std::stop_token stop) {
        // The client, app id and platform are captured by value, so the background work never
        // touches the view, which may be gone before it ends.
        return localization::Metadata::reports(*client, appID, platform, stop);
      },
      Done<List>(this, [this, stop, platform](const Outcome<List>& outcome) {
        // A cancelled load, or one of a platform no longer shown, writes nothing.
        if (stop.stop_requested() || model_.catalogue().platform() != platform) return;
        // A failure replaces the list on screen but leaves drafts_ alone, so typed edits are still
        // there when Try Again succeeds for the same platform.
        if (!outcome.ok()) {
          setReports(Reports::failed(errorMessage(outcome.error())));
          return;
        }
        const List& list = outcome.value();
        // Drafts and selection are brought in line with the new list before setReports(), because
        // that call builds the rows, the marks and the editor from them.
        loadedPlatform_ = platform;
        drafts_ = prunedDrafts(drafts_, list);
        selected_ = selectionAfterLoad(selected_, list);
        setReports(Reports::loaded(list));
      }));
}

// Reached from the list's own change signal as well as directly. In the first case the row is
// already current and setting it again changes nothing; in the second the list has to be moved to
// match. A locale without a row leaves no row current.
void LocalizationView::setSelected(std::optional<std::string> locale) {
  if (locale == selected_) return;
  selected_ = std::move(locale);
  if (list_ != nullptr) {
    // Without the blocker, setCurrentRow(-1) would come back here as a selection of nothing and
    // clear selected_ before the loop could compare against it.
    const QSignalBlocker blocker(list_);
    list_->setCurrentRow(-1);
    for (int i = 0; i < list_->count(); ++i) {
      if (selected_ && list_->item(i)->data(Qt::UserRole).toString().toStdString() == *selected_) list_->setCurrentRow(i);
    }
  }
  showDetail();
  emit stateChanged();
}

// What the editor shows: the stored draft if there is one, else the values of the report itself.
ListingFields LocalizationView::draft(const localization::MetadataReport& report) const {
  const auto entry = drafts_.find(report.locale);
  return entry != drafts_.end() ? entry->second : listingFieldValues(report);
}

// The editor calls this with changed fields, so only the marks are updated. Going through
// showDetail() would replace the very editor that is making the call.
void LocalizationView::setDraft(const std::string& locale, ListingFields fields) {
  drafts_[locale] = std::move(fields);
  refreshMarks();
  emit stateChanged();
}

// A null draft tells the free function that nothing was typed for this locale. The app:: prefix is
// needed because this method's name hides that function.
ListingFields LocalizationView::editedFields(const localization::MetadataReport& report) const {
  const auto entry = drafts_.find(report.locale);
  return app::editedFields(report, entry != drafts_.end() ? &entry->second : nullptr);
}

// Before a successful load there are no reports, so the resolver gets an empty list of codes.
std::vector<std::string> LocalizationView::missingLocales() const {
  std::vector<std::string> codes;
  if (const auto* list = reports_.value()) {
    for (const auto& report : *list) codes.push_back(report.locale);
  }
  return api::Locales::resolveList(codes);
}

// Called on showing, when the application becomes active and when another window closes, mostly
// with nothing changed; the comparison then saves a refresh.
void LocalizationView::refreshTranslationAvailability() {
  const bool available = options_.translationAvailable();
  if (available == translationAvailable_) return;
  translationAvailable_ = available;
  refresh();
}

// ---- Jobs ----

std::optional<QString> LocalizationView::work() const {
  // Jobs are kept in starting order, so the newest one names the work. With A and then B running
  // the line reads B's text, and goes back to A's if B ends first.
  if (jobs_.empty()) return std::nullopt;
  return jobs_.back()->progress;
}

// The single way to start a job. The RunningJob is shared by jobs_, which cancelJobs() walks, and
// the completion callback, which hands the same pointer to finishJob() for removal. An error left
// by an earlier job is cleared as the new one starts.
void LocalizationView::run(const QString& progress, ListingJobs::Job job) {
  auto running = std::make_shared<RunningJob>();
  running->progress = progress;
  jobs_.push_back(running);
  error_.reset();
  refresh();
  // The reload callback holds a QPointer because it may be called after the view has been
  // destroyed; it then does nothing.
  ListingJobs::start(
      model_, app_, this, std::move(job),
      [screen = QPointer<LocalizationView>(this)] {
        if (screen) screen->load();
      },
      running->stop.get_token(),
      Done<std::optional<QString>>(this, [this, running](const Outcome<std::optional<QString>>& outcome) {
        finishJob(running, outcome);
      }));
}

// Removes the job by pointer identity, so two jobs with the same progress text are not confused.
// The job leaves jobs_ before refresh(), which would otherwise still count it as running and keep
// the menus as they are during work.
void LocalizationView::finishJob(const std::shared_ptr<RunningJob>& job, const Outcome<std::optional<QString>>& outcome) {
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  std::optional<QString> notice;
  try {
    // Rethrows the job's failure if it had one. Cancellation counts as a normal end and shows no
    // error, so it must be caught ahead of the general handler.
    notice = outcome.value();
  } catch (const platform::CancellationError&) {
    error_.reset();
  } catch (...) {
    error_ = errorMessage(std::current_exception());
  }
  refresh();
  // Comes after refresh(), so the toolbar has already left its working state when the alert opens.
  if (notice) setNotice(std::move(notice));
}

void LocalizationView::cancelJobs() {
  // This only asks the jobs to stop. Each stays in jobs_, with its progress showing, until its
  // completion reaches finishJob().
  for (const auto& job : jobs_) job->stop.request_stop();
}

void LocalizationView::addLanguages(std::optional<std::vector<std::string>> codes) {
  // Worked out before the codes are moved into the job below; afterwards their count could no
  // longer be relied on.
  const QString progress = codes ? ListingJobs::addingProgress(codes->size()) : ListingJobs::addingEveryMissingProgress();
  run(progress, [codes = std::move(codes), factory = options_.makeTranslator](const PlanInputs& inputs,
                                                                               std::stop_token stop) {
    return ListingJobs::addLanguages(inputs, factory, codes, stop);
  });
}

void LocalizationView::fillFromEnglish() {
  // The job gets its own copy of the translator factory instead of this, so it does not depend on
  // the view staying alive. The other translating jobs do the same.
  run(ListingJobs::fillingProgress(), [factory = options_.makeTranslator](const PlanInputs& inputs, std::stop_token stop) {
    return ListingJobs::fillFromEnglish(inputs, factory, stop);
  });
}

void LocalizationView::retranslateAll() {
  run(ListingJobs::retranslatingProgress(),
      [factory = options_.makeTranslator](const PlanInputs& inputs, std::stop_token stop) {
        return ListingJobs::retranslateAll(inputs, factory, stop);
      });
}

void LocalizationView::removeLocales(std::vector<std::string> codes) {
  run(ListingJobs::removingProgress(), [codes = std::move(codes)](const PlanInputs& inputs, std::stop_token stop) {
    return ListingJobs::removeLocales(inputs, codes, stop);
  });
}

void LocalizationView::carry(localization::Carry::Field field) {
  run(ListingJobs::planningProgress(), [field](const PlanInputs& inputs, std::stop_token stop) {
    return ListingJobs::carry(inputs, field, stop);
  });
}

void LocalizationView::copySupportURLs() { run(ListingJobs::planningProgress(), &ListingJobs::copySupportURLs); }

void LocalizationView::reviewEdits(const localization::MetadataReport& report) {
  // The edits are taken now and copied into the job, so typing that goes on while it is being
  // planned does not alter what is reviewed.
  const ListingFields edited = editedFields(report);
  run(ListingJobs::planningProgress(),
      [locale = report.locale, edited = std::map<std::string, std::string>(edited.begin(), edited.end())](
          const PlanInputs& inputs, std::stop_token stop) {
        return ListingJobs::reviewEdits(inputs, locale, edited, stop);
      });
}

// ---- Presentations ----

void LocalizationView::showAddLanguages() {
  // The flag allows one such sheet at a time. The finished signal clears it however the sheet
  // ends, confirmed or cancelled, so the command works again afterwards.
  if (addingLocales_) return;
  addingLocales_ = true;
  LocalePickerSheet::Options options{
      QStringLiteral("Add Languages"),
      QStringLiteral("Each new locale is translated from en-US and shown for review before anything is written."),
      QStringLiteral("Translate"), missingLocales(),
      [](const QString& name) { return QStringLiteral("Add ") + name + QStringLiteral(" and translate the listing into it."); }};
  auto* sheet = new LocalePickerSheet(std::move(options),
                                      [this](const std::vector<std::string>& codes) { addLanguages(codes); }, this);
  connect(sheet, &QDialog::finished, this, [this] { addingLocales_ = false; });
  sheet->open();
}

// Follows the pattern of showAddLanguages() with a flag of its own. Without loaded reports the
// choices are empty and the sheet says there is nothing to choose; the empty last option means the
// rows have no hover help.
void LocalizationView::showRemoveLocales() {
  if (removingLocales_) return;
  removingLocales_ = true;
  const auto* list = reports_.value();
  LocalePickerSheet::Options options{
      QStringLiteral("Remove Locales"),
      QStringLiteral("Removes the chosen localizations from this version. Only possible while the version is still being "
                     "prepared."),
      QStringLiteral("Plan Removal"), list != nullptr ? removalChoices(*list) : std::vector<std::string>{}, {}};
  auto* sheet = new LocalePickerSheet(std::move(options),
                                      [this](const std::vector<std::string>& codes) { removeLocales(codes); }, this);
  connect(sheet, &QDialog::finished, this, [this] { removingLocales_ = false; });
  sheet->open();
}

// Asks first because the job overwrites text. Cancel is the default button, so pressing Return by
// habit changes nothing.
void LocalizationView::showRetranslateConfirmation() {
  if (confirmRetranslate_) return;
  confirmRetranslate_ = true;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Retranslate every locale from en-US?"),
                              QStringLiteral("Retranslate every locale from en-US?"), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("confirmRetranslate"));
  box->setInformativeText(
      QStringLiteral("Keywords, description and What's New in every other locale are replaced with fresh translations of "
                     "en-US. Hand-written translations are overwritten."));
  QPushButton* retranslate = box->addButton(QStringLiteral("Retranslate"), QMessageBox::DestructiveRole);
  retranslate->setObjectName(QStringLiteral("retranslateButton"));
  box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // Compares the clicked button rather than the result code, so Escape or closing the box counts
  // as a refusal. The box is still valid here: deletion on close is deferred to the event loop.
  connect(box, &QMessageBox::finished, this, [this, box, retranslate] {
    confirmRetranslate_ = false;
    if (box->clickedButton() == retranslate) retranslateAll();
  });
  box->open();
}

// A text opens the alert, and no text closes one that is open. The callback resets notice_ when
// the alert goes away by itself, so the stored notice and the visible alert stay in step.
void LocalizationView::setNotice(std::optional<QString> notice) {
  notice_ = std::move(notice);
  if (notice_) {
    // However the alert goes away, the notice goes with it.
    showNothingToDo(alert_, *this, *notice_, [this] {
      notice_.reset();
      emit stateChanged();
    });
  } else if (alert_) {
    alert_->close();
  }
  emit stateChanged();
}

// ---- Content ----

void LocalizationView::setReports(Reports reports) {
  // The reports are stored first because both calls read them. A rebuild comes with each change of
  // state, including a reload that brings the same locales.
  reports_ = std::move(reports);
  showContent();
  refresh();
}

// Replaces the whole panel below the toolbar to suit the state of the reports. Rows and editor are
// made anew each time, so anything worth keeping has to be held in members such as drafts_ and
// selected_.
void LocalizationView::showContent() {
  if (content_ != nullptr) {
    content_->hide();
    // Deletion must wait for the event loop, since the call can come from inside the old panel:
    // Try Again runs load(), which sets the loading state and arrives here while its button is
    // still emitting clicked. Hiding takes the panel off the screen at once.
    content_->deleteLater();
  }
  // These point into the panel just dropped. Null is also how setSelected(), refreshMarks() and
  // showDetail() know that no list is on screen.
  list_ = nullptr;
  detail_ = nullptr;
  detailLayout_ = nullptr;
  editor_ = nullptr;
  switch (reports_.state()) {
    case Reports::State::idle:
    case Reports::State::loading: {
      content_ = progressPanel(QStringLiteral("Reading localizations…"), this);
      content_->setObjectName(QStringLiteral("reportsLoading"));
      break;
    }
    case Reports::State::failed: {
      auto* failed = new EmptyStateView(QStringLiteral("Could not read localizations"), "exclamationmark.triangle",
                                        *reports_.failure(), QStringLiteral("Try Again"), this);
      failed->setObjectName(QStringLiteral("reportsFailed"));
      connect(failed->actionButton(), &QPushButton::clicked, this, &LocalizationView::load);
      content_ = failed;
      break;
    }
    case Reports::State::loaded: {
      content_ = new QWidget(this);
      auto* layout = new QHBoxLayout(content_);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      list_ = new QListWidget(content_);
      list_->setObjectName(QStringLiteral("localeList"));
      list_->setAccessibleName(QStringLiteral("Locales"));
      list_->setFixedWidth(240);
      list_->setFrameShape(QFrame::NoFrame);
      for (const auto& report : *reports_.value()) {
        auto* item = new QListWidgetItem(list_);
        // The row widget draws the visible text, so the item itself carries only data: the raw
        // code, by which setSelected() finds the row, and a spoken name for assistive technology.
        item->setData(Qt::UserRole, QString::fromStdString(report.locale));
        item->setData(Qt::AccessibleTextRole, localeDisplayName(report.locale));
        QWidget* row = localeRow(report, list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        // Done before the change signal is connected below, so restoring the selection while the
        // list is being filled does not count as the user choosing a row.
        if (report.locale == selected_) list_->setCurrentItem(item);
      }
      followSelection(*list_);
      connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        setSelected(item != nullptr ? std::optional(item->data(Qt::UserRole).toString().toStdString()) : std::nullopt);
      });
      detail_ = new QWidget(content_);
      detailLayout_ = new QVBoxLayout(detail_);
      detailLayout_->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(list_);
      layout->addWidget(divider(content_, QFrame::VLine));
      layout->addWidget(detail_, 1);
      // The rows exist now and their edited marks are still hidden, so drafts kept from before the
      // rebuild are marked again here.
      refreshMarks();
      break;
    }
  }
  contentLayout_->addWidget(content_);
  // For the loading and failed panels detailLayout_ is null and this returns at once.
  showDetail();
}

// Null when nothing is loaded, nothing is selected or the selected locale is not in the list. The
// pointer leads into reports_, so it is good only until the next setReports().
const localization::MetadataReport* LocalizationView::selectedReport() const {
  const auto* list = reports_.value();
  if (list == nullptr || !selected_) return nullptr;
  const auto report = std::find_if(list->begin(), list->end(), [&](const auto& r) { return r.locale == *selected_; });
  return report != list->end() ? &*report : nullptr;
}

// Rebuilds the right-hand side for the current selection. The new editor reads its text through
// draft(), so edits typed earlier for that locale reappear when the user returns to it.
void LocalizationView::showDetail() {
  if (detailLayout_ == nullptr) return;
  // takeAt() gives up the layout item but not its widget, so each is disposed of separately. The
  // widget goes later, as this can run while it is still handling an event.
  while (QLayoutItem* item = detailLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  editor_ = nullptr;
  const localization::MetadataReport* report = selectedReport();
  if (report == nullptr) {
    auto* none = new EmptyStateView(QStringLiteral("Select a locale"), "character.bubble", {}, {}, detail_);
    none->setObjectName(QStringLiteral("noSelection"));
    detailLayout_->addWidget(none);
    return;
  }
  const std::string locale = report->locale;
  // The callbacks hold copies of the report and its locale, because a later load replaces reports_
  // and would leave the pointer dangling while the editor is still in use.
  editor_ = new LocaleEditor(
      *report,
      LocaleEditor::DraftBinding{[this, report = *report] { return draft(report); },
                                 [this, locale](ListingFields fields) { setDraft(locale, std::move(fields)); }},
      isEditable(report->state),
      [this, report = *report] { reviewEdits(report); }, detail_);
  detailLayout_->addWidget(editor_);
}

// Marks and rows are matched by position, both following the order of the reports. The loop stops
// at the shorter of the two: with 3 rows and 2 marks, the third row is left unchanged.
void LocalizationView::refreshMarks() {
  const auto* list = reports_.value();
  if (list == nullptr || list_ == nullptr) return;
  const std::vector<bool> marks = editedMarks(*list, drafts_);
  for (int i = 0; i < list_->count() && i < static_cast<int>(marks.size()); ++i) {
    if (QWidget* row = list_->itemWidget(list_->item(i))) {
      if (auto* mark = row->findChild<QLabel*>(QStringLiteral("editedMark"))) mark->setVisible(marks[i]);
    }
  }
}

// Brings the toolbar in line with the reports, the running jobs, the translation setup and the
// last error. It keeps no state of its own, so it may be called after any change to these.
void LocalizationView::refresh() {
  const auto* list = reports_.value();
  const bool loaded = list != nullptr;
  const std::optional<QString> running = work();
  const MenuEnablement enabled = menuEnablement(running.has_value(), loaded, translationAvailable_);

  translateButton_->setEnabled(enabled.translateMenu);
  moreButton_->setEnabled(enabled.moreMenu);
  translationHint_->setVisible(!translationAvailable_);
  chooseService_->setVisible(!translationAvailable_);
  hintSeparator_->setVisible(!translationAvailable_);
  chooseService_->setEnabled(enabled.translateMenu);
  // Disabling a tool button does not disable the actions in its menu, so the menu's own condition
  // is applied to each action as well.
  addLanguagesAction_->setEnabled(enabled.translateMenu && enabled.addLanguages);
  addEveryAction_->setEnabled(enabled.translateMenu && enabled.addEveryMissingLanguage);
  fillAction_->setEnabled(enabled.translateMenu && enabled.fill);
  retranslateAction_->setEnabled(enabled.translateMenu && enabled.retranslate);
  for (QAction* action : moreActions_) action->setEnabled(enabled.moreMenu);
  reloadAction_->setEnabled(enabled.reload);

  // A loaded but empty list still shows its count, while version and state stay hidden. The
  // front() calls below rely on this test.
  const bool any = loaded && !list->empty();
  versionLabel_->setVisible(any);
  stateLabel_->setVisible(any);
  countLabel_->setVisible(loaded);
  if (any) {
    // The first report speaks for the whole list here, whereas the editor goes by the state of the
    // selected report. A missing state is shown as an empty one.
    versionLabel_->setText(versionText(list->front().version));
    stateLabel_->setText(humanizedState(QString::fromStdString(list->front().state.value_or(""))));
  }
  if (loaded) countLabel_->setText(localeCountText(list->size()));

  errorLine_->setError(error_);
  workIndicator_->setWork(running);
  emit stateChanged();
}

}  // namespace cvn::app
