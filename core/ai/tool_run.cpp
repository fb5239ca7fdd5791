/*
 * Forwards one program run to ProcessRunner and turns a ProcessError into an AIError, so callers
 * see start failures and time-outs in the AI layer's own terms; other exceptions pass through
 * unchanged.
 */
#include "core/ai/tool_run.h"

#include <utility>

#include "core/ai/ai_error.h"

namespace cvn::ai {

platform::ProcessRunner::Result runTool(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments, std::string_view input,
                                        const std::optional<std::filesystem::path>& currentDirectory,
                                        std::chrono::nanoseconds timeout,
                                        const std::optional<platform::Environment>& environment,
                                        std::stop_token stop) {
  try {
    return platform::ProcessRunner::run(executable, arguments, input, currentDirectory, timeout, environment,
                                        std::move(stop));
  } catch (const platform::ProcessError& error) {
    // The time-out is the one kind singled out; a ProcessError of another kind becomes unavailable
    // with the runner's text.
    if (error.kind() == platform::ProcessError::Kind::timedOut) throw AIError::timedOut(error.seconds());
    throw AIError::unavailable(error.text());
  }
}

}  // namespace cvn::ai
