#pragma once
// FeedUpdater: the program's own updater. A check the user asks for reads the update feed on a
// worker thread; a newer release is offered with its notes (plain text), downloaded into the cache
// folder on request and offered only once its length and signature are verified; the user
// installs it, nothing replaces the installed program. Every outcome, failures included, ends in
// a dialog. A check may start while none is under way: from the check until its last dialog
// closes, canCheckForUpdates() is false. Checks only on request.
//
// GUI thread only. Work in flight is cancelled when the updater goes; its late result is dropped.

#include <memory>
#include <optional>
#include <stop_token>

#include <QDialog>
#include <QPointer>

#include "app/settings/updater.h"
#include "core/updates/appcast.h"
#include "core/updates/software_update.h"

class QWidget;

namespace cvn::app {

class UrlOpener;

// A feed's release notes as plain text: tags taken out (line and list-item tags become line
// breaks) and character entities decoded, so that they read as written, never as markup.
QString releaseNotesText(const QString& notes);

class FeedUpdater final : public Updater {
  Q_OBJECT
 public:
  struct Options {
    updates::SoftwareUpdate::Settings settings;
    updates::SoftwareUpdate::Transports transports;
    UrlOpener* opener = nullptr;  // shows the download's folder; the desktop's when null
  };

  explicit FeedUpdater(Options options, QObject* parent = nullptr);
  ~FeedUpdater() override;

  bool canCheckForUpdates() const override { return !busy_; }
  void checkForUpdates() override;

  // The dialog shown now, if any (tests drive it by its object name: "updateAvailable",
  // "updateProgress", "updateDownloaded", "upToDate", "updateError").
  QDialog* dialog() const { return dialog_.data(); }

 private:
  void setBusy(bool busy);
  void show(QDialog* dialog);
  void endSession();
  void showAvailable(const updates::AppcastItem& release);
  void startDownload(const updates::AppcastItem& release);
  void showDownloaded(const updates::AppcastItem& release, const std::filesystem::path& path);
  void showMessage(const QString& name, const QString& text, const QString& detail, bool warning);

  Options options_;
  bool busy_ = false;
  int session_ = 0;        // counts checks and ended sessions; work reports only to its own
  std::stop_source stop_;  // of the work under way
  QPointer<QDialog> dialog_;
};

}  // namespace cvn::app
