// The `cvn` program itself, run as a child process: how it starts and how SIGINT and SIGTERM end it,
// also where it may start no thread at all.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "testing/deadlines.h"
#include "testing/temporary_folder.h"

namespace cvn::cli::test {
namespace {

using ::testing::HasSubstr;

// The child's exit status when it could not be held to one process: the test is skipped.
constexpr int kCannotLimit = 125;
constexpr int kNobody = 65534;

// `cvn` with `args` in a child process, its standard input and output (with its error output) on
// pipes, `settings` added to its environment. With `threadless`, the child may start no further
// process or thread: RLIMIT_NPROC is 1, and when the test runs as root (whom the limit does not
// hold) the child is the user nobody.
class Program {
 public:
  Program(const std::vector<std::string>& args, bool threadless, const std::vector<std::string>& settings = {}) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> words = {CVN_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"HOME=" + home_.path().string(), "PATH=/usr/bin:/bin",
                                            "XDG_RUNTIME_DIR=" + home_.path().string()};
    environment.insert(environment.end(), settings.begin(), settings.end());
    // Leak checking at exit starts a thread; the limited child has none to start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan + std::string(":") : "") +
                          "detect_leaks=0");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::filesystem::permissions(home_.path(), std::filesystem::perms(0755));

    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category());
    if (pid_ == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(output[1], STDERR_FILENO);
      if (threadless) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
          ::_exit(kCannotLimit);
        }
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(kCannotLimit);
      }
      ::execve(argv[0], argv.data(), envp.data());
      // nobody may be kept out of the build folder: then the test cannot run the program so held.
      ::_exit(threadless && errno == EACCES ? kCannotLimit : 127);
    }
    ::close(input[0]);
    ::close(output[1]);
    in_ = input[1];
    out_ = output[0];
  }

  ~Program() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }

  void write(const std::string& text) { ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

  // What the child wrote until `done` holds of it, the end of its output or the deadline.
  std::string readUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cvn::testing::kWaitMilliseconds);
    while (!done(output_)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd readable{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) == 0) break;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output_.append(chunk, static_cast<std::size_t>(got));
    }
    return output_;
  }
  std::string readAll() {
    return readUntil([](const std::string&) { return false; });
  }

  // The child's wait status once it ended; nullopt when it did not end by the deadline.
  std::optional<int> wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cvn::testing::kWaitMilliseconds);
    while (!status_) {
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        status_ = status;
      } else if (std::chrono::steady_clock::now() > deadline) {
        break;
      } else {
        ::usleep(10'000);
      }
    }
    return status_;
  }

  // The threads the child runs now.
  std::size_t threads() const {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/task", error), end;
         !error && it != end; it.increment(error)) {
      ++count;
    }
    return count;
  }

 private:
  cvn::testing::TemporaryFolder home_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

#define SKIP_WHEN_UNLIMITED(status)                                                      \
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotLimit) {                        \
    GTEST_SKIP() << "this test cannot hold a child process to one process (RLIMIT_NPROC)"; \
  }

// A program that can start no thread still runs, without the watch that turns Ctrl-C into a
// graceful stop.
TEST(ThreadlessProgramTest, RunsItsCommands) {
  Program program({"--version"}, /*threadless=*/true);
  const std::string output = program.readAll();
  const std::optional<int> status = program.wait();
  ASSERT_TRUE(status);
  SKIP_WHEN_UNLIMITED(*status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << ": " << output;
  EXPECT_THAT(output, ::testing::StartsWith("cvn "));
  EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
}

// Without the watch, SIGINT and SIGTERM are no longer blocked: each ends the program as it ends
// any other.
TEST(ThreadlessProgramTest, EndsOnSIGINTAndSIGTERM) {
  for (const int signal : {SIGINT, SIGTERM}) {
    Program program({"mcp"}, /*threadless=*/true);
    // The server answers a ping: it runs and reads its input.
    program.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    const std::string output = program.readUntil([](const std::string& text) { return text.find('\n') != std::string::npos; });
    if (output.empty()) {
      const std::optional<int> status = program.wait();
      ASSERT_TRUE(status);
      SKIP_WHEN_UNLIMITED(*status);
    }
    ASSERT_THAT(output, HasSubstr(R"("id":1)")) << output;
    ASSERT_EQ(::kill(program.pid(), signal), 0);
    const std::optional<int> status = program.wait();
    ASSERT_TRUE(status) << "signal " << signal << " did not end the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "signal " << signal << ": wait status "
                                                                      << *status;
  }
}

// With its watch, a program asked to stop by SIGTERM that does not end by itself (here: reading a
// key from an input that stays open) ends a few seconds later with status 128 + SIGTERM.
TEST(ProgramTest, EndsSomeSecondsAfterASIGTERMItCannotHeed) {
  Program program({"ai", "set-key", "openai"}, /*threadless=*/false);
  // The watch runs once the program has a second thread: from then on the signal is its.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cvn::testing::kWaitMilliseconds);
  while (program.threads() < 2 && std::chrono::steady_clock::now() < deadline) ::usleep(10'000);
  ASSERT_GE(program.threads(), 2u);
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  const std::optional<int> status = program.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << "wait status " << *status;
  EXPECT_THAT(program.readAll(), HasSubstr("cvn: stopping"));
}

// A default locale that ICU cannot hold, for a language part longer than it takes, is the root
// locale: the commands print what they print under C.UTF-8.
TEST(ProgramTest, TakesADefaultLocaleICUCannotHoldAsTheRootLocale) {
  const std::vector<std::string> commands[] = {
      {"apps"}, {"--json", "products", "Quillnote"}, {"--json", "sales", "units"}, {"--json", "reviews", "list", "Quillnote"}};
  const std::string locales[] = {"LANG=xxxxxxxxxxxx.UTF-8", "LANG=usenglishlocale",
                                 "LC_ALL=Chinese (Simplified)_China.936", "LC_MESSAGES=usenglishlocale"};
  // The demo's reviews are dated seconds before the run: their times of day are left out.
  const auto run = [](const std::vector<std::string>& args, const std::string& locale) {
    Program program(args, /*threadless=*/false, {"CVN_DEMO=1", locale});
    const std::string output = program.readAll();
    const std::optional<int> status = program.wait();
    return std::make_pair(status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1,
                          std::regex_replace(output, std::regex(R"(T\d\d:\d\d:\d\dZ)"), "T00:00:00Z"));
  };
  for (const std::vector<std::string>& args : commands) {
    const auto expected = run(args, "LANG=C.UTF-8");
    ASSERT_EQ(expected.first, 0) << ::testing::PrintToString(args) << ": " << expected.second;
    for (const std::string& locale : locales) {
      EXPECT_EQ(run(args, locale), expected) << locale << ", " << ::testing::PrintToString(args);
    }
  }
}

}  // namespace
}  // namespace cvn::cli::test
