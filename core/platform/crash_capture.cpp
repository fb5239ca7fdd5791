#include "core/platform/crash_capture.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <tuple>

#include "core/platform/files.h"
#include "core/platform/type_names.h"

namespace cvn::platform {
namespace fs = std::filesystem;
namespace {

// ---------------------------------------------------------------------------------------------
// What the handlers write. Everything here is static: the handlers may neither allocate nor use
// more than a little of the alternate stack.

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kRecordLimit = 256 * 1024;
constexpr std::string_view kHeader = "corvane-crash 1";

char gDirectory[2048];  // written by install() before the handlers exist
char gVersion[256];
std::atomic<bool> gInstalled{false};
std::terminate_handler gPreviousTerminate = nullptr;
std::atomic<int> gHandling{0};  // set by the first thread that handles a crash

// What the terminate handler noted about the uncaught exception, already escaped for a record line.
struct ExceptionNote {
  std::atomic<bool> noted{false};
  bool active = false;  // an exception was being handled
  char type[512] = {};
  char reason[4096] = {};
  bool hasReason = false;
};
ExceptionNote gNote;

// Copies `text` into `out` (capacity `size`, always terminated), escaping what would end a record
// line: "\\" as "\\\\", a line feed as "\\n", a carriage return as "\\r".
void copyEscaped(char* out, std::size_t size, const char* text) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* piece = nullptr;
    char single[2] = {*p, '\0'};
    switch (*p) {
      case '\\': piece = "\\\\"; break;
      case '\n': piece = "\\n"; break;
      case '\r': piece = "\\r"; break;
      default: piece = single;
    }
    const std::size_t length = std::strlen(piece);
    if (n + length + 1 > size) break;
    std::memcpy(out + n, piece, length);
    n += length;
  }
  out[n] = '\0';
}

constexpr std::size_t kNumberSize = 24;

// Writes `value` in `base`, zero-padded to `minimumDigits` (at most kNumberSize), into `out`
// (kNumberSize bytes); returns its length. Arithmetic only, so a signal handler may use it.
std::size_t formatNumber(char* out, std::uint64_t value, int base, std::size_t minimumDigits = 1) {
  char digits[kNumberSize];
  const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value, base).ptr - digits);
  const std::size_t padding = minimumDigits > length ? std::min(minimumDigits, kNumberSize) - length : 0;
  std::memset(out, '0', padding);
  std::memcpy(out + padding, digits, std::min(length, kNumberSize - padding));
  return std::min(padding + length, kNumberSize);
}

// Buffered writing to a file descriptor with write(2) only.
class RecordWriter {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}

  void put(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      if (used_ == sizeof buffer_) flush();
      buffer_[used_++] = text[i];
    }
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void putDecimal(std::uint64_t value, std::size_t minimumDigits = 1) {
    char digits[kNumberSize];
    put(digits, formatNumber(digits, value, 10, minimumDigits));
  }
  void putSigned(std::int64_t value) {
    if (value < 0) {
      put("-", 1);
      putDecimal(static_cast<std::uint64_t>(-(value + 1)) + 1);
    } else {
      putDecimal(static_cast<std::uint64_t>(value));
    }
  }
  void putHex(std::uint64_t value) {
    char digits[kNumberSize];
    put("0x", 2);
    put(digits, formatNumber(digits, value, 16));
  }
  bool flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return !failed_;
  }

 private:
  int fd_;
  char buffer_[1024];
  std::size_t used_ = 0;
  bool failed_ = false;
};

// Builds "<directory>/<seconds>-<nanoseconds>-<pid><suffix>" into `out` without allocating.
bool recordPath(char* out, std::size_t size, const timespec& now, pid_t pid, const char* suffix) {
  char name[96];
  std::size_t n = formatNumber(name, static_cast<std::uint64_t>(now.tv_sec), 10);
  name[n++] = '-';
  n += formatNumber(name + n, static_cast<std::uint64_t>(now.tv_nsec), 10, 9);
  name[n++] = '-';
  n += formatNumber(name + n, static_cast<std::uint64_t>(pid), 10);
  for (const char* p = suffix; *p != '\0' && n + 1 < sizeof name; ++p) name[n++] = *p;
  name[n] = '\0';
  const std::size_t folder = std::strlen(gDirectory);
  if (folder + 1 + n + 1 > size) return false;
  std::memcpy(out, gDirectory, folder);
  out[folder] = '/';
  std::memcpy(out + folder + 1, name, n + 1);
  return true;
}

// Reads the hexadecimal number at `p`; advances `p`.
std::uint64_t readHex(const char*& p, const char* end) {
  std::uint64_t value = 0;
  for (; p < end; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else break;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Copies the executable mappings of /proc/self/maps that hold one of `frames` into the record as
// "map <line>", so that the next start can tell which binary each address belongs to.
void writeMappings(RecordWriter& out, void* const* frames, int count) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char chunk[4096];
  static char line[1024];
  std::size_t lineLength = 0;
  auto finishLine = [&] {
    // "start-end perms offset dev inode path"
    const char* p = line;
    const char* end = line + lineLength;
    const std::uint64_t start = readHex(p, end);
    if (p < end && *p == '-') ++p;
    const std::uint64_t stop = readHex(p, end);
    const bool executable = end - p > 4 && p[0] == ' ' && p[3] == 'x';
    if (!executable) return;
    for (int i = 0; i < count; ++i) {
      const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
      if (address >= start && address < stop) {
        out.put("map ", 4);
        out.put(line, lineLength);
        out.put("\n", 1);
        return;
      }
    }
  };
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        finishLine();
        lineLength = 0;
      } else if (lineLength < sizeof line) {
        line[lineLength++] = chunk[i];
      }  // a longer line (a very long path) is cut: its start still names the range
    }
  }
  ::close(fd);
}

bool isFaultSignal(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE; }

// Not inlined, so that the two handler frames to leave out are always this one and its caller.
__attribute__((noinline)) void writeRecord(int signal, const siginfo_t* info) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = ::getpid();
  static char temporary[2200];
  static char final[2200];
  if (!recordPath(temporary, sizeof temporary, now, pid, ".tmp") ||
      !recordPath(final, sizeof final, now, pid, ".crash"))
    return;
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;

  RecordWriter out(fd);
  out.put(kHeader.data(), kHeader.size());
  out.put("\nversion ");
  out.put(gVersion);
  out.put("\ntime ");
  out.putDecimal(static_cast<std::uint64_t>(now.tv_sec));
  out.put(".");
  out.putDecimal(static_cast<std::uint64_t>(now.tv_nsec), 9);
  out.put("\npid ");
  out.putDecimal(static_cast<std::uint64_t>(pid));
  out.put("\nsignal ");
  out.putDecimal(static_cast<std::uint64_t>(signal));
  if (info != nullptr) {
    out.put("\ncode ");
    out.putSigned(info->si_code);
    // Only the kernel's own fault reports carry an address (si_code > 0); kill() and raise() don't.
    if (isFaultSignal(signal) && info->si_code > 0) {
      out.put("\naddress ");
      out.putHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
  }
  if (gNote.noted.load(std::memory_order_acquire)) {
    if (gNote.active) {
      out.put("\nexception-type ");
      out.put(gNote.type);
      if (gNote.hasReason) {
        out.put("\nexception-reason ");
        out.put(gNote.reason);
      }
    } else {
      out.put("\nterminate-without-exception");
    }
  }
  out.put("\n");

  static void* frames[kMaxFrames];
  const int count = ::backtrace(frames, static_cast<int>(kMaxFrames));
  // Frames 0 and 1 are this function and the handler; the signal's return trampoline and the
  // crashed code follow.
  constexpr int kHandlerFrames = 2;
  for (int i = kHandlerFrames; i < count; ++i) {
    out.put("frame ");
    out.putHex(reinterpret_cast<std::uintptr_t>(frames[i]));
    out.put("\n");
  }
  writeMappings(out, frames + kHandlerFrames, count > kHandlerFrames ? count - kHandlerFrames : 0);
  out.put("end\n");

  const bool written = out.flush();
  ::fsync(fd);
  ::close(fd);
  if (written) ::rename(temporary, final);
  else ::unlink(temporary);
}

void restoreDefaultAndRaise(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // Blocked while this handler runs, the signal arrives as soon as it returns (a fault would also
  // happen again when the faulting instruction runs once more).
  ::raise(signal);
}

extern "C" __attribute__((noinline)) void onCrashSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (gHandling.exchange(1) == 0) {
    writeRecord(signal, info);
  } else {
    // Another thread crashed first and is writing its record: give it time to finish.
    for (int i = 0; i < 200; ++i) {
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  errno = savedErrno;
  restoreDefaultAndRaise(signal);
}

void onTerminate() {
  if (!gNote.noted.load(std::memory_order_relaxed)) {
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      gNote.active = true;
      copyEscaped(gNote.type, sizeof gNote.type, type->name());
      try {
        throw;
      } catch (const std::exception& error) {
        copyEscaped(gNote.reason, sizeof gNote.reason, error.what());
        gNote.hasReason = true;
      } catch (...) {
      }
    }
    gNote.noted.store(true, std::memory_order_release);
  }
  // The previous handler (by default the one that prints the exception) ends with abort(), whose
  // SIGABRT writes the record with this note.
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

void installAlternateStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // one is set
  const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
  stack_t stack{};
  stack.ss_sp = std::malloc(size);  // lives as long as the thread: never freed
  if (stack.ss_sp == nullptr) return;
  stack.ss_size = size;
  stack.ss_flags = 0;
  if (::sigaltstack(&stack, nullptr) != 0) std::free(stack.ss_sp);
}

// ---------------------------------------------------------------------------------------------
// Reading records at the next start.

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

template <class Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
  if (base == 16) {
    if (text.substr(0, 2) != "0x") return std::nullopt;
    text.remove_prefix(2);
  }
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct Mapping {
  std::uint64_t start = 0, end = 0, offset = 0;
  std::string image;
};

// "55d0c3a3a000-55d0c3a5f000 r-xp 00010000 08:01 1234 /usr/lib/corvane/corvane"
std::optional<Mapping> parseMapping(std::string_view line) {
  Mapping m;
  const auto dash = line.find('-');
  const auto space = line.find(' ');
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) return std::nullopt;
  std::uint64_t value = 0;
  if (std::from_chars(line.data(), line.data() + dash, value, 16).ec != std::errc()) return std::nullopt;
  m.start = value;
  if (std::from_chars(line.data() + dash + 1, line.data() + space, value, 16).ec != std::errc()) return std::nullopt;
  m.end = value;
  // Fields after the range: perms, offset, device, inode, path (which may hold spaces).
  std::string_view rest = line.substr(space + 1);
  std::string_view fields[4];
  for (auto& field : fields) {
    const auto next = rest.find(' ');
    field = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  if (std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), value, 16).ec != std::errc())
    return std::nullopt;
  m.offset = value;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  m.image = fs::path(std::string(rest)).filename().string();  // no folder: it may name the user
  return m;
}

std::string signalText(int signal) {
  const char* name = ::sigabbrev_np(signal);
  const char* description = ::sigdescr_np(signal);
  std::string text = name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
  if (description != nullptr) text += std::string(": ") + description;
  return text;
}

std::optional<CrashDiagnostic> parseRecord(std::string_view text) {
  CrashDiagnostic crash;
  std::optional<std::uint64_t> address;
  bool header = false, ended = false, hasTime = false, hasSignal = false, withoutException = false;
  std::optional<std::string> exceptionType, exceptionText;
  std::vector<std::uint64_t> frames;
  std::vector<Mapping> mappings;

  std::size_t position = 0;
  while (position < text.size()) {
    auto lineEnd = text.find('\n', position);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(position, lineEnd - position);
    position = lineEnd + 1;
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    if (line == "end") {
      ended = true;
      break;
    }
    const auto space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "version") {
      crash.applicationVersion = std::string(value);
    } else if (key == "time") {
      const auto dot = value.find('.');
      auto seconds = parseNumber<std::int64_t>(value.substr(0, dot));
      auto nanoseconds = dot == std::string_view::npos ? std::optional<std::int64_t>(0)
                                                        : parseNumber<std::int64_t>(value.substr(dot + 1));
      if (!seconds || !nanoseconds || *nanoseconds < 0 || *nanoseconds >= 1'000'000'000) return std::nullopt;
      // A time the clock cannot hold (beyond the year 2262 in nanoseconds) is a damaged record.
      using Duration = std::chrono::system_clock::duration;
      constexpr std::int64_t kLimit = std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count() - 1;
      if (*seconds > kLimit || *seconds < -kLimit) return std::nullopt;
      crash.time = std::chrono::system_clock::time_point(std::chrono::duration_cast<Duration>(
          std::chrono::seconds(*seconds) + std::chrono::nanoseconds(*nanoseconds)));
      hasTime = true;
    } else if (key == "signal") {
      auto signal = parseNumber<int>(value);
      if (!signal || *signal <= 0) return std::nullopt;
      crash.signal = *signal;
      hasSignal = true;
    } else if (key == "address") {
      address = parseNumber<std::uint64_t>(value, 16);
    } else if (key == "exception-type") {
      exceptionType = demangledTypeName(unescaped(value));
    } else if (key == "exception-reason") {
      exceptionText = unescaped(value);
    } else if (key == "terminate-without-exception") {
      withoutException = true;
    } else if (key == "frame") {
      if (auto frame = parseNumber<std::uint64_t>(value, 16)) frames.push_back(*frame);
    } else if (key == "map") {
      if (auto mapping = parseMapping(value)) mappings.push_back(std::move(*mapping));
    }
    // Other keys ("pid", "code", and any a later version adds) are not needed.
  }
  if (!ended || !hasTime || !hasSignal) return std::nullopt;

  if (exceptionType) crash.exceptionReason = exceptionText ? *exceptionType + ": " + *exceptionText : *exceptionType;
  std::string reason = signalText(crash.signal);
  if (address) {
    reason += " at address 0x";
    char digits[17];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, *address, 16);
    (void)error;
    reason.append(digits, end);
  }
  if (withoutException) reason += " (terminate called without an active exception)";
  crash.terminationReason = reason;

  for (std::uint64_t address : frames) {
    CrashDiagnostic::Frame frame;
    frame.address = address;
    for (const Mapping& m : mappings) {
      if (address >= m.start && address < m.end) {
        frame.image = m.image;
        frame.offset = address - m.start + m.offset;
        break;
      }
    }
    crash.frames.push_back(std::move(frame));
  }
  return crash;
}

// The file's content when it is a regular file of at most kRecordLimit bytes.
std::optional<std::string> readRecord(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kRecordLimit) {
    std::string text(kRecordLimit + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
      const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      length += static_cast<std::size_t>(n);
    }
    if (length <= kRecordLimit) {
      text.resize(length);
      content = std::move(text);
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

fs::path CrashCapture::directory(const Folders& folders) { return folders.appCache() / "Crashes"; }

void CrashCapture::install(const fs::path& directory, std::string_view applicationVersion) {
  const std::string folder = directory.string();
  if (folder.empty() || folder.size() >= sizeof gDirectory)
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "Crash records cannot be kept in " + folder);
  createFolders(directory, fs::perms::owner_all);

  std::memcpy(gDirectory, folder.c_str(), folder.size() + 1);
  const std::size_t versionLength = std::min(applicationVersion.size(), sizeof gVersion - 1);
  std::memcpy(gVersion, applicationVersion.data(), versionLength);
  gVersion[versionLength] = '\0';
  for (std::size_t i = 0; i < versionLength; ++i)
    if (gVersion[i] == '\n' || gVersion[i] == '\r') gVersion[i] = ' ';

  installAlternateStack();
  if (gInstalled.exchange(true)) return;

  // backtrace() loads the unwinder on its first call; do that now, not inside a handler.
  void* warmUp[2];
  ::backtrace(warmUp, 2);

  gPreviousTerminate = std::set_terminate(onTerminate);
  for (int signal : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

std::vector<CrashDiagnostic> CrashCapture::collect(const fs::path& directory) {
  std::vector<std::pair<std::string, CrashDiagnostic>> found;
  try {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (path.extension() == ".tmp") {
        // Left by a crash that ended while writing; a record still being written is younger.
        std::error_code timeError;
        const auto modified = fs::last_write_time(path, timeError);
        if (!timeError && now - modified > std::chrono::hours(1)) fs::remove(path, timeError);
        continue;
      }
      if (path.extension() != ".crash") continue;
      std::optional<std::string> text = readRecord(path);
      // Whoever deletes the record delivers it, so two programs starting at once never both do.
      if (::unlink(path.c_str()) != 0) continue;
      if (!text) continue;
      if (auto crash = parseRecord(*text)) found.emplace_back(name, std::move(*crash));
    }
  } catch (...) {
    // A folder that cannot be listed, or memory running out: what was read so far is delivered.
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.time, a.first) < std::tie(b.second.time, b.first);
  });
  std::vector<CrashDiagnostic> crashes;
  try {
    crashes.reserve(found.size());
    for (auto& [name, crash] : found) crashes.push_back(std::move(crash));
  } catch (...) {
  }
  return crashes;
}

}  // namespace cvn::platform
