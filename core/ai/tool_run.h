#pragma once
// runTool: runs an AI tool's command-line program (claude) through ProcessRunner, with the
// runner's failures turned into the AI layer's errors: a program that cannot be started is
// AIError::unavailable ("could not start <path>: <reason>"), one that runs past its time-out is
// AIError::timedOut with the whole seconds of the time-out. Thread-safe; also throws
// CancellationError and the runner's std::system_error.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/environment.h"
#include "core/platform/process_runner.h"

namespace cvn::ai {

platform::ProcessRunner::Result runTool(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments, std::string_view input,
                                        const std::optional<std::filesystem::path>& currentDirectory,
                                        std::chrono::nanoseconds timeout,
                                        const std::optional<platform::Environment>& environment,
                                        std::stop_token stop);

}  // namespace cvn::ai
