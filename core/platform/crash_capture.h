#pragma once
// Crash capture: when the program crashes (a fatal signal or an uncaught C++ exception), handlers
// write one small record of the crash into a folder; the next start reads the records back as
// CrashDiagnostic values, the way a platform delivers crash diagnostics to an application.
//
// The signal handlers run on an alternate stack and make only async-signal-safe calls (plus
// glibc's backtrace(), loaded before any crash so that it neither allocates nor loads code); after
// writing they restore the signal's default action and raise it again, so the process ends as it
// would have without them. A record is written to a temporary name and renamed into place, so a
// crash during the writing never leaves half a record. Records are files of mode 0600.
//
// install() belongs at the start of a program, before its threads start; collect() is
// thread-safe, never throws, and hands every record to exactly one caller even when two programs
// collect at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/folders.h"

namespace cvn::platform {

// One crash of an earlier run.
struct CrashDiagnostic {
  // One return address of the crashed thread's stack, innermost first.
  struct Frame {
    std::uint64_t address = 0;
    std::optional<std::string> image{};  // file name (no folder) of the binary holding the address
    std::optional<std::uint64_t> offset{};  // the address's offset into that binary's file
  };

  std::chrono::system_clock::time_point time{};
  int signal = 0;
  // An uncaught exception: its type and, for a std::exception, ": " and its what().
  std::optional<std::string> exceptionReason{};
  // How the process ended: "SIGSEGV: Segmentation fault at address 0x10".
  std::optional<std::string> terminationReason{};
  std::vector<Frame> frames{};
  std::string applicationVersion;  // the version of the program that crashed
};

namespace CrashCapture {

// The folder of crash records: "Corvane/Crashes" under Caches.
std::filesystem::path directory(const Folders& folders);

// Creates `directory` (mode 0700) and installs the handlers of this process for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT, with an alternate stack for the calling thread, and a terminate
// handler that notes the uncaught exception before the previous terminate handler runs. Records
// name `applicationVersion` (cut to 255 bytes). A later call changes only the folder and version.
// Throws std::system_error when the folder cannot be created or its path is too long.
void install(const std::filesystem::path& directory, std::string_view applicationVersion);

// The records in `directory`, oldest first. Each record returned is deleted; records that cannot
// be read, are larger than 256 KiB or are malformed are deleted and left out. An unreadable or
// missing folder gives none.
std::vector<CrashDiagnostic> collect(const std::filesystem::path& directory);

}  // namespace CrashCapture

}  // namespace cvn::platform
