#include "cli/commands.h"

#include <fmt/format.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/command_help.h"
#include "cli/command_support.h"
#include "cli/command_table.h"
#include "cli/mcp_server.h"
#include "cli/printed_json.h"
#include "core/platform/files.h"
#include "cli/plan_output.h"
#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/client/cassette.h"
#include "core/client/openssl_methods.h"
#include "core/client/recording_transport.h"
#include "core/client/replay_transport.h"
#include "core/client/url_session_transport.h"
#include "core/demo/demo_hook.h"
#include "core/platform/error_text.h"
#include "core/platform/icu_failures.h"
#include "core/platform/preferences.h"
#include "core/products/step_registration.h"
#include "core/startup/icu_start.h"

namespace cvn::cli {

namespace {

// An error as `--json` prints it: {"error": {"message": ..., "kind": ...}}.
struct PrintedErrorDetail {
  std::string message{};
  std::string kind{};

  static constexpr auto fields =
      api::fields(api::field("message", &PrintedErrorDetail::message), api::field("kind", &PrintedErrorDetail::kind));
};

struct PrintedError {
  PrintedErrorDetail error{};

  static constexpr auto fields = api::fields(api::field("error", &PrintedError::error));
};

// An error as one line: line breaks become spaces and other control characters (which a message
// quoting App Store Connect could hold) are escaped.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return printable(text);
}

// The help of the topic `words` (a command, a group and a command, or a group), or a usage error.
std::string topicHelp(const std::vector<std::string>& words) {
  const std::string_view first = words[0];
  const std::string_view second = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
  const bool group = isCommandGroup(first);
  if (group && (second.empty() || second == "help")) return groupHelpText(first);
  if (const Command* entry = findCommandHelp(first, group ? second : std::string_view())) {
    if (!group || entry->words != first) return helpText(*entry);
  }
  std::string topic = std::string(first) + (group && !second.empty() ? " " + std::string(second) : "");
  throw UsageError(fmt::format("No help for \"{}\"; see `cvn --help` for the commands", topic));
}

// What the libraries need set up before a command runs (not for the version and the help texts,
// so that they print where neither library can start), once for the process: OpenSSL's lookups of
// the algorithms the program calls, and ICU's first-time set-up. ICU's must come before any other
// thread uses ICU, so it is done once, by the first command that runs, and never again while other
// threads may be using ICU (the calls of `cvn mcp`). Running out of memory here ends the command
// before it has read or claimed anything; such a set-up has not happened, and the next command
// tries it again.
std::mutex gPreparingLibraries;
std::atomic<bool> gLibrariesPrepared{false};

void prepareLibraries() {
  if (gLibrariesPrepared.load(std::memory_order_acquire)) return;
  std::lock_guard lock(gPreparingLibraries);
  if (gLibrariesPrepared.load(std::memory_order_relaxed)) return;
  client::OpenSSLMethods::fetch();
  startup::prepareICU();
  gLibrariesPrepared.store(true, std::memory_order_release);
}

int dispatch(Session& session) {
  const Arguments& arguments = session.arguments();
  const std::vector<std::string>& words = arguments.positional();
  if (words.empty()) {
    if (arguments.flag("version")) {
      session.out() << versionText();
      return kExitOK;
    }
    if (arguments.help()) {
      session.out() << usage();
      return kExitOK;
    }
    session.err() << usage();
    return kExitUsage;
  }
  const std::string& first = words[0];
  if (first == "help") {
    if (words.size() == 1) {
      session.out() << usage();
      return kExitOK;
    }
    session.out() << topicHelp(std::vector<std::string>(words.begin() + 1, words.end()));
    return kExitOK;
  }
  if (arguments.help()) {
    session.out() << topicHelp(words);
    return kExitOK;
  }
  if (isCommandGroup(first) && (words.size() == 1 || words[1] == "help")) {
    // `cvn listing help` asks for help; a bare group is a command line that is not complete.
    if (words.size() > 1) {
      session.out() << groupHelpText(first);
      return kExitOK;
    }
    session.err() << "cvn: Missing " << first << " command\n" << groupHelpText(first);
    return kExitUsage;
  }
  // The command of the most words given; a group's word that names none of its commands, or a
  // topic's form that is none of its forms, is a usage error of the group or the topic.
  const Command* command = findCommand(words);
  const std::string_view groupWords = command != nullptr ? command->words : std::string_view(first);
  if (command == nullptr || command->handler == nullptr) {
    const CommandGroup* group = findGroup(groupWords);
    if (group == nullptr) throw UsageError(fmt::format("Unknown command \"{}\"; see `cvn --help`", first));
    const auto given = static_cast<std::size_t>(std::count(groupWords.begin(), groupWords.end(), ' ') + 1);
    // `cvn listing notification-urls help` asks for the topic's help, as `cvn listing help` does.
    if (words.size() > given && words[given] == "help") {
      session.out() << topicHelp(std::vector<std::string>(words.begin(), words.begin() + given));
      return kExitOK;
    }
    throw UsageError(fmt::format(fmt::runtime(group->unknown), words.size() > given ? words[given] : std::string()));
  }
  arguments.allowOnly(*command);
  // A tool call of `cvn mcp` runs beside others; the server set the libraries up at its start.
  if (!session.context().toolCall) prepareLibraries();
  return command->handler(session);
}

// The lines that say the program ran out of memory, as fixed text.
constexpr std::string_view kOutOfMemoryLine = "cvn: The program ran out of memory\n";
constexpr std::string_view kOutOfMemoryJSON =
    R"({"error":{"message":"The program ran out of memory","kind":"failure"}})"
    "\n";
constexpr std::string_view kRecordingOutOfMemoryLine =
    "cvn: the recording was not saved: The program ran out of memory\n";
static_assert(kOutOfMemoryLine.substr(5, platform::outOfMemoryText.size()) == platform::outOfMemoryText);
static_assert(kOutOfMemoryJSON.substr(21, platform::outOfMemoryText.size()) == platform::outOfMemoryText);
static_assert(kRecordingOutOfMemoryLine.substr(34, platform::outOfMemoryText.size()) == platform::outOfMemoryText);

}  // namespace

int mcpCommand(Session& session) {
  session.arguments().operands(1, 0, 0, "cvn mcp");
  return mcp::serve(session.context());
}

int run(const std::vector<std::string>& args, Context& context) {
  // Where errors go and whether they are JSON are settled without asking for memory, so that
  // running out of it is said from the start.
  if (context.err == nullptr) context.err = &std::cerr;
  std::ostream& err = *context.err;
  // With --json an error is JSON too, so that scripts read it the way they read the report.
  const auto jsonEnd = std::find(args.begin(), args.end(), "--");
  const bool jsonErrors = std::find(args.begin(), jsonEnd, "--json") != jsonEnd;
  const auto fail = [&](std::string_view message, std::string_view kind) {
    if (jsonErrors) {
      const PrintedError printed{{std::string(message), std::string(kind)}};
      err << printedJSON(api::encode(printed).compact()) << '\n';
    } else {
      err << "cvn: " << oneLine(std::string(message)) << '\n';
    }
  };
  std::shared_ptr<client::RecordingTransport> recorder;
  std::filesystem::path recordFile;
  int status = kExitFailure;
  // Running out of memory, wherever it happens (also while another error is being said), ends the
  // command with a fixed line, which is printed without asking for memory.
  const auto sayOutOfMemory = [&](std::string_view line) {
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
  };
  try {
    try {
      // What a caller left out is the program's own.
      if (context.out == nullptr) context.out = &std::cout;
      if (context.in == nullptr) context.in = &std::cin;
      if (!context.keychain) context.keychain = std::make_shared<platform::SecretServiceKeychain>();
      if (!context.transport) context.transport = client::URLSessionTransport::shared();
      if (!context.now) context.now = [] { return std::chrono::system_clock::now(); };
      if (!context.sleep) context.sleep = platform::sleepFor;
      Context effective = context;
      // Printed JSON shows C1 controls and DEL as escapes, so that a report cannot drive the terminal.
      PrintedJSONBuffer printedBuffer(context.out->rdbuf());
      std::ostream printedOut(&printedBuffer);
      printedOut.copyfmt(*context.out);
      if (jsonErrors) effective.out = &printedOut;
      Arguments arguments = Arguments::parse(args);
      std::optional<std::string> replay = arguments.value("replay");
      std::optional<std::string> record = arguments.value("record");
      if (replay && record) throw UsageError("Give --record or --replay, not both");
      if (replay) {
        client::Cassette cassette = client::Cassette::load(*replay);
        effective.transport = std::make_shared<client::ReplayTransport>(cassette.exchanges);
      }
      if (record) {
        recordFile = *record;
        recorder = std::make_shared<client::RecordingTransport>(effective.transport);
        effective.transport = recorder;
      }
      Session session(effective, arguments);
      status = dispatch(session);
    } catch (const UsageError& error) {
      fail(error.what(), "usage");
      status = kExitUsage;
    } catch (const platform::CancellationError&) {
      fail("Cancelled", "cancelled");
      status = 130;
    } catch (const api::ASCError& error) {
      fail(error.errorDescription(), api::toString(error.kind()));
    } catch (const ai::AIError& error) {
      fail(error.description(), ai::toString(error.kind()));
    } catch (const std::exception& error) {
      platform::passOutOfMemory();
      fail(platform::userText(error), "failure");
    }
  } catch (const std::bad_alloc&) {
    status = kExitFailure;
    sayOutOfMemory(jsonErrors ? kOutOfMemoryJSON : kOutOfMemoryLine);
  }
  if (recorder) {
    // Saved whatever the outcome: a failing exchange is often the one worth keeping.
    bool saved = false;
    try {
      try {
        recorder->save(recordFile);
        saved = true;
        err << "cvn: recorded " << recorder->cassette().exchanges.size() << " exchanges in " << recordFile.string()
            << '\n';
      } catch (const std::exception& error) {
        platform::passOutOfMemory();
        err << "cvn: the recording was not saved: " << oneLine(error.what()) << '\n';
        if (status == kExitOK) status = kExitFailure;
      }
    } catch (const std::bad_alloc&) {
      if (!saved) {
        sayOutOfMemory(kRecordingOutOfMemoryLine);
        if (status == kExitOK) status = kExitFailure;
      }
    }
  }
  return status;
}

namespace {

// Reads a secret from the terminal with echo off, or the whole of standard input from a pipe.
std::string readSecretFromStandardInput(std::string_view prompt) {
  if (::isatty(STDIN_FILENO) == 0) {
    return platform::readStream(std::cin, "The key on standard input", platform::maxKeyFileBytes);
  }
  std::cerr << prompt << std::flush;
  termios saved{};
  const bool echoOff = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << '\n';
  return line;
}

// Turns SIGINT and SIGTERM into a stop request of `source`, so that a plan being applied ends with
// its report; a second signal ends the program at once. Nobody presses a SIGTERM twice: after the
// first, a program that has not ended within a few seconds (blocked where no stop reaches) ends;
// the watching thread itself keeps that time, so no further thread is needed. Must run before any
// other thread starts, so that every thread inherits the blocked signals. The watching thread is
// detached: it holds its own reference to the stop state and ends with the process. When no thread
// can be started (a process limit), the program runs without the watch: the signals are unblocked
// again and end it as they end any program.
void watchInterrupts(const std::stop_source& source) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread([signals, source]() mutable {
      constexpr auto kGraceAfterSIGTERM = std::chrono::seconds(5);
      std::optional<std::chrono::steady_clock::time_point> quitAt;  // set by a first SIGTERM
      for (;;) {
        int signal = 0;
        if (!quitAt) {
          if (sigwait(&signals, &signal) != 0) continue;
        } else {
          const auto left = *quitAt - std::chrono::steady_clock::now();
          if (left <= std::chrono::steady_clock::duration::zero()) ::_exit(128 + SIGTERM);
          const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
          const timespec timeout{static_cast<time_t>(seconds.count()),
                                 static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
          signal = sigtimedwait(&signals, nullptr, &timeout);
          if (signal < 0) continue;  // the time is up (checked above) or the wait was interrupted
        }
        if (source.stop_requested()) ::_exit(128 + signal);
        static constexpr std::string_view notice = "\ncvn: stopping; press Ctrl-C again to quit at once\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, notice.data(), notice.size());
        source.request_stop();
        if (signal == SIGTERM) quitAt = std::chrono::steady_clock::now() + kGraceAfterSIGTERM;
      }
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

// The program's set-up and its one command.
int runProgram(int argc, char** argv) {
  auto interrupted = std::make_unique<std::stop_source>();
  watchInterrupts(*interrupted);
  products::registerSpecialSteps();
  demo::installHook();

  Context context;
  context.environment = platform::processEnvironment();
  context.folders = platform::Folders::fromEnvironment(context.environment);
  context.in = &std::cin;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.keychain = std::make_shared<platform::SecretServiceKeychain>();
  context.transport = client::URLSessionTransport::shared();
  context.now = [] { return std::chrono::system_clock::now(); };
  context.sleep = platform::sleepFor;
  std::error_code error;
  context.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) context.executable = std::filesystem::absolute(argv[0], error);
  context.readSecret = readSecretFromStandardInput;
  context.stop = interrupted->get_token();

  std::vector<std::string> args(argv + 1, argv + argc);
  int status = run(args, context);
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // ICU's memory through the program's functions, before ICU is used.
  platform::routeICUMemory();
  // Running out of memory while the program sets up is said as run() says it; whether in JSON is
  // read from the arguments as they stand, without asking for memory.
  bool jsonErrors = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) jsonErrors = true;
  }
  try {
    return runProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    const std::string_view line = jsonErrors ? kOutOfMemoryJSON : kOutOfMemoryLine;
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
    return kExitFailure;
  }
}

}  // namespace cvn::cli
