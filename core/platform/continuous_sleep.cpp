#include "core/platform/continuous_sleep.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/platform/cancellation.h"

namespace cvn::platform {

namespace {

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void sleepOnContinuousClock(std::chrono::nanoseconds duration, const std::stop_token& stop) {
  throwIfCancelled(stop);
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // A timer on the boot-time clock fires after the duration of wall time, suspends included; an
  // event descriptor written by the stop callback ends the wait early.
  const Descriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
  const Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (timer.get() < 0 || wake.get() < 0) return sleepFor(duration, stop);
  itimerspec spec{};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
  spec.it_value.tv_nsec = static_cast<long>((duration - seconds).count());
  if (::timerfd_settime(timer.get(), 0, &spec, nullptr) != 0) return sleepFor(duration, stop);

  const std::stop_callback onStop(stop, [fd = wake.get()] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  });
  pollfd fds[2] = {{timer.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return sleepFor(duration, stop);  // not with valid descriptors
  }
  throwIfCancelled(stop);
}

}  // namespace cvn::platform
