#pragma once
// Crash reports: the crashes of earlier runs, as crash capture delivers them at a start, become
// error reports with the source "crash", which ErrorReporter logs and, when reports are enabled,
// sends, one after another. Nothing is kept: a crash delivered once is reported once.
// Thread-safe; nothing here throws.

#include <stop_token>
#include <vector>

#include "core/platform/crash_capture.h"
#include "core/platform/folders.h"
#include "core/reports/error_reporter.h"

namespace cvn::reports::CrashReporter {

// Installs crash capture for this run (records in CrashCapture::directory(folders), naming
// ErrorReporter::appVersion()) and hands the records of earlier runs to didReceive. Meant for the
// start of the desktop program, before its threads start; false when capture could not be
// installed (the crashes of earlier runs are reported all the same).
bool start(const platform::Folders& folders) noexcept;

// Turns `crashes` into reports, in order, and starts one thread that sends them one after another;
// returns at once.
void didReceive(const std::vector<platform::CrashDiagnostic>& crashes) noexcept;

// The report of one crash: kind "signal <n>" (or "crash" without a signal); message the uncaught
// exception, else the termination reason, else "The app crashed"; detail the call stack as JSON;
// context "crashed in " and the crashed version.
ErrorReporter::Report report(const platform::CrashDiagnostic& crash);

// Sends `reports` in order, each logged and, when enabled, posted before the next; stops early
// when `stop` is requested.
void send(const std::vector<ErrorReporter::Report>& reports, std::stop_token stop) noexcept;

}  // namespace cvn::reports::CrashReporter
