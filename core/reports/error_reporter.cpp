#include "core/reports/error_reporter.h"

#include <cxxabi.h>
#include <sys/utsname.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/api/ordered_json.h"
#include "core/api/url.h"
#include "core/client/demo_mode.h"
#include "core/client/url_session_transport.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/numbers.h"
#include "core/platform/preferences.h"
#include "core/platform/system_log.h"
#include "core/platform/text.h"
#include "core/platform/type_names.h"
#include "core/reports/error_reporter_internal.h"

#ifndef CVN_APP_SHORT_VERSION
#define CVN_APP_SHORT_VERSION ""
#endif
#ifndef CVN_APP_BUILD
#define CVN_APP_BUILD ""
#endif
#ifndef CVN_REPORT_SERVICE_URL
#define CVN_REPORT_SERVICE_URL ""
#endif

namespace cvn::reports::ErrorReporter {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr double kSendTimeout = 5;
constexpr std::size_t kSmallestDetail = 200;

// ---------------------------------------------------------------------------------------------
// The service: the build's address, the shared transport, the system log, or a test's redirect.

struct Redirect {
  ScopedRedirect::LogSink log;
  std::shared_ptr<client::HTTPTransport> transport;
  std::string base;
  std::optional<bool> enabled;
};

std::mutex gRedirectMutex;
std::optional<Redirect> gRedirect;

std::optional<Redirect> currentRedirect() {
  std::lock_guard lock(gRedirectMutex);
  return gRedirect;
}

void writeLogLine(std::string_view line) {
  if (auto redirect = currentRedirect(); redirect && redirect->log) {
    redirect->log(line);
    return;
  }
  // Never destroyed: a report thread may still write while the process ends.
  static const auto* const log = new platform::SystemLog("errors");
  log->error(line);
}

// The host of the build's report address is named to demo mode, which then refuses to reach it.
const std::string& buildServiceBase() {
  static const std::string base = [] {
    std::string value = CVN_REPORT_SERVICE_URL;
    if (auto parts = api::splitURL(value); parts && parts->host && !parts->host->empty())
      client::DemoMode::setReportServiceHost(std::string(*parts->host));
    return value;
  }();
  return base;
}

// The sending threads: owned here, each joined once it has ended (when the next one starts, or
// on a wait), and all stopped and joined when the process ends. A thread's work is bounded: a
// post ends by its time-out, or at once when its stop token fires.
class Flights {
 public:
  static Flights& instance() {
    // Never destroyed: the end's join registered below runs before the static objects that the
    // threads use are torn down, because those are made first.
    static Flights* const flights = [] {
      (void)client::URLSessionTransport::shared();
      (void)client::DemoMode::isEnabled();
      (void)buildServiceBase();
      auto* made = new Flights();
      std::atexit([] { instance().stopAndJoin(); });
      return made;
    }();
    return *flights;
  }

  bool start(std::function<void(std::stop_token)> work) noexcept {
    joinEnded();
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    try {
      auto thread = std::make_unique<std::thread>();
      std::thread* const slot = thread.get();
      // One place for each thread, so that filing its end (finished) asks for no memory.
      ended_.reserve(threads_.size() + 1);
      threads_.push_back(std::move(thread));
      ++running_;
      try {
        // Under the lock: the thread's last step (finished) waits until it is filed.
        *slot = std::thread([this, slot, work = std::move(work), stop = source_.get_token()] {
          try {
            work(stop);
          } catch (...) {
          }
          finished(slot);
        });
      } catch (...) {
        --running_;
        threads_.pop_back();
        return false;
      }
      return true;
    } catch (...) {
      return false;
    }
  }

  // Waits until no thread runs, then joins those that ended; false after `timeout`.
  bool waitUntilIdle(std::chrono::milliseconds timeout) {
    bool idle = false;
    {
      std::unique_lock lock(mutex_);
      idle = idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
    }
    joinEnded();
    return idle;
  }

  // Waits until no thread runs; those that ended stay to be joined. False after `timeout`.
  bool waitUntilNoneRuns(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
  }

  std::size_t unjoined() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

  // Refuses new threads, stops those running and joins them all.
  void stopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    source_.request_stop();
    std::vector<std::unique_ptr<std::thread>> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
      ended_.clear();
    }
    for (auto& thread : all) join(thread);
  }

 private:
  // Asks for no memory (start made room), so a thread may end while no allocation succeeds.
  void finished(std::thread* slot) {
    std::lock_guard lock(mutex_);
    --running_;
    ended_.push_back(slot);
    idle_.notify_all();
  }

  // Joins the threads that have ended and forgets them. The room to take them is had before any
  // is taken out of threads_: without it, none is, and they stay in ended_ for a later start or
  // the end's join (a `done` given up while it held one would end the process).
  void joinEnded() noexcept {
    std::vector<std::unique_ptr<std::thread>> done;
    {
      std::lock_guard lock(mutex_);
      try {
        done.reserve(ended_.size());
      } catch (...) {
        return;
      }
      for (std::thread* slot : ended_) {
        const auto found = std::find_if(threads_.begin(), threads_.end(),
                                        [slot](const std::unique_ptr<std::thread>& owned) { return owned.get() == slot; });
        if (found == threads_.end()) continue;
        done.push_back(std::move(*found));
        threads_.erase(found);
      }
      ended_.clear();
    }
    for (auto& thread : done) join(thread);
  }

  // A thread never joins itself: should the process end from a sending thread (their work
  // never ends it), that one thread is left to the process's end.
  static void join(std::unique_ptr<std::thread>& thread) {
    if (!thread->joinable()) return;
    if (thread->get_id() == std::this_thread::get_id()) {
      (void)thread.release();
      return;
    }
    thread->join();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
  bool closed_ = false;
  std::stop_source source_;
  std::vector<std::unique_ptr<std::thread>> threads_;  // started, not joined yet
  std::vector<std::thread*> ended_;                   // of threads_: ended, to be joined
};

// ---------------------------------------------------------------------------------------------
// Texts.

bool isKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The characters of an HTTP token68 (what follows "Bearer ").
bool isTokenCharacter(char c) {
  return isKeyCharacter(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string capped(std::string_view text, std::size_t cap) {
  return truncate(blankSecrets(platform::repairedUTF8(text)), cap);
}

api::OrderedJSON json(const Report& report) {
  api::OrderedJSON object = api::OrderedJSON::object();
  object.set("source", report.source).set("kind", report.kind).set("message", report.message);
  object.setIf("detail", report.detail);
  object.set("context", report.context).set("version", report.version).set("os", report.os);
  object.setIf("machine", report.machine);
  return object;
}

std::string reportURL(const std::string& base) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/report.php";
}

}  // namespace

// -----------------------------------------------------------------------------------------------

Report Report::make(std::string source, std::string_view kind, std::string_view message,
                    std::optional<std::string_view> detail, std::string_view context) {
  Report report;
  report.source = std::move(source);
  report.kind = capped(kind, kindCap);
  report.message = capped(message, messageCap);
  if (detail) report.detail = capped(*detail, detailCap);
  report.context = capped(context, contextCap);
  report.version = capped(appVersion(), versionCap);
  report.os = capped(osVersion(), osCap);
  return report;
}

void report(const std::exception_ptr& error, std::string_view source, std::string_view context) noexcept {
  try {
    std::optional<Report> made = makeReport(error, source, context);
    if (!made) return;
    startThread([report = std::move(*made)](std::stop_token stop) { sendWithService(report, stop); });
  } catch (...) {
    // Out of memory while building the report: nothing is reported.
  }
}

void reportAndWait(const std::exception_ptr& error, std::string_view source, std::string_view context,
                   std::stop_token stop) noexcept {
  try {
    if (std::optional<Report> made = makeReport(error, source, context)) sendWithService(*made, stop);
  } catch (...) {
  }
}

std::optional<Report> makeReport(const std::exception_ptr& error, std::string_view source,
                                 std::string_view context) {
  if (!shouldReport(error)) return std::nullopt;
  return Report::make(std::string(source), kind(error), message(error), std::nullopt, context);
}

bool shouldReport(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const platform::CancellationError&) {
    return false;
  } catch (const api::ASCError& e) {
    using Kind = api::ASCError::Kind;
    return e.kind() != Kind::notFound && e.kind() != Kind::ambiguous && e.kind() != Kind::invalidInput;
  } catch (...) {
    return true;
  }
}

std::string message(const std::exception_ptr& error) {
  // An ASCError's what() is its errorDescription(); an AIError's, its description.
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return platform::userText(e);
    } catch (...) {
    }
  }
  return "Unknown error";
}

std::string kind(const std::exception_ptr& error) {
  if (!error) return "unknown";
  try {
    std::rethrow_exception(error);
  } catch (const api::ASCError& e) {
    if (e.kind() != api::ASCError::Kind::api) return "ASCError." + std::string(api::toString(e.kind()));
    std::string code;
    if (!e.errors().empty() && e.errors().front().code) code = *e.errors().front().code;
    return platform::trimSpacesAndTabs("ASCError.api " + platform::formatInt(e.status()) + " " + code);
  } catch (const ai::AIError& e) {
    return "AIError." + std::string(ai::toString(e.kind()));
  } catch (const client::TransportError& e) {
    return "TransportError." + std::string(client::toString(e.code()));
  } catch (const std::system_error& e) {
    return std::string(e.code().category().name()) + " " + platform::formatInt(e.code().value());
  } catch (const std::exception& e) {
    return platform::typeName(typeid(e));
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? platform::typeName(*type) : "unknown";
  }
}

std::string truncate(std::string_view text, std::size_t cap) {
  if (text.size() <= cap) return std::string(text);
  return std::string(text.substr(0, platform::graphemeBoundaryAtOrBefore(text, cap)));
}

std::string appVersion() {
  static const std::string version = appVersion(CVN_APP_SHORT_VERSION, CVN_APP_BUILD);
  return version;
}

std::string appVersion(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build) {
  const bool hasShort = shortVersion && !shortVersion->empty();
  const bool hasBuild = build && !build->empty();
  std::string version = hasShort ? std::string(*shortVersion) : "unknown";
  if (hasBuild) version += " (" + std::string(*build) + ")";
  return version;
}

std::string osVersion() {
  static const std::string version = [] {
    std::optional<std::string> release;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
      try {
        release = platform::readFile(path);
      } catch (...) {
      }
      if (release) break;
    }
    utsname names{};
    const std::string kernel = ::uname(&names) == 0 ? names.release : "";
    return osVersion(release, kernel);
  }();
  return version;
}

std::string osVersion(std::optional<std::string_view> osRelease, std::string_view kernelRelease) {
  std::string name;
  std::string_view rest = osRelease.value_or("");
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.substr(0, 12) != "PRETTY_NAME=") continue;
    std::string_view value = line.substr(12);
    // Shell-style quoting: "..." or '...', with backslash escapes inside double quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const bool escapes = value.front() == '"';
      value = value.substr(1, value.size() - 2);
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (escapes && value[i] == '\\' && i + 1 < value.size()) ++i;
        name += value[i];
      }
    } else {
      name = std::string(value);
    }
  }
  if (name.empty()) name = "Linux";
  if (!kernelRelease.empty()) name += " (" + std::string(kernelRelease) + ")";
  return name;
}

bool isEnabled() noexcept {
  try {
    const bool demo = client::DemoMode::isEnabled();
    std::optional<std::string> variable;
    if (const char* value = std::getenv(std::string(environmentVariable).c_str())) variable = value;
    std::optional<bool> preference;
    if (!demo && variable != "0" && variable != "1") {
      try {
        preference = platform::Preferences::shared().getBool(std::string(settingKey));
      } catch (...) {
        // An unreadable preferences file holds no decision.
      }
    }
    return isEnabled(demo, variable, preference);
  } catch (...) {
    return false;
  }
}

bool isEnabled(bool demo, const std::optional<std::string>& variable, std::optional<bool> preference) {
  if (demo) return false;
  if (variable == "0") return false;
  if (variable == "1") return true;
  return preference.value_or(true);
}

std::string serviceBase() { return buildServiceBase(); }

void send(const Report& report, const std::string& base, client::HTTPTransport& transport, bool enabled,
          std::stop_token stop) noexcept {
  try {
    writeLogLine(report.source + " " + report.kind + " at " + report.context + ": " + report.message);
  } catch (...) {
  }
  if (!enabled || base.empty()) return;
  try {
    std::optional<std::string> body = encodedBody(report, bodyLimit);
    if (!body) return;
    client::HTTPRequest request{
        .method = "POST",
        .url = reportURL(base),
        .headers = {{"Content-Type", "application/json"},
                    {"Accept", "application/json"},
                    {"User-Agent", "Corvane-Mac/1"}},
        .body = std::move(body),
        .timeout = kSendTimeout,
    };
    (void)transport.send(request, stop);
  } catch (...) {
    // No answer, a refusal or cancellation: nothing more is done with a report.
  }
}

std::optional<std::string> encodedBody(const Report& report, std::size_t limit) {
  Report shrinking = report;
  for (;;) {
    std::string body;
    try {
      body = json(shrinking).compact();
    } catch (const api::JSONWriteError&) {
      return std::nullopt;
    }
    if (body.size() <= limit) return body;
    if (!shrinking.detail || shrinking.detail->empty()) return std::nullopt;
    std::string cut = truncate(*shrinking.detail, shrinking.detail->size() / 2);
    if (cut.size() < kSmallestDetail) shrinking.detail.reset();
    else shrinking.detail = std::move(cut);
  }
}

// -----------------------------------------------------------------------------------------------

std::string blankSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("-----BEGIN ")) {
      std::size_t end = n;
      if (const auto endLine = text.find("-----END ", i); endLine != std::string_view::npos) {
        const auto close = text.find("-----", endLine + 9);
        end = close == std::string_view::npos ? n : close + 5;
      }
      out += kRedacted;
      i = end;
      continue;
    }
    const bool wordStart = i == 0 || !isKeyCharacter(text[i - 1]);
    if (wordStart && startsWithIgnoringCase(rest, "bearer ")) {
      std::size_t token = i + 7;
      while (token < n && text[token] == ' ') ++token;
      std::size_t end = token;
      while (end < n && isTokenCharacter(text[end])) ++end;
      if (end > token) {
        out.append(text.substr(i, token - i));
        out += kRedacted;
        i = end;
        continue;
      }
    }
    if (wordStart && rest.starts_with("sk-")) {
      std::size_t end = i + 3;
      while (end < n && isKeyCharacter(text[end])) ++end;
      if (end - (i + 3) >= 20) {
        out += kRedacted;
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void sendWithService(const Report& report, std::stop_token stop) noexcept {
  try {
    if (auto redirect = currentRedirect(); redirect && redirect->transport) {
      const bool enabled = redirect->enabled ? *redirect->enabled : isEnabled();
      send(report, redirect->base, *redirect->transport, enabled, stop);
      return;
    }
    const std::string& base = buildServiceBase();
    auto transport = client::URLSessionTransport::shared();
    send(report, base, *transport, isEnabled(), stop);
  } catch (...) {
  }
}

bool startThread(std::function<void(std::stop_token)> work) noexcept {
  try {
    return Flights::instance().start(std::move(work));
  } catch (...) {
    return false;
  }
}

bool waitUntilIdle(std::chrono::milliseconds timeout) { return Flights::instance().waitUntilIdle(timeout); }

bool waitUntilNoneRuns(std::chrono::milliseconds timeout) { return Flights::instance().waitUntilNoneRuns(timeout); }

std::size_t unjoinedThreads() { return Flights::instance().unjoined(); }

ScopedRedirect::ScopedRedirect(LogSink log, std::shared_ptr<client::HTTPTransport> transport, std::string base,
                               std::optional<bool> enabled) {
  std::lock_guard lock(gRedirectMutex);
  gRedirect = Redirect{std::move(log), std::move(transport), std::move(base), enabled};
}

ScopedRedirect::~ScopedRedirect() {
  std::lock_guard lock(gRedirectMutex);
  gRedirect.reset();
}

}  // namespace cvn::reports::ErrorReporter
