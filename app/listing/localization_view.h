#pragma once
// LocalizationView: the store-listing screen of one app. It reads the listing of the app's newest
// version on the platform chosen in the main window (again whenever that platform changes), lists
// its locales, shows the selected one in the LocaleEditor and keeps the user's edits as drafts, one
// per locale, until a plan made from them is applied. From its toolbar it runs the listing jobs
// (translate, fill, retranslate, remove, carry, copy URLs; the editor's review of one locale's
// edits): each asks the core for a plan on a worker and hands it to AppModel for review, or says
// "Nothing to do". The screen never writes to App Store Connect.
//
// Jobs: every job started is kept until it ends; the header shows the newest one's progress, its
// Cancel stops them all, and the progress goes when the last one ends. A job outlives the screen:
// its plan is still saved and queued when the screen is gone; only what it would show is dropped.
// Loads: a load writes its result only while it is still current and the platform is still the one
// it read; a cancelled load writes nothing. GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/listing/listing_jobs.h"
#include "app/model/loadable.h"
#include "app/listing/localization_view_rules.h"
#include "app/model/outcome.h"
#include "app/model/scoped_task.h"
#include "core/api/version_state.h"
#include "core/client/app_resolver.h"
#include "core/localization/carry.h"
#include "core/localization/metadata.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMessageBox;
class QToolButton;
class QVBoxLayout;

namespace cvn::app {

class AppModel;
class BusyLine;
class ErrorLine;
class LocaleEditor;

class LocalizationView : public QWidget {
  Q_OBJECT

 public:
  using Reports = Loadable<std::vector<localization::MetadataReport>>;

  // The seams to the desktop; empty members take the program's own.
  struct Options {
    ListingJobs::TranslatorFactory makeTranslator;  // app::makeTranslator
    std::function<bool()> translationAvailable;     // app::translationAvailable
    std::function<void()> openSettings;             // the window's "openSettings" action
  };

  // Named objects: the toolbar's "translateMenuButton", "moreMenuButton" (QToolButtons whose
  // menu() holds the items) and "reloadButton"; the actions "addLanguages", "addEveryMissingLanguage",
  // "fillFromEnglish", "retranslateAll", "translationHint", "chooseTranslationService",
  // "carryWhatsNew", "carryPromotionalText", "copySupportURLs", "removeLocales"; the header's
  // "versionLabel", "stateLabel", "countLabel", "errorLine" (its text "errorText"), "workIndicator"
  // (its text "workText", its button "cancelButton"); the content "reportsLoading",
  // "reportsFailed" (an EmptyStateView), "localeList" (one row per report, item data Qt::UserRole
  // the code; the row widget holds "editedMark" and "blankMark"), "noSelection" (an
  // EmptyStateView), the LocaleEditor; the alerts "nothingToDo" and "confirmRetranslate".
  LocalizationView(AppModel& model, client::AppRef app, Options options = {}, QWidget* parent = nullptr);
  ~LocalizationView() override;

  // ---- State ----
  const client::AppRef& app() const { return app_; }
  const Reports& reports() const { return reports_; }
  const std::optional<std::string>& selected() const { return selected_; }
  const ListingDrafts& drafts() const { return drafts_; }
  const std::optional<api::Platform>& loadedPlatform() const { return loadedPlatform_; }
  // The newest running job's progress text; none when no job runs.
  std::optional<QString> work() const;
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& notice() const { return notice_; }
  bool translationAvailable() const { return translationAvailable_; }
  LocaleEditor* editor() const { return editor_; }

  // ---- Loading and drafts ----
  // Reads the listing again for the current platform (Reload, Try Again, an applied plan); a loaded
  // list stays on screen meanwhile unless the platform changed.
  void load();
  void setSelected(std::optional<std::string> locale);
  // The editor's binding: the stored draft of the report's locale, else the report's texts; writing
  // stores the whole dictionary.
  ListingFields draft(const localization::MetadataReport& report) const;
  void setDraft(const std::string& locale, ListingFields fields);
  ListingFields editedFields(const localization::MetadataReport& report) const;
  // The standard locales whose language the loaded listing lacks (none while not loaded).
  std::vector<std::string> missingLocales() const;
  void refreshTranslationAvailability();

  // ---- Jobs ----
  // Runs `job` with `progress` in the header; returns at once.
  void run(const QString& progress, ListingJobs::Job job);
  // Cancels every running job; they end without an error.
  void cancelJobs();
  void addLanguages(std::optional<std::vector<std::string>> codes);
  void fillFromEnglish();
  void retranslateAll();
  void removeLocales(std::vector<std::string> codes);
  void carry(localization::Carry::Field field);
  void copySupportURLs();
  void reviewEdits(const localization::MetadataReport& report);

  // ---- Presentations, as the menu items open them ----
  void showAddLanguages();
  void showRemoveLocales();
  void showRetranslateConfirmation();

 signals:
  // After reports, selection, drafts, work, error, notice or translationAvailable changed.
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RunningJob {
    QString progress;
    std::stop_source stop;
  };

  void startLoad(std::stop_token stop);
  void finishJob(const std::shared_ptr<RunningJob>& job, const Outcome<std::optional<QString>>& outcome);
  void setReports(Reports reports);
  void setNotice(std::optional<QString> notice);
  void buildToolbar(QWidget* bar);
  void showContent();
  void showDetail();
  void refreshMarks();
  void refresh();
  const localization::MetadataReport* selectedReport() const;

  AppModel& model_;
  client::AppRef app_;
  Options options_;

  Reports reports_;
  std::optional<std::string> selected_;
  ListingDrafts drafts_;
  std::optional<api::Platform> loadedPlatform_;
  std::vector<std::shared_ptr<RunningJob>> jobs_;  // in start order
  std::optional<QString> error_;
  std::optional<QString> notice_;
  bool addingLocales_ = false;
  bool removingLocales_ = false;
  bool confirmRetranslate_ = false;
  bool translationAvailable_ = true;

  // The load keyed by the platform; the others (Reload, Try Again, applied plans) end with the screen.
  ScopedTask<api::Platform> loadTask_;
  std::stop_source lifetime_;

  // Toolbar and header.
  QToolButton* translateButton_ = nullptr;
  QToolButton* moreButton_ = nullptr;
  QAction* reloadAction_ = nullptr;
  QAction* translationHint_ = nullptr;
  QAction* chooseService_ = nullptr;
  QAction* hintSeparator_ = nullptr;
  QAction* addLanguagesAction_ = nullptr;
  QAction* addEveryAction_ = nullptr;
  QAction* fillAction_ = nullptr;
  QAction* retranslateAction_ = nullptr;
  std::vector<QAction*> moreActions_;
  QLabel* versionLabel_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  BusyLine* workIndicator_ = nullptr;

  // Content.
  QVBoxLayout* contentLayout_ = nullptr;
  QWidget* content_ = nullptr;
  QListWidget* list_ = nullptr;
  QVBoxLayout* detailLayout_ = nullptr;
  QWidget* detail_ = nullptr;
  LocaleEditor* editor_ = nullptr;
  QPointer<QMessageBox> alert_;
};

}  // namespace cvn::app
