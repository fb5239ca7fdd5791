/*
 * Carries a stop signal from the handler to the GUI thread through process-wide atomics and a
 * pipe. The constructor publishes the write end before installing the handlers; the destructor
 * restores the earlier dispositions before withdrawing that end and closing the pipe. readPipe
 * turns the first byte into the request.
 */
#include "app/shell/signal_stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <QSocketNotifier>

namespace cvn::app {
namespace {

// What the handler may touch: lock-free atomics only.
std::atomic<int> gWriteEnd{-1};
std::atomic<bool> gReceived{false};
std::atomic<bool> gInstalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
  // The write below may change errno under the code this handler interrupted.
  const int savedErrno = errno;
  // The exchange lets one delivery through even when two threads run the handler together; a later
  // SIGINT exits with 128 + 2 = 130.
  if (gReceived.exchange(true)) ::_exit(128 + signal);
  const auto byte = static_cast<unsigned char>(signal);
  const int fd = gWriteEnd.load();
  // The pipe never fills: only the first signal writes to it.
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

SignalStop::SignalStop(QObject* parent) : QObject(parent) {
  if (gInstalled.exchange(true)) throw std::logic_error("Only one SignalStop may watch the signals at a time");
  int ends[2];
  // Non-blocking, so that the loop in readPipe ends on an empty pipe instead of hanging the GUI
  // thread.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    gInstalled = false;
    throw std::system_error(error, std::generic_category(), "Cannot make the pipe that watches SIGTERM and SIGINT");
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  gWriteEnd = writeEnd_;
  // A signal caught by an earlier SignalStop would otherwise make the first one here end the
  // process.
  gReceived = false;

  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalStop::readPipe);

  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &previousTerm_) != 0 || ::sigaction(SIGINT, &action, &previousInt_) != 0) {
    const int error = errno;
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    gWriteEnd = -1;
    ::close(readEnd_);
    ::close(writeEnd_);
    gInstalled = false;
    throw std::system_error(error, std::generic_category(), "Cannot handle SIGTERM and SIGINT");
  }
}

SignalStop::~SignalStop() {
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGINT, &previousInt_, nullptr);
  gWriteEnd = -1;
  delete notifier_;  // before its descriptor is closed
  ::close(readEnd_);
  ::close(writeEnd_);
  gInstalled = false;
}

void SignalStop::readPipe() {
  unsigned char bytes[16];
  ssize_t count = 0;
  int first = 0;
  while ((count = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
    // Signal numbers start at 1, so 0 means that no byte has been read.
    if (first == 0) first = bytes[0];
  }
  if (first == 0 || emitted_) return;
  emitted_ = true;
  emit stopRequested(first);
}

}  // namespace cvn::app
