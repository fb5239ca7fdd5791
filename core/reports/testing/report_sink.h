#pragma once
// Test helper: for its life, takes every report line and every report post of the process. Lines
// written to the log are kept in order; posts reach a scripted transport (answering 200) that
// records them; reports filed with ErrorReporter::report and CrashReporter go to `base` with
// sending enabled (or as `enabled` says). Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/error_reporter_internal.h"
#include "testing/scripted_transport.h"

namespace cvn::reports::testing {

class ReportSink {
 public:
  static constexpr std::string_view base = "https://reports.example.com";

  explicit ReportSink(std::optional<bool> enabled = true)
      : transport(std::make_shared<cvn::testing::ScriptedTransport>()),
        lines_(std::make_shared<Lines>()),
        redirect_(
            [lines = lines_](std::string_view line) {
              std::lock_guard lock(lines->mutex);
              lines->texts.emplace_back(line);
            },
            transport, std::string(base), enabled) {
    transport->otherwise(cvn::testing::ScriptedAnswer::status(200));
  }

  std::shared_ptr<cvn::testing::ScriptedTransport> transport;

  // The log lines, in the order written.
  std::vector<std::string> lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->texts;
  }

  // The bodies posted, in the order sent.
  std::vector<std::string> bodies() const {
    std::vector<std::string> result;
    for (const auto& request : transport->requests()) result.push_back(request.body.value_or(""));
    return result;
  }

 private:
  struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> texts;
  };
  std::shared_ptr<Lines> lines_;
  ErrorReporter::ScopedRedirect redirect_;
};

}  // namespace cvn::reports::testing
