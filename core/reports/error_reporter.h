#pragma once
// Error reports: an error (or a crash, prepared by CrashReporter) becomes a short report that is
// written to the system log and, when reports are enabled and the program was built with a report
// address, posted as JSON to the report service. Sending is fire-and-forget: a report never
// delays, fails or changes what the user sees, and reports still in flight when the program ends
// are stopped before it tears down.
//
// Thread-safe: every operation may be called from any thread. Nothing here throws except
// Report::make and makeReport when memory runs out.

#include <cstddef>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/client/http.h"

namespace cvn::reports::ErrorReporter {

// Caps of the report fields, in bytes of UTF-8.
inline constexpr std::size_t kindCap = 200;
inline constexpr std::size_t messageCap = 4000;
inline constexpr std::size_t detailCap = 10000;
inline constexpr std::size_t contextCap = 300;
inline constexpr std::size_t versionCap = 60;
inline constexpr std::size_t osCap = 120;
// The largest body posted.
inline constexpr std::size_t bodyLimit = 16384;

// The preference (a Boolean in the shared preferences; absent means on) that turns sending off.
inline constexpr std::string_view settingKey = "errorReports";
// The environment variable that decides over the preference with "0" (off) and "1" (on).
inline constexpr std::string_view environmentVariable = "CVN_ERROR_REPORTS";

struct Report {
  std::string source;                  // "app" for error messages, "crash" for crash reports
  std::string kind;                    // the kind of error, or the crash's signal
  std::string message;                 // the user text of the error, or the crash's reason
  std::optional<std::string> detail;   // a crash's call stack as JSON text
  std::string context;                 // "Corvane/<file>:<line>", or "crashed in <version>"
  std::string version;                 // the running program's version
  std::string os;                      // the operating system and kernel
  std::optional<std::string> machine;  // an anonymous computer identifier; never filled here

  // A report from given texts: invalid UTF-8 repaired, secrets blanked (private keys, bearer
  // tokens, AI provider keys), each field cut to its cap; `version` and `os` are the running
  // program's. `source` is kept as it is.
  static Report make(std::string source, std::string_view kind, std::string_view message,
                     std::optional<std::string_view> detail, std::string_view context);

  bool operator==(const Report&) const = default;
};

// Files a report for `error` and returns at once: a report that makeReport gives is logged and,
// when isEnabled() says so, posted, on a thread of its own.
void report(const std::exception_ptr& error, std::string_view source, std::string_view context) noexcept;
// The same, within the calling thread; returns when sending has ended or `stop` was requested.
void reportAndWait(const std::exception_ptr& error, std::string_view source, std::string_view context,
                   std::stop_token stop) noexcept;

// The report for `error`, or none when it is not to be reported.
std::optional<Report> makeReport(const std::exception_ptr& error, std::string_view source, std::string_view context);

// False for cancellations and for errors caused by the user's input (ASCError notFound, ambiguous
// and invalidInput); true for everything else.
bool shouldReport(const std::exception_ptr& error) noexcept;

// The user text of an error: what() of a std::exception (an ASCError's or AIError's one sentence;
// for std::bad_alloc the out-of-memory line of platform::userText), else "Unknown error".
std::string message(const std::exception_ptr& error);

// The kind of an error, before capping: "ASCError.api 409 STATE_ERROR" (status and first code,
// trimmed), "ASCError.<case>", "AIError.<case>", "TransportError.<code>", a std::system_error's
// category name and code ("generic 13"), else the error's type name.
std::string kind(const std::exception_ptr& error);

// `text` cut to at most `cap` bytes of UTF-8, before the first user-perceived character that would
// pass the cap; no marker is added. `text` must be valid UTF-8.
std::string truncate(std::string_view text, std::size_t cap);

// The program's version: "<short> (<build>)", or "<short>" when the build has no number.
std::string appVersion();

// The operating system: its PRETTY_NAME from os-release, " (", the kernel release, ")".
std::string osVersion();

// Whether reports are sent now; the first rule that applies decides: demo mode: no;
// CVN_ERROR_REPORTS "0": no, "1": yes (other values decide nothing); the preference; yes.
bool isEnabled() noexcept;

// The report service's base address: a build setting, empty when none was given (then nothing is
// posted).
std::string serviceBase();

// Logs `report` (one error-level line "<source> <kind> at <context>: <message>" in the system log,
// category "errors") and, when `enabled` and `base` is not empty, posts its body to `base` +
// "report.php" through `transport` with a 5 s time-out; the answer and any failure are ignored.
void send(const Report& report, const std::string& base, client::HTTPTransport& transport, bool enabled,
          std::stop_token stop) noexcept;

// The compact JSON body of `report` in field order, without absent members, of at most `limit`
// bytes: while it is larger, `detail` is halved (and dropped once under 200 bytes); none when it
// stays larger without a detail or cannot be encoded.
std::optional<std::string> encodedBody(const Report& report, std::size_t limit);

}  // namespace cvn::reports::ErrorReporter
