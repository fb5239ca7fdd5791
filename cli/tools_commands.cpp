// `cvn tools ...`: registers this program as the MCP server "cvn" in the configuration files of
// the AI tools installed under the home folder, after a backup of the file it changes.

#include <fmt/format.h>

#include <ostream>

#include "cli/command_support.h"
#include "core/ai/mcp_config.h"
#include "core/api/encoding.h"
#include "core/platform/text.h"

namespace cvn::cli {

namespace {

// These names are the `status` values in the JSON output, so scripts may depend on their spelling;
// the wording for people is in statusText(). The return after the switch covers a value outside
// the four kinds.
std::string_view statusName(ai::MCPClients::Status::Kind kind) {
  switch (kind) {
    case ai::MCPClients::Status::Kind::unreadable:
      return "unreadable";
    case ai::MCPClients::Status::Kind::notInstalled:
      return "not_installed";
    case ai::MCPClients::Status::Kind::notConnected:
      return "not_connected";
    case ai::MCPClients::Status::Kind::connected:
      return "connected";
  }
  return "unreadable";
}

// For an unreadable file the text is the message found with the status, since only that tells what
// went wrong. `id` is used just for the hint on how to connect, so that the printed command can be
// run as it stands.
std::string statusText(const ai::MCPClients::Status& status, std::string_view id) {
  switch (status.kind) {
    case ai::MCPClients::Status::Kind::unreadable:
      return status.message;
    case ai::MCPClients::Status::Kind::notInstalled:
      return "not installed";
    case ai::MCPClients::Status::Kind::notConnected:
      return fmt::format("not connected; run `cvn tools connect {}`", id);
    case ai::MCPClients::Status::Kind::connected:
      return "connected";
  }
  return {};
}

// An id must match exactly, while a display name matches in any letter case. The result refers
// into the list that all() gives rather than to a copy. Text that matches neither ends in a usage
// error naming the accepted ids.
const ai::MCPClients::Client& findClient(const std::string& text) {
  for (const ai::MCPClients::Client& client : ai::MCPClients::all()) {
    if (client.id == text || platform::lowercased(client.name) == platform::lowercased(text)) return client;
  }
  std::string ids;
  for (const ai::MCPClients::Client& client : ai::MCPClients::all()) ids += (ids.empty() ? "" : ", ") + client.id;
  throw UsageError(
      fmt::format("Unknown AI tool \"{}\"; use one of {}, or `cvn tools snippet` to add the entry by hand", text, ids));
}

// One AI tool of `cvn tools status --json`: where its settings are and whether they hold `cvn mcp`.
struct PrintedToolStatus {
  std::string id{};
  std::string name{};
  std::string configPath{};
  std::string status{};
  std::optional<std::string> message{};

  // Ties each member to its JSON key for api::encode. The keys are what readers of the output see,
  // so a member can be renamed freely but a key cannot.
  static constexpr auto fields =
      api::fields(api::field("id", &PrintedToolStatus::id), api::field("name", &PrintedToolStatus::name),
                  api::field("config_path", &PrintedToolStatus::configPath),
                  api::field("status", &PrintedToolStatus::status), api::field("message", &PrintedToolStatus::message));
};

}  // namespace

// Looks at each tool's settings anew and returns kExitOK whatever it finds, so a script has to
// read the statuses and not the exit code.
int toolsStatusCommand(Session& session) {
  // Called for its check alone: this command takes no operands, and the result is dropped.
  session.arguments().operands(2, 0, 0, "cvn tools status");
  const std::filesystem::path& home = session.context().folders.home;
  if (session.arguments().json()) {
    std::vector<PrintedToolStatus> printed;
    for (const ai::MCPClients::Client& client : ai::MCPClients::all()) {
      ai::MCPClients::Status status = ai::MCPClients::status(client, home);
      // An empty message becomes nullopt, which keeps "nothing to say" apart from a message that
      // is present. The path is printed in full, with the home folder in front.
      printed.push_back({client.id, client.name, (home / client.configPath).string(),
                         std::string(statusName(status.kind)),
                         status.message.empty() ? std::nullopt : std::optional(status.message)});
    }
    // Returns before the text form below, so that the closing "Command:" line cannot end up behind
    // the JSON.
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  for (const ai::MCPClients::Client& client : ai::MCPClients::all()) {
    session.out() << client.id << "  " << client.name << ": "
                  << statusText(ai::MCPClients::status(client, home), client.id) << '\n';
  }
  session.out() << "Command: " << session.context().executable.string() << " mcp\n";
  return kExitOK;
}

// The tool is looked up before the program's path is checked, so a mistyped name is reported
// first, and both checks come before connect() is called.
int toolsConnectCommand(Session& session) {
  // The bounds 1, 1 ask for exactly one operand, which is what makes [0] valid.
  std::string text = session.arguments().operands(2, 1, 1, "cvn tools connect <tool>")[0];
  const ai::MCPClients::Client& client = findClient(text);
  Context& context = session.context();
  // The path is stored in another program's settings and started from there, where a relative path
  // would be resolved against a different working folder.
  if (context.executable.empty() || !context.executable.is_absolute()) {
    throw CommandError("Cannot tell this program's own path; add the entry by hand with `cvn tools snippet`");
  }
  std::string message = ai::MCPClients::connect(client, context.executable, context.folders.home,
                                                ai::MCPClients::backupFolder(context.folders), session.now());
  session.out() << message << '\n';
  return kExitOK;
}

// Takes no tool name, as one text serves for adding the entry by hand to any of them.
int toolsSnippetCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn tools snippet");
  std::string text = ai::MCPClients::snippet(session.context().executable);
  // snippet() reports a path it cannot write as JSON by giving empty text, which has to become an
  // error here or the user would get a blank line and a success code.
  if (text.empty()) throw CommandError("This program's path cannot be written as JSON text; move it to a plain path");
  session.out() << text << '\n';
  return kExitOK;
}

}  // namespace cvn::cli
