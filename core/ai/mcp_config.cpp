#include "core/ai/mcp_config.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <toml++/toml.h>

#include "core/api/asc_error.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"

namespace cvn::ai::MCPClients {
namespace fs = std::filesystem;
using cvn::api::ASCError;
using json = nlohmann::json;

namespace {

// ---------------------------------------------------------------------------------------------
// Messages

std::string notPlainJSONMessage(const fs::path& path) {
  return path.string() + " is not plain JSON (comments or a syntax error); add the entry by hand";
}

std::string notValidTOMLMessage(const fs::path& path) {
  return path.string() + " is not valid TOML (a syntax error); add the entry by hand";
}

std::string serversNotObjectMessage(const fs::path& path, const std::string& key) {
  return path.string() + " holds \"" + key + "\" that is not an object; add the entry by hand";
}

std::string tomlCannotTakeEntryMessage(const fs::path& path) {
  return path.string() + " cannot take a [mcp_servers.cvn] table; add the entry by hand";
}

std::string alreadyConnectedMessage(const Client& client) {
  return client.name + " already has an MCP server named " + std::string(serverName) + "; left as it is.";
}

// ---------------------------------------------------------------------------------------------
// JSON that keeps every number exactly as written
//
// Other tools' entries may hold numbers that a double cannot carry (integers beyond 64 bits,
// decimals with many digits). Integers within 64 bits are kept by nlohmann itself; every other
// number is kept as its literal text in a binary value, which JSON text can never produce, and
// written back unchanged.

constexpr std::size_t maxDepth = cvn::platform::maxJSONDepth;

class PreservingBuilder {
 public:
  std::optional<json> root;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(json::number_integer_t value) { return put(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
  bool number_float(json::number_float_t, const json::string_t& literal) {
    // The lexer puts the C locale's decimal point into the literal; JSON's is always ".".
    json::binary_t::container_type bytes;
    for (char c : literal) {
      bool plain = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E';
      bytes.push_back(static_cast<std::uint8_t>(plain ? c : '.'));
    }
    return put(json::binary(std::move(bytes)));
  }
  bool string(json::string_t& value) { return put(json(std::move(value))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  json* insert(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &*root;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    json& member = container[key_];
    member = std::move(value);
    return &member;
  }
  bool put(json value) {
    insert(std::move(value));
    return true;
  }
  bool open(json container) {
    // The writer below is recursive; a bound keeps absurd nesting from exhausting the stack.
    if (open_.size() >= maxDepth) return false;
    open_.push_back(insert(std::move(container)));
    return true;
  }

  std::vector<json*> open_;
  std::string key_;
};

// The parsed document, or nullopt when the text is not standard JSON (comments included).
std::optional<json> parsePreservingNumbers(std::string_view text) {
  if (cvn::platform::holdsNULByte(text)) return std::nullopt;
  PreservingBuilder builder;
  try {
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return std::move(builder.root);
}

void writePretty(const json& value, std::size_t indent, std::string& out) {
  switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array: {
      bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        if (object) {
          out += json(it.key()).dump();
          out += ": ";
        }
        writePretty(it.value(), indent + 2, out);
      }
      out += '\n';
      out.append(indent, ' ');
      out += object ? '}' : ']';
      return;
    }
    case json::value_t::binary: {
      const auto& literal = value.get_binary();
      out.append(literal.begin(), literal.end());
      return;
    }
    default:
      // Strings are escaped by nlohmann, which leaves "/" alone and throws on invalid UTF-8.
      out += value.dump();
  }
}

// Two-space indentation, members sorted by key (byte order, which is code point order), "/" not
// escaped, no line break at the end.
std::string prettyJSON(const json& value) {
  std::string out;
  writePretty(value, 0, out);
  return out;
}

json serverEntry(const std::string& command, bool stdioType) {
  json entry = json::object();
  entry["command"] = command;
  entry["args"] = json::array({"mcp"});
  if (stdioType) entry["type"] = "stdio";
  return entry;
}

// ---------------------------------------------------------------------------------------------
// TOML

// A TOML basic string. Backslashes and double quotes are escaped as the tools expect; control
// characters are escaped too, so a path holding a line break cannot start a key of its own.
std::string tomlString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The previous text with the server's table appended: a line feed when the text does not end
// with one, an empty line, then the table. The previous bytes are kept exactly.
std::string appendTOMLBlock(std::string text, const std::string& command) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "\n[mcp_servers.cvn]\n";
  text += "command = " + tomlString(command) + "\n";
  text += "args = [\"mcp\"]\n";
  return text;
}

std::optional<toml::table> parseTOML(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

bool tomlDefinesServer(const toml::table& table) {
  return static_cast<bool>(table["mcp_servers"][std::string(serverName)]);
}

// Whether `text` parses and holds exactly our entry for `command`.
bool tomlHoldsEntry(std::string_view text, const std::string& command) {
  auto table = parseTOML(text);
  if (!table) return false;
  auto entry = (*table)["mcp_servers"][std::string(serverName)];
  const toml::table* members = entry.as_table();
  const toml::array* args = entry["args"].as_array();
  return members != nullptr && members->size() == 2 && entry["command"].value<std::string>() == command &&
         args != nullptr && args->size() == 1 && (*args)[0].value<std::string>() == std::optional<std::string>("mcp");
}

// The patterns of an entry in a TOML file, compiled once (at the program's start: prepare()).
const icu::RegexPattern& compiledPattern(int which) {
  static const std::array<std::unique_ptr<icu::RegexPattern>, 3> patterns = {
      cvn::platform::compileFixedPattern(R"(mcp_servers\s*\.\s*("cvn"|'cvn'|cvn)\s*[\].=])"),
      cvn::platform::compileFixedPattern(R"(^\[\s*mcp_servers\s*\])"),
      cvn::platform::compileFixedPattern(R"(^("cvn"|'cvn'|cvn)\s*[.=])"),
  };
  return *patterns[static_cast<std::size_t>(which)];
}

bool matches(int pattern, const icu::UnicodeString& line, bool anywhere) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher = cvn::platform::matcherOver(compiledPattern(pattern), line);
  const bool found =
      anywhere ? cvn::platform::searchNext(*matcher, status) : cvn::platform::matchAtStart(*matcher, status);
  return U_SUCCESS(status) && found;
}

// Lines split at every Unicode line break, empty ones dropped.
std::vector<std::string> nonEmptyLines(const std::string& text) {
  static constexpr std::string_view breaks[] = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t length = 0;
    if (i < text.size()) {
      for (std::string_view b : breaks) {
        if (text.compare(i, b.size(), b) == 0) {
          length = b.size();
          break;
        }
      }
    }
    if (i == text.size() || length > 0) {
      if (i > start) lines.push_back(text.substr(start, i - start));
      if (i == text.size()) break;
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Files

// The file a chain of symbolic links ends at, so that the atomic write replaces the target and
// keeps the links.
fs::path resolveLinks(fs::path path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// 2026-03-01T10:15:00Z without the colons: 2026-03-01T101500Z.
std::string backupStamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(now);
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss time{seconds - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// The configuration file's content; nullopt when there is none. What the program itself refuses to
// read (not a regular file: a FIFO, a device, a folder; far larger than a settings file) throws
// ASCError invalidInput with the text that status shows and connect refuses with; a failure the
// operating system reports throws std::system_error.
std::optional<std::string> readConfig(const fs::path& path) {
  try {
    return cvn::platform::readFile(path, cvn::platform::maxSettingsFileBytes);
  } catch (const cvn::platform::NotRegularFileError&) {
    throw ASCError::invalidInput(
        fmt::format("{} cannot be read (not a regular file); add the entry by hand", path.string()));
  } catch (const cvn::platform::FileTooLargeError& error) {
    throw ASCError::invalidInput(fmt::format("{}; add the entry by hand", error.what()));
  }
}

bool markerExists(const Client& client, const fs::path& home) {
  std::error_code ec;
  return fs::exists(home / client.installedMarker, ec);
}

// The status given the file's content (nullopt when the file is missing or cannot be read).
Status classify(const Client& client, const fs::path& path, const std::optional<std::string>& content) {
  if (!content || content->empty()) return Status::notConnected();
  if (client.format.kind == Format::Kind::json) {
    auto document = parsePreservingNumbers(*content);
    if (!document || !document->is_object()) return Status::unreadable(notPlainJSONMessage(path));
    auto servers = document->find(client.format.key);
    // A servers member of another kind is no form we know: replacing it would lose what it holds.
    if (servers != document->end() && !servers->is_object() && !servers->is_null()) {
      return Status::unreadable(serversNotObjectMessage(path, client.format.key));
    }
    bool registered = servers != document->end() && servers->is_object() && servers->contains(serverName);
    return registered ? Status::connected() : Status::notConnected();
  }
  // The line test counts even what a TOML parser would not read.
  if (tomlHasEntry(*content)) return Status::connected();
  // Appending to a file that does not parse would leave the tool with a file it cannot read.
  auto table = parseTOML(*content);
  if (!table) return Status::unreadable(notValidTOMLMessage(path));
  if (tomlDefinesServer(*table)) return Status::connected();
  // mcp_servers given as an inline table or a value cannot be extended by a table header.
  if (!tomlHoldsEntry(appendTOMLBlock(*content, "cvn"), "cvn")) {
    return Status::unreadable(tomlCannotTakeEntryMessage(path));
  }
  return Status::notConnected();
}

std::string newJSONContent(const Client& client, const fs::path& path, const std::optional<std::string>& previous,
                           const std::string& command) {
  json document = json::object();
  if (previous && !previous->empty()) {
    auto parsed = parsePreservingNumbers(*previous);
    // Never replace a file we could not read whole with one that lacks its content.
    if (!parsed || !parsed->is_object()) throw ASCError::invalidInput(notPlainJSONMessage(path));
    document = std::move(*parsed);
  }
  json servers = json::object();
  if (auto found = document.find(client.format.key); found != document.end() && !found->is_null()) {
    if (!found->is_object()) throw ASCError::invalidInput(serversNotObjectMessage(path, client.format.key));
    servers = std::move(*found);
  }
  servers[std::string(serverName)] = serverEntry(command, client.format.stdioType);
  document[client.format.key] = std::move(servers);
  return prettyJSON(document);
}

std::string newTOMLContent(const fs::path& path, const std::optional<std::string>& previous,
                           const std::string& command) {
  std::string text = appendTOMLBlock(previous.value_or(std::string()), command);
  if (!tomlHoldsEntry(text, command)) {
    if (previous && !previous->empty() && !parseTOML(*previous)) {
      throw ASCError::invalidInput(notValidTOMLMessage(path));
    }
    throw ASCError::invalidInput(tomlCannotTakeEntryMessage(path));
  }
  return text;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

const std::vector<Client>& all() {
  static const std::vector<Client> clients = {
      {"claude-desktop", "Claude Desktop", ".config/Claude/claude_desktop_config.json", ".config/Claude",
       Format::json("mcpServers", false)},
      {"codex", "Codex", ".codex/config.toml", ".codex", Format::toml()},
      {"cursor", "Cursor", ".cursor/mcp.json", ".cursor", Format::json("mcpServers", false)},
      {"vscode", "VS Code", ".config/Code/User/mcp.json", ".config/Code/User", Format::json("servers", true)},
      {"windsurf", "Windsurf", ".codeium/windsurf/mcp_config.json", ".codeium/windsurf",
       Format::json("mcpServers", false)},
      {"gemini", "Gemini CLI", ".gemini/settings.json", ".gemini", Format::json("mcpServers", false)},
  };
  return clients;
}

Status status(const Client& client, const fs::path& home) {
  if (!markerExists(client, home)) return Status::notInstalled();
  const fs::path path = home / client.configPath;
  std::optional<std::string> content;
  try {
    content = readConfig(path);
  } catch (const ASCError& refused) {
    // What connect refuses to read, status says it cannot read.
    return Status::unreadable(refused.what());
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    // Refused by the operating system: nothing to show but the Connect button, which explains.
  }
  return classify(client, path, content);
}

std::string connect(const Client& client, const fs::path& command, const fs::path& home,
                    const fs::path& backupFolder, std::chrono::system_clock::time_point now) {
  return detail::connect(client, command, home, backupFolder, now, {});
}

std::string detail::connect(const Client& client, const fs::path& command, const fs::path& home,
                            const fs::path& backupFolder, std::chrono::system_clock::time_point now,
                            const std::function<void()>& beforeCheck) {
  if (!markerExists(client, home)) throw ASCError::notFound(client.name + " is not installed");
  const fs::path path = home / client.configPath;

  std::optional<std::string> previous;
  try {
    previous = readConfig(path);
  } catch (const std::system_error& error) {
    // Without the previous content there is nothing to back up and nothing to keep: refuse.
    throw ASCError::invalidInput(
        fmt::format("{} cannot be read ({}); add the entry by hand", path.string(), error.code().message()));
  }
  Status current = classify(client, path, previous);
  if (current.kind == Status::Kind::unreadable) throw ASCError::invalidInput(current.message);
  if (current.kind == Status::Kind::connected) return alreadyConnectedMessage(client);

  const std::string commandText = command.string();
  if (!cvn::platform::isValidUTF8(commandText)) {
    throw ASCError::invalidInput("The path of the cvn command is not valid UTF-8; add the entry by hand");
  }
  std::string next = client.format.kind == Format::Kind::json ? newJSONContent(client, path, previous, commandText)
                                                               : newTOMLContent(path, previous, commandText);

  std::optional<fs::path> backup;
  if (previous) {
    // Backups may hold other tools' tokens: a private folder, private files.
    cvn::platform::createFolders(backupFolder, fs::perms::owner_all);
    fs::permissions(backupFolder, fs::perms::owner_all);
    fs::path backupPath =
        backupFolder / (client.id + "-" + backupStamp(now) + "-" + path.filename().string());
    cvn::platform::writeFileAtomically(backupPath, *previous, fs::perms::owner_read | fs::perms::owner_write);
    backup = backupPath;
  }

  cvn::platform::createFolders(path.parent_path());
  if (beforeCheck) beforeCheck();
  if (cvn::platform::readFile(path) != previous) {
    throw ASCError::invalidInput(path.string() + " changed while connecting; click Connect again");
  }

  // The replaced file keeps its mode; a new one may later hold the tool's own secrets.
  fs::perms mode = previous ? fs::status(path).permissions() & fs::perms::mask
                            : fs::perms::owner_read | fs::perms::owner_write;
  cvn::platform::writeFileAtomically(resolveLinks(path), next, mode);

  std::string message = "Connected " + client.name + ". Restart it to load the cvn tools.";
  if (backup) {
    message += " The previous " + path.filename().string() + " is saved at " + backup->string() + ".";
  }
  return message;
}

std::string snippet(const fs::path& command) {
  try {
    json servers = json::object();
    servers[std::string(serverName)] = serverEntry(command.string(), false);
    json document = json::object();
    document["mcpServers"] = std::move(servers);
    return prettyJSON(document);
  } catch (const json::exception&) {
    return {};
  }
}

void prepare() { (void)compiledPattern(0); }

bool tomlHasEntry(std::string_view text) {
  // Decoding replaces invalid sequences with U+FFFD.
  const std::string decoded = cvn::platform::utf8String(cvn::platform::icuString(text));
  bool insideServers = false;
  for (const std::string& raw : nonEmptyLines(decoded)) {
    std::string trimmed = cvn::platform::trimSpacesAndTabs(raw);
    const icu::UnicodeString line = cvn::platform::icuString(trimmed);
    if (matches(0, line, /*anywhere=*/true)) return true;
    if (!trimmed.empty() && trimmed.front() == '[') {
      insideServers = matches(1, line, false);
    } else if (insideServers && matches(2, line, false)) {
      return true;
    }
  }
  return false;
}

fs::path backupFolder(const cvn::platform::Folders& folders) { return folders.appData() / "Config Backups"; }

}  // namespace cvn::ai::MCPClients
