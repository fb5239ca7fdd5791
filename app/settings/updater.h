#pragma once
// Updater: the seam of software updates, the four operations the "Check for Updates…" command
// needs: the updater starts with the program, tells whether a check may start now (and reports
// changes of that), and checks on request. NoUpdater stands in while the program has no update
// feed: it can never check. GUI thread only.

#include <QObject>

namespace cvn::app {

class Updater : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~Updater() override = default;

  virtual bool canCheckForUpdates() const = 0;
  // A check the user asked for; everything shown afterwards is the updater's.
  virtual void checkForUpdates() = 0;

 signals:
  void canCheckForUpdatesChanged(bool canCheck);
};

class NoUpdater final : public Updater {
  Q_OBJECT
 public:
  using Updater::Updater;
  bool canCheckForUpdates() const override { return false; }
  void checkForUpdates() override {}
};

}  // namespace cvn::app
