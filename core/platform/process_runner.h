#pragma once
// ProcessRunner: runs one external program as a child process, feeds it a block of input, collects
// its standard output and error, and enforces a time-out. Runs are independent and may run in
// parallel from any thread. Throws ProcessError (cannot start, timed out) and CancellationError.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/environment.h"

namespace cvn::platform {

// A child process that could not be started or ran past its time-out. A value type.
class ProcessError final : public std::runtime_error {
 public:
  enum class Kind {
    cannotStart,  // text: "could not start <executable>: <reason>"
    timedOut,     // seconds: the time-out in whole seconds (fraction dropped)
  };

  static ProcessError cannotStart(std::string text) { return ProcessError(Kind::cannotStart, std::move(text), 0); }
  static ProcessError timedOut(std::int64_t seconds) {
    return ProcessError(Kind::timedOut, "timed out after " + std::to_string(seconds) + " s", seconds);
  }

  Kind kind() const noexcept { return kind_; }
  // The description of cannotStart, as what() gives it.
  std::string text() const { return what(); }
  // The time-out of timedOut in whole seconds; 0 for cannotStart.
  std::int64_t seconds() const noexcept { return seconds_; }

 private:
  ProcessError(Kind kind, std::string text, std::int64_t seconds)
      : std::runtime_error(std::move(text)), kind_(kind), seconds_(seconds) {}
  Kind kind_;
  std::int64_t seconds_;
};

namespace ProcessRunner {

struct Result {
  // The exit status, or the number of the signal that ended the child; -1 when no termination
  // status was delivered.
  std::int32_t status = -1;
  std::string output;       // everything written to standard output
  std::string errorOutput;  // everything written to standard error

  bool operator==(const Result&) const = default;
};

// Starts `executable` (no shell, no PATH search) with `arguments` (argv[1...]; an element may be
// empty), writes `input` to its standard input on a thread of its own and closes it, and reads
// standard output and error concurrently until both are closed. The child starts in
// `currentDirectory` when given, else in the parent's; it gets exactly `environment` when given,
// else the parent's environment. The child leads a process group of its own: on time-out or
// cancellation the child and its whole group are asked to terminate (and killed when they do
// not), and group members that still hold the pipes after the child ended are terminated too, so
// nothing left behind can keep a run from returning. The time-out starts before the input is
// written. A non-zero status is returned, not thrown. Cancellation is checked before the time-out.
Result run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
           std::string_view input, const std::optional<std::filesystem::path>& currentDirectory,
           std::chrono::nanoseconds timeout, const std::optional<Environment>& environment,
           std::stop_token stop);

// How a child is started, beyond what `run` takes for every child.
struct Launch {
  // The child starts a session of its own (setsid) instead of only a process group, so it has no
  // controlling terminal: a shell started as interactive can neither take over nor stop on the
  // terminal the program was started from. It still leads its own group, terminated as above.
  bool newSession = false;
};

// `run`, started as `launch` says.
Result run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
           std::string_view input, const std::optional<std::filesystem::path>& currentDirectory,
           std::chrono::nanoseconds timeout, const std::optional<Environment>& environment, Launch launch,
           std::stop_token stop);

}  // namespace ProcessRunner

}  // namespace cvn::platform
