#pragma once
// ClaudeCodeBackend: answers model calls by running the user's Claude Code command-line tool
// `claude` once per call, non-interactively, with its optional features switched off; also finds
// the tool and asks it for its login state. An immutable value: calls may run in parallel, each
// with its own child process and work folder. Throws AIError, cvn::platform::CancellationError,
// std::filesystem::filesystem_error / std::system_error (work folder) and JSONWriteError (schema).

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/model_call.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/process_runner.h"

namespace cvn::ai {

class ClaudeCodeBackend final : public TranslationBackend {
 public:
  static constexpr std::string_view defaultModel = "opus";

  // The twelve leading arguments of every model call: print mode, no tools, no MCP servers, no
  // settings sources, no slash commands, no saved session, one JSON result object.
  static const std::vector<std::string>& fixedArguments();
  // The CLAUDE_CODE_* (and related) variables that the child keeps: they choose the account and
  // the configuration it runs with.
  static const std::set<std::string>& keptVariables();

  struct LoginStatus {
    bool loggedIn = false;
    std::optional<std::string> authMethod;
    bool operator==(const LoginStatus&) const = default;
  };

  // `model` absent or empty means defaultModel.
  ClaudeCodeBackend(std::filesystem::path executable, std::optional<std::string> model,
                    std::chrono::nanoseconds timeout);
  // As above, with the parent environment the child's is derived from, and the folder in which
  // work folders are made, given instead of taken from the process (tests).
  ClaudeCodeBackend(std::filesystem::path executable, std::optional<std::string> model,
                    std::chrono::nanoseconds timeout, platform::Environment processEnvironment,
                    std::filesystem::path temporaryFolder);

  const std::filesystem::path& executable() const { return executable_; }
  const std::string& model() const { return model_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

  // "claude-code " followed by the model.
  std::string label() const override;

  // Runs the tool in a fresh work folder "cvn-claude-<UUID>" (mode 0700) under the temporary
  // folder, which is removed whatever happens; the call's user text goes to standard input. A tool
  // that cannot be started is AIError::unavailable, one that runs past its time-out
  // AIError::timedOut.
  std::string complete(const ModelCall& call, std::stop_token stop) const override;

  // Finds an executable `claude`: CVN_CLAUDE_PATH alone when set (non-empty); else the absolute
  // PATH entries of `env` (relative ones are skipped), then ~/.local/bin, ~/.claude/local,
  // /opt/homebrew/bin and /usr/local/bin; then, when `allowDesktopApp`, the desktop app's copy.
  // The home folder comes from `folders`, not from `env`.
  static std::optional<std::filesystem::path> locate(const platform::Environment& env, bool allowDesktopApp,
                                                     const platform::Folders& folders);
  // The desktop app's copy of the tool: <config>/Claude/claude-code/<version>/claude, the newest
  // version (numeric comparison of digit runs) that holds an executable one.
  static std::optional<std::filesystem::path> desktopAppTool(const platform::Folders& folders);

  // The argument list of one call. Throws JSONWriteError when the schema cannot be encoded.
  std::vector<std::string> arguments(const ModelCall& call) const;
  // The child's environment: `processEnvironment` without CLAUDECODE, CLAUDE_PID, CLAUDE_EFFORT
  // and CLAUDE_CODE_* (keptVariables excepted) and without OPENAI_API_KEY (another provider's key,
  // which Claude Code never uses; ANTHROPIC_API_KEY stays, Claude Code may log in with it), with
  // PWD set to `workFolder` and no OLDPWD.
  static platform::Environment environment(const platform::Environment& processEnvironment,
                                           const std::filesystem::path& workFolder);
  // The reply text of a finished run, or AIError::failed.
  static std::string parseReply(const platform::ProcessRunner::Result& result, bool hasSchema);

  // Runs `claude auth status` (30 seconds, the application's environment but OPENAI_API_KEY) and reads
  // its JSON; output that is not JSON means not logged in. A tool that cannot be started is
  // AIError::unavailable, one that runs past its time-out AIError::timedOut.
  LoginStatus loginStatus(std::stop_token stop) const;

 private:
  std::filesystem::path executable_;
  std::string model_;
  std::chrono::nanoseconds timeout_;
  std::optional<platform::Environment> processEnvironment_;
  std::optional<std::filesystem::path> temporaryFolder_;
};

}  // namespace cvn::ai
