/*
 * Answers a model call by running a command-line tool as a child process and reading the one JSON
 * object it prints. complete makes a private work folder, builds the argument list and a filtered
 * environment, runs the tool with the user text on standard input and hands the result to
 * parseReply, which returns text or throws. locate finds the executable beforehand, and
 * loginStatus runs the same tool with other arguments. The calls share no changing state, since
 * each has its own folder and child.
 */
#include "core/ai/claude_code_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/ai/ai_error.h"
#include "core/ai/ai_key_store.h"
#include "core/ai/reply_text.h"
#include "core/ai/tool_run.h"
#include "core/api/decoding_error.h"
#include "core/api/json_value.h"
#include "core/platform/files.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"
#include "core/platform/uuid.h"

namespace cvn::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper limit on how much of the tool's own text an error message quotes.
constexpr std::size_t kMessageCharacters = 300;

// OPENAI_API_KEY: the one provider key that no Claude Code child is given.
const std::string& openAIKeyVariable() {
  static const std::string name = AIKeyStore::environmentVariable(AIProvider::openai).value_or("OPENAI_API_KEY");
  return name;
}

// An empty variable counts as unset, so an empty CVN_CLAUDE_PATH leads to the normal search.
std::optional<std::string> nonEmpty(const platform::Environment& env, const std::string& name) {
  auto value = platform::lookup(env, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Orders texts with runs of digits compared as numbers ("2.10.0" after "2.9.1"); otherwise
// byte by byte. Negative, zero or positive like strcmp.
int numericCompare(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t iEnd = i, jEnd = j;
      while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
      while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
      std::string_view x = a.substr(i, iEnd - i), y = b.substr(j, jEnd - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // With leading zeros gone, the longer run is the larger number, so runs of any length
      // compare without conversion or overflow. For "2.10.0" and "2.9.1" the runs "10" and "9"
      // differ in length, and 2.10.0 comes out greater.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return c;
      i = iEnd;
      j = jEnd;
    } else {
      // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
      // signed.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // One text ran out first: the longer is the greater, so "2.1.0" comes after "2.1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return a.compare(b);  // equal up to leading zeros: keep the order total
}

// The work folder of one call, removed with its contents when the call ends, however it ends.
class WorkFolder {
 public:
  explicit WorkFolder(const fs::path& temporaryFolder) {
    // mkdir below creates only the last level, so the parent must exist first.
    platform::createFolders(temporaryFolder);
    path_ = temporaryFolder / ("cvn-claude-" + platform::randomUUID());
    // mkdir fails if the path already exists, so the folder that the destructor removes is one
    // this object made. When it fails the constructor throws, the destructor does not run and
    // nothing is deleted.
    if (::mkdir(path_.c_str(), 0700) != 0) {
      throw fs::filesystem_error("cannot create work folder", path_, std::error_code(errno, std::generic_category()));
    }
  }
  // A copy would delete the folder while the other object still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the program during unwinding.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The tool's reply through the JSON layer, whose depth limit keeps model-made nesting from
// exhausting the stack; nullopt for anything that is not JSON.
std::optional<api::JSONValue> parseJSON(std::string_view text) {
  try {
    return api::JSONValue::parse(text);
  } catch (const api::DecodingError&) {
    return std::nullopt;
  }
}

// A missing member and one that is not a string both give nullptr. The pointer refers into
// `object` and is valid only while that lives.
const std::string* stringMember(const api::JSONValue& object, std::string_view key) {
  const api::JSONValue* member = object.find(key);
  return member != nullptr ? member->ifString() : nullptr;
}

}  // namespace

const std::vector<std::string>& ClaudeCodeBackend::fixedArguments() {
  // The empty strings are the values of "--tools" and "--setting-sources". Without them the next
  // flag would stand in the value's place.
  static const std::vector<std::string> arguments = {
      "-p",       "--tools",         "", "--strict-mcp-config",      "--mcp-config",
      R"({"mcpServers":{}})",        "--setting-sources",             "",
      "--disable-slash-commands",    "--no-session-persistence",      "--output-format", "json"};
  return arguments;
}

const std::set<std::string>& ClaudeCodeBackend::keptVariables() {
  static const std::set<std::string> names = {"CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK",
                                              "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CONFIG_DIR"};
  return names;
}

ClaudeCodeBackend::ClaudeCodeBackend(fs::path executable, std::optional<std::string> model,
                                     std::chrono::nanoseconds timeout)
    : executable_(std::move(executable)),
      model_(model && !model->empty() ? std::move(*model) : std::string(defaultModel)),
      timeout_(timeout) {}

ClaudeCodeBackend::ClaudeCodeBackend(fs::path executable, std::optional<std::string> model,
                                     std::chrono::nanoseconds timeout, platform::Environment processEnvironment,
                                     fs::path temporaryFolder)
    : ClaudeCodeBackend(std::move(executable), std::move(model), timeout) {
  // When these two are unset, complete uses the process environment and the system's temporary
  // folder.
  processEnvironment_ = std::move(processEnvironment);
  temporaryFolder_ = std::move(temporaryFolder);
}

std::string ClaudeCodeBackend::label() const { return "claude-code " + model_; }

std::optional<fs::path> ClaudeCodeBackend::locate(const platform::Environment& env, bool allowDesktopApp,
                                                  const platform::Folders& folders) {
  // A non-empty CVN_CLAUDE_PATH settles the search: if it is not executable the answer is none,
  // not some other copy.
  if (auto chosen = nonEmpty(env, "CVN_CLAUDE_PATH")) {
    if (platform::isExecutableFile(*chosen)) return fs::path(*chosen);
    return std::nullopt;
  }
  std::vector<fs::path> searched;
  if (auto path = platform::lookup(env, "PATH")) {
    std::size_t start = 0;
    // The <= lets the last piece end at the end of the text. "/a::/b" (size 6) gives "/a", an
    // empty piece that is skipped, and "/b"; start is then 7 and the loop ends. An empty PATH
    // makes one pass and adds nothing.
    while (start <= path->size()) {
      std::size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string piece = path->substr(start, end - start);
      // A relative entry would make the result depend on the current folder: skipped.
      if (!piece.empty() && piece.front() == '/') searched.emplace_back(piece);
      start = end + 1;
    }
  }
  const fs::path& home = folders.home;
  searched.push_back(home / ".local" / "bin");
  searched.push_back(home / ".claude" / "local");
  searched.emplace_back("/opt/homebrew/bin");
  searched.emplace_back("/usr/local/bin");
  // The first executable found wins, so the order of `searched` is the order of preference, with
  // PATH before the fixed folders.
  for (const auto& folder : searched) {
    fs::path candidate = folder / "claude";
    if (platform::isExecutableFile(candidate)) return candidate;
  }
  if (allowDesktopApp) return desktopAppTool(folders);
  return std::nullopt;
}

std::optional<fs::path> ClaudeCodeBackend::desktopAppTool(const platform::Folders& folders) {
  const fs::path versions = folders.configHome / "Claude" / "claude-code";
  std::vector<std::string> names;
  std::error_code error;
  // Both the constructor and increment report through `error` instead of throwing, so a missing
  // folder just leaves no names and the result is nullopt.
  for (fs::directory_iterator it(versions, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Newest first. numericCompare gives 0 only for identical names, so the order does not depend on
  // how the directory lists them.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return numericCompare(a, b) > 0; });
  // The newest version folder may hold no executable, in which case the next older one is tried.
  for (const auto& name : names) {
    fs::path candidate = versions / name / "claude";
    if (platform::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> ClaudeCodeBackend::arguments(const ModelCall& call) const {
  std::vector<std::string> arguments = fixedArguments();
  // The system prompt travels as an argument, while the user text is not in this list: complete
  // passes it on standard input.
  arguments.insert(arguments.end(), {"--model", model_, "--effort",
                                     call.effort == ModelCall::Effort::careful ? "medium" : "low",
                                     "--system-prompt", call.system});
  if (call.schema) {
    arguments.emplace_back("--json-schema");
    arguments.push_back(call.schema->serialized());
  }
  return arguments;
}

platform::Environment ClaudeCodeBackend::environment(const platform::Environment& processEnvironment,
                                                     const fs::path& workFolder) {
  platform::Environment child;
  for (const auto& [name, value] : processEnvironment) {
    bool dropped = name == "CLAUDECODE" || name == "CLAUDE_PID" || name == "CLAUDE_EFFORT" ||
                   name.starts_with("CLAUDE_CODE_");
    // CLAUDE_CODE_OAUTH_TOKEN matches the prefix and is brought back by keptVariables.
    // CLAUDE_CONFIG_DIR matches none of the tests above and passes anyway.
    if (dropped && !keptVariables().contains(name)) continue;
    // Another provider's key: Claude Code never uses it, so it never sees it.
    if (name == openAIKeyVariable()) continue;
    child.emplace(name, value);
  }
  // Assigned by index because emplace would leave an inherited PWD as it was. The parent's PWD and
  // OLDPWD do not describe the folder the child runs in.
  child["PWD"] = workFolder.string();
  child.erase("OLDPWD");
  return child;
}

std::string ClaudeCodeBackend::complete(const ModelCall& call, std::stop_token stop) const {
  // Declared first so that it outlives the run: the folder goes only after runTool has returned or
  // thrown. The same path serves as the child's folder and its PWD.
  WorkFolder folder(temporaryFolder_ ? *temporaryFolder_ : fs::temp_directory_path());
  std::vector<std::string> args = arguments(call);
  platform::ProcessRunner::Result result =
      runTool(executable_, args, call.user, folder.path(), timeout_,
              environment(processEnvironment_ ? *processEnvironment_ : platform::processEnvironment(), folder.path()),
              std::move(stop));
  return parseReply(result, call.schema.has_value());
}

std::string ClaudeCodeBackend::parseReply(const platform::ProcessRunner::Result& result, bool hasSchema) {
  // Parsed before the exit status is looked at, because a failed run may still print an object
  // with a better explanation than its exit code.
  auto reply = parseJSON(result.output);
  if (!reply || reply->ifObject() == nullptr) {
    // Standard error is preferred, and standard output is quoted only when that is empty. The
    // bytes are repaired to valid UTF-8 before trimming and cutting.
    const std::string& shown = result.errorOutput.empty() ? result.output : result.errorOutput;
    std::string text = platform::trimWhitespace(platform::repairedUTF8(shown));
    throw AIError::failed("claude exited " + platform::formatInt(result.status) + ": " +
                          firstCharacters(text, kMessageCharacters));
  }
  std::string resultText;
  if (const std::string* text = stringMember(*reply, "result")) resultText = *text;
  const api::JSONValue* isError = reply->find("is_error");
  // An is_error that is missing or not a boolean counts as no error reported.
  bool reportedError = isError != nullptr && isError->ifBool() != nullptr && *isError->ifBool();
  // Both signs must agree: exit status 0 with is_error true is a failure, and so is a non-zero
  // status with an ordinary result.
  if (result.status == 0 && !reportedError) {
    if (!hasSchema) return resultText;
    const api::JSONValue* structured = reply->find("structured_output");
    // A call with a schema falls back to the plain result text when there is no structured value,
    // so its caller cannot assume that the reply is JSON of that form.
    if (structured == nullptr || structured->isNull()) return resultText;
    return structured->serialized();
  }
  // The message takes the first text there is: the result, then the subtype, then the word
  // "error".
  if (!resultText.empty()) throw AIError::failed("claude: " + firstCharacters(resultText, kMessageCharacters));
  const std::string* subtype = stringMember(*reply, "subtype");
  throw AIError::failed("claude: " + (subtype != nullptr ? *subtype : std::string("error")));
}

ClaudeCodeBackend::LoginStatus ClaudeCodeBackend::loginStatus(std::stop_token stop) const {
  platform::Environment environment = processEnvironment_ ? *processEnvironment_ : platform::processEnvironment();
  // Only this variable is removed; the CLAUDE_CODE_* filter of model calls is not applied here.
  environment.erase(openAIKeyVariable());
  platform::ProcessRunner::Result result =
      runTool(executable_, {"auth", "status"}, "", std::nullopt, 30s, environment, std::move(stop));
  LoginStatus status;
  auto reply = parseJSON(result.output);
  // The JSON alone decides and the exit status is not consulted. Without an object the defaults
  // stand: not logged in, no method.
  if (!reply || reply->ifObject() == nullptr) return status;
  if (const api::JSONValue* loggedIn = reply->find("loggedIn"); loggedIn != nullptr && loggedIn->ifBool() != nullptr) {
    status.loggedIn = *loggedIn->ifBool();
  }
  if (const std::string* method = stringMember(*reply, "authMethod")) status.authMethod = *method;
  return status;
}

}  // namespace cvn::ai
