#pragma once
// Steps of ErrorReporter that tests and CrashReporter reach; other layers use error_reporter.h.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/client/http.h"
#include "core/reports/error_reporter.h"

namespace cvn::reports::ErrorReporter {

// `text` with secrets replaced by "[redacted]": PEM blocks ("-----BEGIN ...-----" to the matching
// end line, or to the end of the text when it was cut), the credentials after "Bearer ", and AI
// provider keys ("sk-" and at least 20 key characters). Key IDs, issuer IDs and vendor numbers
// are not secrets and stay.
std::string blankSecrets(std::string_view text);

// The version rule over a short version and a build number (either may be absent or empty).
std::string appVersion(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build);

// The operating-system rule over the text of os-release (absent when unreadable) and the kernel
// release.
std::string osVersion(std::optional<std::string_view> osRelease, std::string_view kernelRelease);

// The isEnabled rule over its inputs: demo mode, the CVN_ERROR_REPORTS value, the preference.
bool isEnabled(bool demo, const std::optional<std::string>& variable, std::optional<bool> preference);

// Sends `report` the way report() does: the build's base address, the process's shared
// URL-loading transport and isEnabled(), each taken now (or those of a ScopedRedirect).
void sendWithService(const Report& report, std::stop_token stop) noexcept;

// Runs `work` on a thread of its own, which ErrorReporter owns and joins: once it has ended (when
// another starts, or in waitUntilIdle), and when the process ends, where every thread still
// running has its stop token stopped and is joined, so that reports in flight never use what the
// process has already torn down. The wait there is short: a post ends as its token fires, and
// in any case by its time-out. False when no thread was started (the process is ending, or
// threads cannot be created).
bool startThread(std::function<void(std::stop_token)> work) noexcept;

// Tests: waits until no thread started by startThread is running and joins them; false after
// `timeout`.
bool waitUntilIdle(std::chrono::milliseconds timeout);
// Tests: waits until no thread started by startThread is running, and leaves those that ended to
// be joined later; false after `timeout`.
bool waitUntilNoneRuns(std::chrono::milliseconds timeout);
// Tests: how many threads started by startThread have not been joined yet.
std::size_t unjoinedThreads();

// Tests: for the life of the object, log lines go to `log` instead of the system log, and
// sendWithService uses `transport`, `base` and, when given, `enabled` in place of isEnabled().
class ScopedRedirect {
 public:
  using LogSink = std::function<void(std::string_view line)>;
  ScopedRedirect(LogSink log, std::shared_ptr<client::HTTPTransport> transport, std::string base,
                 std::optional<bool> enabled = std::nullopt);
  ~ScopedRedirect();
  ScopedRedirect(const ScopedRedirect&) = delete;
  ScopedRedirect& operator=(const ScopedRedirect&) = delete;
};

}  // namespace cvn::reports::ErrorReporter
