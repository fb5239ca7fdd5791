#pragma once
// SignalStop: SIGTERM (logout, shutdown, `kill`) and SIGINT (Ctrl-C in a terminal) turned into a
// request the GUI thread handles, so that the program ends the way File > Quit ends it: the work
// under way stops between its steps (an apply saves its report) instead of the process dying in
// the middle of a write. The handler does nothing but write the signal's number into a pipe; a
// QSocketNotifier on the pipe emits stopRequested on the GUI thread, once. A second signal while
// the first is being handled ends the process at once with status 128 + the signal, for whoever
// does not want to wait. No thread of its own.
//
// One at a time in a process; the dispositions the signals had before come back when it goes.
// Made and destroyed on the GUI thread, with the application object in place.

#include <signal.h>

#include <QObject>

class QSocketNotifier;

namespace cvn::app {

class SignalStop final : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers. Throws std::system_error when the pipe cannot be made or a handler
  // cannot be installed, std::logic_error when another SignalStop is alive.
  explicit SignalStop(QObject* parent = nullptr);
  ~SignalStop() override;
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

 signals:
  // The first SIGTERM or SIGINT arrived: `signal` is its number.
  void stopRequested(int signal);

 private:
  void readPipe();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
  bool emitted_ = false;
};

}  // namespace cvn::app
