/*
 * Runs ClaudeCodeBackend against a shell script that plays the claude tool, so that arguments,
 * environment, work folder, error texts, time-outs and cancellation are checked on real child
 * processes. A test writes the canned answer into the record folder, makes a call, and then reads
 * back what the script wrote into that same folder. The answer has to be in place before the call,
 * and each run overwrites what the one before it recorded. The remaining tests parse replies and
 * labels without starting a process, or search for the tool in a made-up home folder.
 */
#include "core/ai/claude_code_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/ai/ai_error.h"
#include "core/platform/cancellation.h"
#include "testing/temporary_folder.h"

namespace cvn::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A file that is missing gives an empty string, not an error, so a check on recorded text fails by
// its content when the fake never ran.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is flushed and closed at the end of its statement. That
// matters for scripts, since Linux refuses to execute a file that is still open for writing.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// A NUL ends a part instead of separating two, so empty parts are kept and text after the last NUL
// is dropped: "a\0\0b\0" gives "a", "" and "b". The empty arguments after --tools and
// --setting-sources would be lost otherwise.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// Both texts contain a line break, so a backend that split or joined lines on the way to the tool
// would be noticed.
ModelCall call(std::optional<api::JSONValue> schema = std::nullopt, ModelCall::Effort effort = ModelCall::Effort::light) {
  return ModelCall{"Translate.\nCarefully.", "Hello\nworld", std::move(schema), effort};
}

// A temporary folder with a fake `claude` in bin/ and a folder for the work folders. The fake
// records its arguments, environment, folder and standard input, sleeps when asked to, then prints
// the canned reply and exits with the canned status.
class ClaudeBackendCall : public ::testing::Test {
 protected:
  // The record folder's path is written into the script itself, between single quotes, because the
  // child's environment is under test and cannot carry it. The programs are called by absolute
  // path, so the script does not depend on the PATH it is given.
  void SetUp() override {
    base = temporary.path();
    tmp = base / "tmp";
    record = base / "record";
    claude = base / "bin" / "claude";
    fs::create_directories(tmp);
    fs::create_directories(record);
    // Arguments, environment, folder and input are recorded before the sleep, so they exist even
    // for a run that is killed. Reading standard input to its end means the script gets no further
    // until the backend closes that pipe.
    writeFile(claude,
              "#!/bin/sh\n"
              "R='" + record.string() + "'\n"
              "printf '%s\\0' \"$@\" > \"$R/argv\"\n"
              "/usr/bin/env -0 > \"$R/env\"\n"
              "pwd -P > \"$R/pwd\"\n"
              "/usr/bin/stat -c %a . > \"$R/mode\"\n"
              "/bin/cat > \"$R/stdin\"\n"
              "[ -f \"$R/sleep\" ] && /bin/sleep \"$(/bin/cat \"$R/sleep\")\"\n"
              "/bin/cat \"$R/stdout\"\n"
              "/bin/cat \"$R/stderr\" >&2\n"
              "exit \"$(/bin/cat \"$R/status\")\"\n",
              fs::perms(0755));
    // A plain success, for the tests that do not care about the answer.
    reply(R"({"type":"result","result":"Hallo","is_error":false})");
  }

  // All three files are rewritten each time, so the error output or status of an earlier case
  // cannot leak into the next one.
  void reply(const std::string& stdoutText, int status = 0, const std::string& stderrText = "") {
    writeFile(record / "stdout", stdoutText);
    writeFile(record / "stderr", stderrText);
    writeFile(record / "status", std::to_string(status));
  }

  // Built anew from the current parentEnvironment, so a test can change that member first and then
  // call this.
  ClaudeCodeBackend backend(std::chrono::nanoseconds timeout = 20s) const {
    return ClaudeCodeBackend(claude, "opus", timeout, parentEnvironment, tmp);
  }

  // Holds the arguments of the latest run only, as the fake truncates the file at each start.
  std::vector<std::string> recordedArguments() const { return splitNul(readAll(record / "argv")); }

  cvn::testing::TemporaryFolder temporary;
  fs::path base, tmp, record, claude;
  // Handed to the backend in place of the real process environment, so the variables of the
  // machine running the tests play no part.
  platform::Environment parentEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/h"}};
};

TEST_F(ClaudeBackendCall, PassesFixedArgumentsModelEffortAndSystemPrompt) {
  EXPECT_EQ(backend().complete(call(), {}), "Hallo");
  // Compared as a whole list, so order and the two empty values count too. There are 18 entries
  // here, which is where the indexes further down come from.
  std::vector<std::string> expected = {"-p", "--tools", "", "--strict-mcp-config", "--mcp-config",
                                       R"({"mcpServers":{}})", "--setting-sources", "",
                                       "--disable-slash-commands", "--no-session-persistence",
                                       "--output-format", "json", "--model", "opus", "--effort", "low",
                                       "--system-prompt", "Translate.\nCarefully."};
  EXPECT_EQ(recordedArguments(), expected);
  // The user text travels on standard input and does not appear in the argument list above.
  EXPECT_EQ(readAll(record / "stdin"), "Hello\nworld");

  // A schema adds two arguments: the flag and the compact schema text.
  reply(R"({"result":"r","structured_output":{"de":{"name":"Hallo"}}})");
  auto schema = api::JSONValue::object({{"type", "object"}, {"required", api::JSONValue::array({"de"})}});
  // The structured_output member wins over "r" in result and comes back as compact JSON text.
  EXPECT_EQ(backend().complete(call(schema, ModelCall::Effort::careful), {}), R"({"de":{"name":"Hallo"}})");
  auto withSchema = recordedArguments();
  // 18 fixed entries plus the flag and its value make 20: the effort value stays at index 15 and
  // the new pair sits at 18 and 19.
  ASSERT_EQ(withSchema.size(), 20u);
  EXPECT_EQ(withSchema[15], "medium");
  EXPECT_EQ(withSchema[18], "--json-schema");
  EXPECT_EQ(api::JSONValue::parse(withSchema[19]), schema);
  // No key or value of this schema contains a space, so any space found would come from the
  // formatting.
  EXPECT_EQ(withSchema[19].find(' '), std::string::npos);
}

TEST_F(ClaudeBackendCall, SchemaCallWithoutStructuredOutputReturnsResultText) {
  // A null structured_output counts as absent. The result string is returned with its JSON escapes
  // undone, so the caller still gets JSON text.
  reply(R"({"result":"{\"a\":1}","structured_output":null})");
  EXPECT_EQ(backend().complete(call(api::JSONValue::object({})), {}), R"({"a":1})");
}

TEST_F(ClaudeBackendCall, RunsInAPrivateWorkFolderThatIsRemovedAfterwards) {
  backend().complete(call(), {});
  std::string pwd = readAll(record / "pwd");
  // The folder is made canonical because the fake prints its own with symbolic links resolved. The
  // name ends in an upper-case version 4 UUID: the third group starts with 4, the fourth with 8,
  // 9, A or B. The final line break is the one pwd prints.
  std::regex expected(fs::canonical(tmp).string() +
                      "/cvn-claude-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\n");
  EXPECT_TRUE(std::regex_match(pwd, expected)) << pwd;
  // Mode 700 gives access to the owner alone.
  EXPECT_EQ(readAll(record / "mode"), "700\n");
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(ClaudeBackendCall, ParallelCallsOnOneBackendEachGetTheirOwnFolder) {
  const ClaudeCodeBackend shared = backend();
  // Sized before the threads start, so the references they hold to its elements stay valid.
  std::vector<std::string> replies(6);
  {
    // Leaving this block joins the threads, so every reply is written before the comparison. The
    // six fakes share one record folder and overwrite each other's files there, so only the
    // replies and the emptied folder can be checked.
    std::vector<std::jthread> threads;
    for (auto& reply : replies) threads.emplace_back([&] { reply = shared.complete(call(), {}); });
  }
  EXPECT_EQ(replies, std::vector<std::string>(6, "Hallo"));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(ClaudeBackendCall, ChildEnvironmentIsFiltered) {
  // The names starting with CLAUDE_CODE_ fall on both sides: the token and the Bedrock switch are
  // kept, the entry point and the port are dropped. A filter on the prefix alone would fail here.
  parentEnvironment = {{"PATH", "/usr/bin:/bin"},
                       {"CLAUDE_CODE_OAUTH_TOKEN", "tok"},
                       {"CLAUDE_CONFIG_DIR", "/cfg"},
                       {"CLAUDE_CODE_USE_BEDROCK", "1"},
                       {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                       {"CLAUDE_CODE_SSE_PORT", "1234"},
                       {"CLAUDECODE", "1"},
                       {"CLAUDE_PID", "77"},
                       {"CLAUDE_EFFORT", "high"},
                       {"CLAUDE_HOME", "/ch"},
                       {"PWD", "/somewhere"},
                       {"OLDPWD", "/before"},
                       {"ANTHROPIC_API_KEY", "sk-ant"},
                       {"OPENAI_API_KEY", "sk-openai"}};
  // PWD is not passed on but replaced by the work folder, and OLDPWD goes altogether.
  platform::Environment expected = {{"PATH", "/usr/bin:/bin"},      {"CLAUDE_CODE_OAUTH_TOKEN", "tok"},
                                    {"CLAUDE_CONFIG_DIR", "/cfg"},  {"CLAUDE_CODE_USE_BEDROCK", "1"},
                                    {"CLAUDE_HOME", "/ch"},         {"PWD", "/work/x"},
                                    {"ANTHROPIC_API_KEY", "sk-ant"}};
  EXPECT_EQ(ClaudeCodeBackend::environment(parentEnvironment, "/work/x"), expected);

  // What the tool really sees.
  backend().complete(call(), {});
  auto seen = splitNul(readAll(record / "env"));
  std::string folder = readAll(record / "pwd");
  // Drops the line break that pwd printed, so the text can be compared with the value of PWD.
  folder.pop_back();
  EXPECT_THAT(seen, ::testing::Contains("CLAUDE_CODE_OAUTH_TOKEN=tok"));
  EXPECT_THAT(seen, ::testing::Contains("CLAUDE_HOME=/ch"));
  EXPECT_THAT(seen, ::testing::Contains("PWD=" + folder));
  EXPECT_THAT(seen, ::testing::Contains("ANTHROPIC_API_KEY=sk-ant"));
  // The shell running the fake may add variables of its own, so the unwanted names are looked for
  // one by one instead of comparing the whole environment.
  for (const auto& entry : seen) {
    EXPECT_FALSE(entry.starts_with("OLDPWD=") || entry.starts_with("CLAUDECODE=") ||
                 entry.starts_with("CLAUDE_PID=") || entry.starts_with("CLAUDE_CODE_ENTRYPOINT=") ||
                 entry.starts_with("OPENAI_API_KEY="))
        << entry;
  }

  // The login check sees the application's environment otherwise unfiltered, but that key neither.
  backend().loginStatus({});
  // The login check was a second run of the fake, so the file now holds that run's environment.
  seen = splitNul(readAll(record / "env"));
  EXPECT_THAT(seen, ::testing::Contains("CLAUDE_CODE_ENTRYPOINT=cli"));
  EXPECT_THAT(seen, ::testing::Contains("ANTHROPIC_API_KEY=sk-ant"));
  for (const auto& entry : seen) EXPECT_FALSE(entry.starts_with("OPENAI_API_KEY=")) << entry;
}

TEST_F(ClaudeBackendCall, ToolFailuresBecomeFailedErrorsAndTheFolderIsRemoved) {
  // One canned answer of the tool, and the message text that the resulting error must carry.
  struct Case {
    std::string output;
    int status;
    std::string errorOutput;
    std::string expected;
  };
  const std::string longResult = [] {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "e\xCC\x81";  // e + combining acute: one character, 3 bytes
    return text;
  }();
  // 300 characters of 3 bytes each, 900 bytes in all. The cut counts characters as a reader sees
  // them, so an accent is not parted from its letter.
  std::string first300;
  for (int i = 0; i < 300; ++i) first300 += "e\xCC\x81";
  // With a JSON object, the message is the result, else the subtype when the result is empty, else
  // "error"; a non-zero status is a failure even when is_error is false. Anything else, an array
  // included, gives "claude exited N:" and the trimmed error output, or the standard output when
  // there is none. Invalid bytes turn into U+FFFD.
  std::vector<Case> cases = {
      {R"({"is_error":true,"result":"","subtype":"error_max_turns"})", 0, "", "claude: error_max_turns"},
      {R"({"is_error":true})", 0, "", "claude: error"},
      {R"({"is_error":false,"result":"boom"})", 1, "", "claude: boom"},
      {R"({"is_error":"true","result":"fine"})", 2, "", "claude: fine"},
      {"not json", 0, "oops\n", "claude exited 0: oops"},
      {"  plain text\n", 7, "", "claude exited 7: plain text"},
      {R"(["an","array"])", 0, "", R"(claude exited 0: ["an","array"])"},
      {"bad \xFF bytes", 1, "", "claude exited 1: bad \xEF\xBF\xBD bytes"},
      {R"({"is_error":true,"result":")" + longResult + R"("})", 0, "", "claude: " + first300},
  };
  for (const auto& c : cases) {
    reply(c.output, c.status, c.errorOutput);
    try {
      backend().complete(call(), {});
      ADD_FAILURE() << "no error for " << c.output;
    } catch (const AIError& error) {
      EXPECT_EQ(error, AIError::failed(c.expected)) << c.output;
    }
    // Checked within the loop, so a folder left behind is reported with the case that left it.
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  // A JSON reply that is not an error, with a non-boolean is_error, succeeds.
  reply(R"({"is_error":"yes","result":"ok"})");
  EXPECT_EQ(backend().complete(call(), {}), "ok");
}

TEST_F(ClaudeBackendCall, TimeOutCancellationAndMissingToolRemoveTheFolder) {
  writeFile(record / "sleep", "30");
  try {
    // The limit lies far below the fake's sleep of 30 seconds, so the call cannot end by an
    // ordinary reply.
    backend(300ms).complete(call(), {});
    ADD_FAILURE() << "expected a time-out";
  } catch (const AIError& error) {
    EXPECT_EQ(error, AIError::timedOut(0));
  }
  EXPECT_TRUE(fs::is_empty(tmp));

  std::stop_source source;
  // Stops the call from another thread once the child has had time to start. The source is
  // declared first, so it outlives this thread, which is joined when the test ends. If the request
  // were ignored, the backend's own limit of 20 seconds would end the call with a different
  // exception.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(200ms);
    source.request_stop();
  });
  EXPECT_THROW(backend().complete(call(), source.get_token()), platform::CancellationError);
  EXPECT_TRUE(fs::is_empty(tmp));

  ClaudeCodeBackend missing(base / "bin" / "nothing", std::nullopt, 20s, parentEnvironment, tmp);
  try {
    missing.complete(call(), {});
    ADD_FAILURE() << "expected unavailable";
  } catch (const AIError& error) {
    EXPECT_EQ(error.kind(), AIError::Kind::unavailable);
    // Only the beginning is compared, since the rest of the text is the reason for the failed
    // start.
    EXPECT_TRUE(error.text().starts_with("could not start " + (base / "bin" / "nothing").string() + ": "));
  }
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(ClaudeBackendCall, LoginStatusReadsTheToolsAnswer) {
  reply(R"({"loggedIn":true,"authMethod":"claude.ai"})");
  // The extra parentheses keep the macro from taking the comma inside the braces as the end of an
  // argument.
  EXPECT_EQ(backend().loginStatus({}), (ClaudeCodeBackend::LoginStatus{true, "claude.ai"}));
  EXPECT_THAT(recordedArguments(), ElementsAre("auth", "status"));
  // Only a JSON true counts as logged in and only a string as the method, so "true" and 3 read as
  // false and none.
  reply(R"({"loggedIn":"true","authMethod":3})", 1);
  EXPECT_EQ(backend().loginStatus({}), (ClaudeCodeBackend::LoginStatus{false, std::nullopt}));
  // Output that is not JSON means logged out; no exception is thrown.
  reply("Not logged in", 1);
  EXPECT_EQ(backend().loginStatus({}), (ClaudeCodeBackend::LoginStatus{false, std::nullopt}));
}

TEST(ClaudeCodeBackendValues, AbsurdlyNestedRepliesFailInsteadOfExhaustingTheStack) {
  // The model writes structured_output: its nesting is not ours to trust.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The nesting sits once in a member that the backend uses and once in an extra one, since the
  // whole text has to be parsed either way.
  for (const std::string& output :
       {R"({"result":"r","structured_output":)" + deep + "}", R"({"result":"r","extra":)" + deep + "}"}) {
    EXPECT_THROW(ClaudeCodeBackend::parseReply({.status = 0, .output = output, .errorOutput = ""}, true), AIError);
  }
}

// No model and an empty model both give opus. Nothing is started here, so the path need not exist.
TEST(ClaudeCodeBackendValues, ModelDefaultsAndLabel) {
  EXPECT_EQ(ClaudeCodeBackend("/x/claude", std::nullopt, 600s).label(), "claude-code opus");
  EXPECT_EQ(ClaudeCodeBackend("/x/claude", "", 600s).model(), "opus");
  EXPECT_EQ(ClaudeCodeBackend("/x/claude", "sonnet", 600s).label(), "claude-code sonnet");
}

// Locating the tool, in a temporary home with folders of its own.
class ClaudeLocate : public ::testing::Test {
 protected:
  // Every folder lies below the temporary root, so a claude in the real home of whoever runs the
  // tests is not found.
  void SetUp() override {
    root = temporary.path();
    folders.home = root / "home";
    folders.configHome = root / "config";
    folders.dataHome = root / "data";
    folders.cacheHome = root / "cache";
  }

  // Passing mode 0644 makes a file that exists under the right name but cannot be run.
  fs::path tool(const fs::path& folder, fs::perms mode = fs::perms(0755)) {
    writeFile(folder / "claude", "#!/bin/sh\n", mode);
    return folder / "claude";
  }
  fs::path desktopVersion(const std::string& version) {
    return tool(folders.configHome / "Claude" / "claude-code" / version);
  }
  // These two folders lie outside the temporary root and cannot be redirected, so a test that
  // expects to find nothing has to ask here first.
  static bool systemHasClaude() {
    return fs::exists("/opt/homebrew/bin/claude") || fs::exists("/usr/local/bin/claude");
  }
  std::optional<fs::path> locate(const platform::Environment& env, bool desktop = false) const {
    return ClaudeCodeBackend::locate(env, desktop, folders);
  }

  cvn::testing::TemporaryFolder temporary;
  fs::path root;
  platform::Folders folders;
};

TEST_F(ClaudeLocate, ExplicitPathAloneDecidesWhenSet) {
  auto onPath = tool(root / "a");
  auto notExecutable = tool(root / "x", fs::perms(0644));
  // PATH leads to a usable tool here, yet the answer is none: an explicit path that fails has no
  // fallback.
  EXPECT_EQ(locate({{"CVN_CLAUDE_PATH", notExecutable.string()}, {"PATH", (root / "a").string()}}), std::nullopt);
  EXPECT_EQ(locate({{"CVN_CLAUDE_PATH", (root / "a").string()}}), std::nullopt);  // a folder
  EXPECT_EQ(locate({{"CVN_CLAUDE_PATH", onPath.string()}}), onPath);
  // Empty counts as unset.
  EXPECT_EQ(locate({{"CVN_CLAUDE_PATH", ""}, {"PATH", (root / "a").string()}}), onPath);
}

TEST_F(ClaudeLocate, SearchesPathThenTheFixedFoldersSkippingRelativeEntries) {
  auto a = root / "a", b = root / "b";
  auto inB = tool(b);
  // Folder a has no tool yet, so the search goes on past it and past the empty entry between the
  // two colons.
  EXPECT_EQ(locate({{"PATH", a.string() + "::" + b.string()}}), inB);
  auto inA = tool(a);
  EXPECT_EQ(locate({{"PATH", a.string() + "::" + b.string()}}), inA);

  // A relative entry naming the same folder is not searched; the home folders come next.
  std::string relative = fs::relative(a, fs::current_path()).string();
  // Shows that the relative entry does lead to an executable tool, so that missing it below can
  // only come from skipping the entry.
  ASSERT_TRUE(fs::exists(fs::path(relative) / "claude"));
  if (!systemHasClaude()) {
    EXPECT_EQ(locate({{"PATH", relative}}), std::nullopt);
  }
  auto inClaudeLocal = tool(folders.home / ".claude" / "local");
  // Not guarded by systemHasClaude: the home folders are expected to win over the fixed system
  // ones.
  EXPECT_EQ(locate({{"PATH", relative}}), inClaudeLocal);
  auto inLocalBin = tool(folders.home / ".local" / "bin");
  // The tool in .claude/local is still there, so this also fixes the order of the two home
  // folders.
  EXPECT_EQ(locate({}), inLocalBin);
  // HOME of the map is not the home folder.
  EXPECT_EQ(locate({{"HOME", (root / "elsewhere").string()}}), inLocalBin);
}

TEST_F(ClaudeLocate, DesktopAppCopyNewestNumericVersionOnlyWhenAllowed) {
  if (systemHasClaude()) GTEST_SKIP() << "a claude in the fixed system folders would be found first";
  desktopVersion("2.9.1");
  // Compared as text, 2.9.1 would come last because "9" sorts after "1"; compared by number, 10 is
  // more than 9.
  auto newest = desktopVersion("2.10.0");
  EXPECT_EQ(locate({}, false), std::nullopt);
  EXPECT_EQ(locate({}, true), newest);
  EXPECT_EQ(ClaudeCodeBackend::desktopAppTool(folders), newest);
  // A newer version without an executable tool is passed over.
  tool(folders.configHome / "Claude" / "claude-code" / "2.11.0", fs::perms(0644));
  // The highest number of all, with no file in it, next to 2.11.0 whose file lacks the executable
  // bit.
  fs::create_directories(folders.configHome / "Claude" / "claude-code" / "10.0.0");
  EXPECT_EQ(locate({}, true), newest);
  // The tool on PATH still comes first.
  auto onPath = tool(root / "p");
  EXPECT_EQ(locate({{"PATH", (root / "p").string()}}, true), onPath);
  // No versions folder: nothing.
  fs::remove_all(folders.configHome);
  EXPECT_EQ(ClaudeCodeBackend::desktopAppTool(folders), std::nullopt);
}

}  // namespace
}  // namespace cvn::ai
