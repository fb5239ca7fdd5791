#include "core/reports/crash_reporter.h"

#include <charconv>

#include "core/api/ordered_json.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/reports/error_reporter_internal.h"

namespace cvn::reports::CrashReporter {
namespace {

std::string hex(std::uint64_t value) {
  char digits[2 + 16] = {'0', 'x'};
  auto [end, error] = std::to_chars(digits + 2, digits + sizeof digits, value, 16);
  (void)error;
  return std::string(digits, end);
}

// {"frames":[{"address":"0x…","image":"corvane","offset":"0x…"},…]}, innermost frame first.
std::string callStackTree(const platform::CrashDiagnostic& crash) {
  api::OrderedJSON frames = api::OrderedJSON::array();
  for (const auto& frame : crash.frames) {
    api::OrderedJSON entry = api::OrderedJSON::object();
    entry.set("address", hex(frame.address));
    if (frame.image) entry.set("image", platform::repairedUTF8(*frame.image));
    if (frame.offset) entry.set("offset", hex(*frame.offset));
    frames.push(std::move(entry));
  }
  return api::OrderedJSON::object().set("frames", std::move(frames)).compact();
}

}  // namespace

ErrorReporter::Report report(const platform::CrashDiagnostic& crash) {
  const std::string kind = crash.signal > 0 ? "signal " + platform::formatInt(crash.signal) : "crash";
  const std::string message = crash.exceptionReason     ? *crash.exceptionReason
                              : crash.terminationReason ? *crash.terminationReason
                                                        : "The app crashed";
  return ErrorReporter::Report::make("crash", kind, message, callStackTree(crash),
                                     "crashed in " + crash.applicationVersion);
}

void send(const std::vector<ErrorReporter::Report>& reports, std::stop_token stop) noexcept {
  for (const auto& report : reports) {
    if (stop.stop_requested()) return;
    ErrorReporter::sendWithService(report, stop);
  }
}

void didReceive(const std::vector<platform::CrashDiagnostic>& crashes) noexcept {
  try {
    std::vector<ErrorReporter::Report> reports;
    reports.reserve(crashes.size());
    for (const auto& crash : crashes) reports.push_back(report(crash));
    ErrorReporter::startThread([reports = std::move(reports)](std::stop_token stop) { send(reports, stop); });
  } catch (...) {
  }
}

bool start(const platform::Folders& folders) noexcept {
  try {
    const auto directory = platform::CrashCapture::directory(folders);
    // Earlier runs' records are read before this run can add one.
    auto crashes = platform::CrashCapture::collect(directory);
    bool installed = true;
    try {
      platform::CrashCapture::install(directory, ErrorReporter::appVersion());
    } catch (...) {
      installed = false;
    }
    didReceive(crashes);
    return installed;
  } catch (...) {
    return false;
  }
}

}  // namespace cvn::reports::CrashReporter
