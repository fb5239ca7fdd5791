#include "core/platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/platform/cancellation.h"
#include "core/platform/thread_start.h"

extern char** environ;

namespace cvn::platform::ProcessRunner {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// After the child has ended, how long its outputs may stay open before the rest of its process
// group (which must be holding them) is asked to terminate.
constexpr auto kLeftoverGrace = 100ms;
// How long a terminate request is given before the process group is killed.
constexpr auto kKillGrace = 2s;
constexpr std::chrono::nanoseconds kLongestTimeout = std::chrono::hours(24 * 365 * 10);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Writing to a pipe whose reader is gone must give EPIPE, not end the program. Left alone when the
// program has installed a handler of its own.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

// A close-on-exec pipe whose descriptors are above the three standard ones, so that placing them
// as the child's 0, 1 and 2 never collides with another of them.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

UniqueFd aboveStandard(int fd) {
  if (fd > STDERR_FILENO) return UniqueFd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int saved = errno;
  ::close(fd);
  if (moved < 0) {
    errno = saved;
    throwErrno("fcntl");
  }
  return UniqueFd(moved);
}

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno("pipe2");
  Pipe pipe;
  pipe.read = aboveStandard(fds[0]);
  pipe.write = aboveStandard(fds[1]);
  return pipe;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() {
    if (int err = posix_spawn_file_actions_init(&actions)) throw std::system_error(err, std::generic_category());
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() {
    if (int err = posix_spawnattr_init(&attributes)) throw std::system_error(err, std::generic_category());
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

void check(int err, const char* what) {
  if (err != 0) throw std::system_error(err, std::generic_category(), what);
}

// What the threads of one run share.
struct RunState {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool exited = false;  // the child has ended (it stays a zombie until the run reaps it)
  std::int32_t status = -1;
  int outputsOpen = 2;
  bool outOfMemory = false;  // an output could not be kept whole
};

// Waits until `fd` is ready for `events` or `abandon` becomes readable. False when abandoned.
bool waitReady(int fd, short events, int abandon) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {abandon, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Reads `fd` to its end into `into`. False when there was no memory to keep what was read: the rest
// is still read (and dropped), so that the child is not left blocked on a full pipe. Throws nothing,
// as it runs as a thread's whole body.
bool readAll(int fd, int abandon, std::string& into) noexcept {
  char buffer[65536];
  bool kept = true;
  while (waitReady(fd, POLLIN, abandon)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (!kept) continue;
      try {
        into.append(buffer, static_cast<std::size_t>(n));
      } catch (const std::bad_alloc&) {
        kept = false;
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  return kept;
}

// Write and close failures are ignored: a child that exits without reading its input is no error.
void writeAll(UniqueFd fd, std::string_view data, int abandon) {
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  std::size_t offset = 0;
  while (offset < data.size() && waitReady(fd.get(), POLLOUT, abandon)) {
    ssize_t n = ::write(fd.get(), data.data() + offset, data.size() - offset);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
}

void awaitExit(pid_t pid, RunState& state) {
  siginfo_t info{};
  int result;
  do {
    // WNOWAIT leaves the child a zombie, so its process id (and group id) cannot be reused while
    // the run may still signal the group.
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  std::lock_guard lock(state.mutex);
  if (result == 0) state.status = info.si_status;  // exit code, or the signal that ended it
  state.exited = true;
  state.changed.notify_all();
}

}  // namespace

Result run(const fs::path& executable, const std::vector<std::string>& arguments, std::string_view input,
           const std::optional<fs::path>& currentDirectory, std::chrono::nanoseconds timeout,
           const std::optional<platform::Environment>& environment, std::stop_token stop) {
  return run(executable, arguments, input, currentDirectory, timeout, environment, Launch{}, std::move(stop));
}

Result run(const fs::path& executable, const std::vector<std::string>& arguments, std::string_view input,
           const std::optional<fs::path>& currentDirectory, std::chrono::nanoseconds timeout,
           const std::optional<platform::Environment>& environment, Launch launch, std::stop_token stop) {
  platform::throwIfCancelled(stop);
  ignoreSigpipe();

  // The child changes folder before the program is loaded, so a relative path must be made
  // absolute against ours first.
  const fs::path program = currentDirectory && executable.is_relative() ? fs::absolute(executable) : executable;

  std::vector<std::string> argvStorage;
  argvStorage.reserve(arguments.size() + 1);
  argvStorage.push_back(executable.string());
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStorage;
  std::vector<char*> envp;
  if (environment) {
    for (const auto& [name, value] : *environment) envStorage.push_back(name + "=" + value);
    for (auto& entry : envStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  Pipe in = makePipe();
  Pipe out = makePipe();
  Pipe err = makePipe();
  UniqueFd abandon(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (abandon.get() < 0) throwErrno("eventfd");

  SpawnActions actions;
  check(posix_spawn_file_actions_adddup2(&actions.actions, in.read.get(), STDIN_FILENO), "posix_spawn");
  check(posix_spawn_file_actions_adddup2(&actions.actions, out.write.get(), STDOUT_FILENO), "posix_spawn");
  check(posix_spawn_file_actions_adddup2(&actions.actions, err.write.get(), STDERR_FILENO), "posix_spawn");
  if (currentDirectory) {
    check(posix_spawn_file_actions_addchdir_np(&actions.actions, currentDirectory->c_str()), "posix_spawn");
  }

  SpawnAttributes attributes;
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t noMask;
  sigemptyset(&noMask);
  // A new session makes the child the leader of a new group too (whose id is its process id, as
  // with setpgroup(0)); the two flags cannot be combined, as a session leader cannot change group.
  const short grouping = launch.newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  check(posix_spawnattr_setflags(&attributes.attributes,
                                 static_cast<short>(grouping | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)),
        "posix_spawn");
  if (!launch.newSession) check(posix_spawnattr_setpgroup(&attributes.attributes, 0), "posix_spawn");
  // The child starts with default signal handling (SIGPIPE is ignored in this process) and
  // nothing blocked, whatever the calling thread had.
  check(posix_spawnattr_setsigdefault(&attributes.attributes, &defaults), "posix_spawn");
  check(posix_spawnattr_setsigmask(&attributes.attributes, &noMask), "posix_spawn");

  pid_t pid = -1;
  int spawnError = ::posix_spawn(&pid, program.c_str(), &actions.actions, &attributes.attributes, argv.data(),
                                 environment ? envp.data() : environ);
  if (spawnError != 0) {
    throw ProcessError::cannotStart("could not start " + executable.string() + ": " +
                                    std::generic_category().message(spawnError));
  }
  // The time-out runs from here, so it bounds writing the input too. (Bounded so that a huge
  // time-out cannot overflow the clock.)
  const auto deadline = std::chrono::steady_clock::now() + std::min(timeout, kLongestTimeout);
  in.read.reset();
  out.write.reset();
  err.write.reset();

  RunState state;
  Result result;
  bool timedOut = false;
  std::exception_ptr failure;
  {
    // Declared after everything they use; joined (by their destructors) before any of it goes.
    std::jthread waiter, outReader, errReader, writer;
    std::unique_lock lock(state.mutex, std::defer_lock);
    auto signalGroup = [&](int signal) {
      // Only while the child is unreaped: its zombie keeps the process and group ids from being
      // reused. The child itself is signalled too, in case it has moved to another group.
      ::kill(-pid, signal);
      ::kill(pid, signal);
    };
    try {
      waiter = startThread<std::jthread>([&] { awaitExit(pid, state); });
      auto reader = [&](int fd, std::string& into) {
        const bool kept = readAll(fd, abandon.get(), into);
        std::lock_guard guard(state.mutex);
        if (!kept) state.outOfMemory = true;
        --state.outputsOpen;
        state.changed.notify_all();
      };
      outReader = startThread<std::jthread>(reader, out.read.get(), std::ref(result.output));
      errReader = startThread<std::jthread>(reader, err.read.get(), std::ref(result.errorOutput));
      writer = startThread<std::jthread>(writeAll, std::move(in.write), input, abandon.get());

      lock.lock();
      auto exited = [&] { return state.exited; };
      auto outputsClosed = [&] { return state.outputsOpen == 0; };
      if (!state.changed.wait_until(lock, stop, deadline, exited)) {
        timedOut = !stop.stop_requested();
        signalGroup(SIGTERM);
        if (!state.changed.wait_for(lock, kKillGrace, exited)) {
          signalGroup(SIGKILL);
          state.changed.wait(lock, exited);
        }
      }
      // The child has ended. Whatever still holds its outputs belongs to its group (or escaped it).
      if (!state.changed.wait_for(lock, kLeftoverGrace, outputsClosed)) {
        signalGroup(SIGTERM);
        if (!state.changed.wait_for(lock, kKillGrace, outputsClosed)) {
          signalGroup(SIGKILL);
          state.changed.wait_for(lock, kKillGrace, outputsClosed);
        }
      }
      result.status = state.status;
      lock.unlock();
    } catch (...) {
      // Only starting a thread can fail here (a process limit, or no memory for one); the child
      // must not outlive the run, which cannot go on without the threads that serve its pipes.
      failure = std::make_exception_ptr(ProcessError::cannotStart(
          "could not start " + executable.string() +
          ": no thread could be started to serve it (a limit on processes or on memory was reached)"));
      if (lock.owns_lock()) lock.unlock();
      std::lock_guard guard(state.mutex);
      if (!state.exited) signalGroup(SIGKILL);
    }
    // Stops the input writer, and readers whose pipes escaped the group.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(abandon.get(), &one, sizeof one);
  }
  int reaped;
  do {
    reaped = ::waitpid(pid, nullptr, 0);
  } while (reaped < 0 && errno == EINTR);
  if (failure) std::rethrow_exception(failure);
  if (state.outOfMemory) throw std::bad_alloc();

  platform::throwIfCancelled(stop);
  if (timedOut) throw ProcessError::timedOut(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
  return result;
}

}  // namespace cvn::platform::ProcessRunner
