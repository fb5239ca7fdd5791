/*
 * Finds the cvn tool from the running program's own path, links it into the user's home and hands
 * the resulting command to Claude Code. What ties the functions together is the suffix test:
 * bundledTool accepts only a path with that ending, so a link made by install is recognised by
 * isInstalled, replaced by a later install and preferred by toolCommand. Every input comes in
 * through Sources, which lets a caller swap the home, the environment, the program path and the
 * shell.
 */
#include "core/ai/command_line_installer.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "core/ai/claude_code_backend.h"
#include "core/ai/command_line_installer_internal.h"
#include "core/ai/tool_run.h"
#include "core/api/asc_error.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/process_runner.h"
#include "core/platform/text.h"

namespace cvn::ai::CommandLineInstaller {
namespace {

namespace fs = std::filesystem;
using api::ASCError;

constexpr std::string_view kNoBundledTool = "This build has no bundled cvn";
constexpr std::string_view kPathHint = " Add ~/.local/bin to your PATH to run cvn by name.";

// The strings in the entry point into the local buffer, so the shell is copied out before
// returning. sysconf may answer -1 for "no fixed limit", in which case 16384 bytes are used. An
// account without an entry is reported by a null result and not by an error code, hence both
// checks.
std::optional<std::string> shellOfAccount() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_shell == nullptr || *found->pw_shell == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_shell);
}

// The text stored in the symbolic link at `path`, without following it; none when nothing is
// there, it is not a symbolic link or it cannot be read.
std::optional<std::string> linkTarget(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return std::nullopt;
  fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

// Compares text only: a link into a deleted copy still counts, while a target ending in
// "/lib/corvane/cvnx" does not.
bool isOurs(std::string_view target) { return target.ends_with(bundledToolSuffix); }

fs::path loginShell(const Sources& sources) {
  if (auto shell = platform::lookup(sources.environment, "SHELL")) return *shell;
  if (sources.accountShell) return *sources.accountShell;
  return "/bin/sh";
}

}  // namespace

Sources Sources::current() {
  Sources sources;
  sources.environment = platform::processEnvironment();
  sources.folders = platform::Folders::fromEnvironment(sources.environment);
  std::error_code error;
  // On failure this leaves an empty path, which bundledTool reads as no tool.
  sources.executable = fs::read_symlink("/proc/self/exe", error);
  sources.accountShell = shellOfAccount();
  return sources;
}

std::optional<fs::path> bundledTool(const Sources& sources) {
  if (sources.executable.empty()) return std::nullopt;
  const fs::path folder = sources.executable.parent_path();
  const fs::path tool = folder / "cvn";
  // The ending is tested on the tool's path: a program /opt/App/lib/corvane/corvane gives
  // /opt/App/lib/corvane/cvn, which passes, while build/bin/cvn does not.
  if (!tool.string().ends_with(bundledToolSuffix) || !platform::isExecutableFile(tool)) return std::nullopt;
  // A relative target would be resolved against the link's own folder, so the path has to be
  // absolute before it is stored in a link.
  return fs::absolute(tool);
}

fs::path linkFolder(const fs::path& home) { return home / ".local" / "bin"; }
fs::path linkPath(const fs::path& home) { return linkFolder(home) / "cvn"; }

bool isInstalled(const Sources& sources) {
  auto target = linkTarget(linkPath(sources.folders.home));
  return target && isOurs(*target);
}

std::optional<fs::path> toolCommand(const Sources& sources) {
  // An entry that names the link keeps working when a later install points the link at another
  // copy; one that names the bundled tool is tied to this copy.
  if (isInstalled(sources)) return linkPath(sources.folders.home);
  return bundledTool(sources);
}

std::string install(const Sources& sources, std::stop_token stop) {
  // Comes before any folder is created, so a refusal leaves the home as it was.
  const auto tool = bundledTool(sources);
  if (!tool) throw ASCError::notFound(std::string(kNoBundledTool));
  const fs::path folder = linkFolder(sources.folders.home);
  const fs::path link = linkPath(sources.folders.home);
  fs::create_directories(folder);

  if (auto target = linkTarget(link)) {
    if (!isOurs(*target)) {
      throw ASCError::invalidInput(link.string() + " already links to " + *target + "; remove it first");
    }
    // create_symlink does not overwrite, so the old link has to go first, even when it already
    // points to this tool.
    fs::remove(link);
  } else {
    std::error_code error;
    // linkTarget answers none both for an empty place and for a file or folder, so the type tells
    // them apart. When the status cannot be read, control goes on to create_symlink, which throws
    // if it fails.
    if (fs::symlink_status(link, error).type() != fs::file_type::not_found && !error) {
      throw ASCError::invalidInput(link.string() + " already exists and is not a link to this app; remove it first");
    }
  }
  // Fails (and changes nothing) when something took the place meanwhile.
  fs::create_symlink(*tool, link);

  std::string message = "Installed " + link.string() + ".";
  // The link is in place by now, so the outcome of the shell run changes only the message.
  if (!loginShellPath(folder, sources, std::move(stop))) message += kPathHint;
  return message;
}

bool loginShellPath(const fs::path& folder, const Sources& sources, std::stop_token stop) {
  platform::ProcessRunner::Result result;
  try {
    result = platform::ProcessRunner::run(loginShell(sources), {"-l", "-i", "-c", std::string(shellCommand)}, "",
                                          std::nullopt, sources.shellTimeout, sources.environment,
                                          platform::ProcessRunner::Launch{.newSession = true}, std::move(stop));
  } catch (...) {
    platform::passOutOfMemory();
    return false;  // no shell, a shell that hangs, or the caller gave up: the hint is shown
  }
  // The exit status is not looked at: what counts is whether the PATH was printed.
  return internal::pathOutputHolds(result.output, folder, sources.folders.home);
}

std::string registerWithClaudeCode(const Sources& sources, std::stop_token stop) {
  // The false leaves out the copy that belongs to the desktop app.
  const auto claude = ClaudeCodeBackend::locate(sources.environment, false, sources.folders);
  if (!claude) throw ASCError::notFound("Claude Code is not installed");
  const auto command = toolCommand(sources);
  if (!command) throw ASCError::notFound(std::string(kNoBundledTool));

  // The token is copied here because the second run needs it too. A run that throws ends the
  // registration before anything is added.
  const auto found = runTool(*claude, {"mcp", "get", "cvn"}, "", std::nullopt, sources.claudeTimeout,
                             sources.environment, stop);
  if (found.status == 0) return "Claude Code already has an MCP server named cvn.";

  // What follows "--" is the command to store and not options for claude, for example
  // "/home/u/.local/bin/cvn mcp".
  const auto added = runTool(*claude, {"mcp", "add", "--scope", "user", "cvn", "--", command->string(), "mcp"}, "",
                             std::nullopt, sources.claudeTimeout, sources.environment, std::move(stop));
  if (added.status == 0) return "Added. Start a new Claude Code session to use the cvn tools.";
  const std::string& said = added.errorOutput.empty() ? added.output : added.errorOutput;
  throw ASCError::invalidInput("claude mcp add failed: " + platform::trimWhitespace(platform::repairedUTF8(said)));
}

namespace internal {

// Works on the text alone, so neither path has to exist and no links are followed. With home
// /home/u, "~/.local//bin/" becomes "/home/u/.local/bin"; a form such as "~other/bin" is not
// expanded.
std::string standardizedPath(std::string_view path, const fs::path& home) {
  std::string text(path);
  if (text == "~" || text.starts_with("~/")) text = home.string() + text.substr(1);
  std::string normal = fs::path(text).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

bool pathOutputHolds(std::string_view output, const fs::path& folder, const fs::path& home) {
  const std::string text = platform::repairedUTF8(output);
  // The last marker is taken because start-up files may print anything before it, even the marker
  // itself.
  const std::size_t marker = text.rfind(pathMarker);
  const std::string_view path =
      marker == std::string::npos ? std::string_view(text) : std::string_view(text).substr(marker + pathMarker.size());
  const std::string wanted = standardizedPath(folder.string(), home);
  std::size_t start = 0;
  // The <= lets an empty PATH through once: start and end are 0, the entry is empty, and start
  // becomes 1, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view entry = path.substr(start, end - start);
    // Empty entries are skipped before standardising. A relative entry such as ".local/bin" stays
    // relative and so cannot equal an absolute folder.
    if (!entry.empty() && platform::canonicallyEqual(standardizedPath(entry, home), wanted)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace internal

}  // namespace cvn::ai::CommandLineInstaller
