/*
 * Checks the table of tools, the TOML text test, status, connect and snippet, using real files
 * below a temporary folder in place of the user's home. A typical test marks a tool as installed,
 * writes a configuration text, and calls status or connect with a fixed command and time. It then
 * compares the returned message, the bytes on disk, the file modes and the backup. Refusals run
 * through one helper that also checks that nothing was changed. Expected texts are spelled out
 * byte by byte, so a change in wording, indentation or key order in the library must be matched
 * here.
 */
#include "core/ai/mcp_config.h"

#include <clocale>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The library links toml++ as a shared library; use it the same way here.
#ifndef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 0
#endif
#include <toml++/toml.h>

#include "core/api/asc_error.h"
#include "core/platform/files.h"
#include "testing/comma_locale.h"
#include "testing/temporary_folder.h"

namespace cvn::ai::MCPClients {
namespace {

namespace fs = std::filesystem;
using cvn::api::ASCError;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::string_literals;

// Mode 0600, expected of each backup and of a configuration file that connect creates anew.
constexpr auto ownerRW = fs::perms::owner_read | fs::perms::owner_write;
// The blank in the path shows that the whole path is stored as one command string and is not split
// into arguments.
const std::string command = "/opt/Corvane App/bin/cvn";
// 2026-03-01T10:15:00.750Z
const auto now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{10} +
                 std::chrono::minutes{15} + std::chrono::milliseconds{750};

// fs::status follows symbolic links, so a link yields the mode of its target. The mask keeps the
// set-ID and sticky bits, so an unexpected one makes a comparison fail.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// A missing file reads as an empty string, so comparing with "" does not prove that the file
// exists; check that separately.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders too. As a tool's marker is a folder above its configuration file,
// writing the file also makes the tool count as installed.
void spill(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file, so the caller can read it at once.
  std::ofstream(path, std::ios::binary) << text;
}

// Returns a reference into the vector behind all(), so tests can hold it without a copy. A
// misspelt id throws and so fails the test that used it.
const Client& client(const std::string& id) {
  for (const Client& c : all()) {
    if (c.id == id) return c;
  }
  throw std::logic_error("no client " + id);
}

// GoogleTest builds a new fixture for each test, so no configuration file or backup carries over
// from one test to the next.
class MCPConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temporary_.path();
    home_ = root_ / "home";
    // Left uncreated on purpose: its absence later proves that no backup was made, and connect
    // itself has to create it with the right mode.
    backups_ = root_ / "data" / "Corvane" / "Config Backups";
    fs::create_directories(home_);
  }

  // Existence of the marker is what counts as installed; an existing folder is left as it is, so
  // calling this twice does no harm.
  void install(const Client& c) { fs::create_directories(home_ / c.installedMarker); }
  fs::path configOf(const Client& c) const { return home_ / c.configPath; }
  void writeConfig(const Client& c, const std::string& text) { spill(configOf(c), text); }
  // The time is fixed, so backup names are predictable. Two backups of one tool within a test
  // would ask for the same name, and no test here makes more than one.
  std::string connectNow(const Client& c, const std::string& path = command) {
    return connect(c, path, home_, backups_, now);
  }
  // Connect must refuse with `kind` and `message`, leaving the file and the backups as they were.
  void expectRefusal(const Client& c, ASCError::Kind kind, const std::string& message) {
    // The optional tells a file that was absent from one that was empty.
    std::optional<std::string> before;
    // Only regular files are read: slurp would block on a FIFO without a writer and never finish
    // on a link to /dev/zero.
    if (fs::is_regular_file(configOf(c))) before = slurp(configOf(c));
    try {
      connectNow(c);
      ADD_FAILURE() << "connect succeeded for " << c.id;
    } catch (const ASCError& error) {
      EXPECT_EQ(error.kind(), kind);
      EXPECT_EQ(error.what(), message);
    }
    if (before) {
      EXPECT_EQ(slurp(configOf(c)), *before);
    }
    // Holds only if no earlier connect in the same test made a backup, so call this helper before
    // any connect that replaces a file.
    EXPECT_FALSE(fs::exists(backups_));
  }

  cvn::testing::TemporaryFolder temporary_;
  fs::path root_, home_, backups_;
};

TEST(MCPClientsTable, ListsTheSixToolsWithTheirFormats) {
  std::vector<std::string> ids;
  for (const Client& c : all()) {
    ids.push_back(c.id);
    // VS Code is the one JSON tool with its own shape: the servers stand under "servers" and each
    // entry carries a type. The others share "mcpServers" without a type.
    bool vscode = c.id == "vscode";
    if (c.id == "codex") {
      EXPECT_EQ(c.format, Format::toml());
    } else {
      EXPECT_EQ(c.format, Format::json(vscode ? "servers" : "mcpServers", vscode)) << c.id;
    }
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with the marker and a slash. Tests that put a FIFO or a link at the path
    // rely on this, because install then creates a folder they need.
    EXPECT_EQ(c.configPath.rfind(c.installedMarker + "/", 0), 0u) << "marker is the config's folder: " << c.id;
  }
  // ElementsAre also fixes the order of the table.
  EXPECT_THAT(ids, ElementsAre("claude-desktop", "codex", "cursor", "vscode", "windsurf", "gemini"));
  EXPECT_EQ(client("claude-desktop").configPath, ".config/Claude/claude_desktop_config.json");
  EXPECT_EQ(client("vscode").configPath, ".config/Code/User/mcp.json");
  EXPECT_EQ(client("gemini").name, "Gemini CLI");
}

// Only the path is computed, so the data folder need not exist. SetUp gives backups_ the same
// ending.
TEST(MCPClientsTable, BackupsGoUnderTheDataFolder) {
  cvn::platform::Folders folders;
  folders.dataHome = "/x/share";
  EXPECT_EQ(backupFolder(folders), fs::path("/x/share/Corvane/Config Backups"));
}

TEST(TomlHasEntry, FindsTheServerAsTheLineTestDefines) {
  struct Case {
    std::string text;
    bool expected;
  };
  // The near misses mark the limits: cvn-old and cvnx show that the key must end after cvn, a
  // following [other] header ends the mcp_servers table, and [[mcp_servers]] is an array of
  // tables, which does not count. The literal with the line separator is split in two because the
  // c of cvn is a hexadecimal digit and would otherwise become part of the escape before it.
  const Case cases[] = {
      {"[mcp_servers.cvn]\ncommand = \"x\"", true},
      {"[mcp_servers.\"cvn\"]", true},
      {"  [ mcp_servers . 'cvn' . env ]", true},
      {"[mcp_servers.cvn-old]\ncommand = \"x\"", false},
      {"mcp_servers.cvn.command = \"x\"", true},
      {"[mcp_servers]\ncvn = { command = \"x\" }", true},
      {"[mcp_servers]\n\t\"cvn\".command = \"x\"", true},
      {"[mcp_servers]\r\n\r\n  'cvn' = {}", true},
      {"[mcp_servers]\xE2\x80\xA8" "cvn = 1", true},  // line separator
      {"[mcp_servers]\ncvnx = 1", false},
      {"[other]\ncvn = 1", false},
      {"[mcp_servers]\n[other]\ncvn = 1", false},
      {"[[mcp_servers]]\ncvn = 1", false},
      {"# was mcp_servers.cvn = old", true},  // the unanchored test counts comments
      {"\xFF\xFE[mcp_servers.cvn]", true},    // invalid UTF-8 is replaced, not fatal
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tomlHasEntry(c.text), c.expected) << c.text;
}

TEST_F(MCPConfigTest, StatusOfJSONFiles) {
  const Client& cursor = client("cursor");
  // The marker is decisive before any file is looked at: without it the answer is notInstalled,
  // with it but without a file notConnected.
  EXPECT_EQ(status(cursor, home_), Status::notInstalled());
  install(cursor);
  EXPECT_EQ(status(cursor, home_), Status::notConnected()) << "no file yet";

  const Status unreadable =
      Status::unreadable(configOf(cursor).string() + " is not plain JSON (comments or a syntax error); add the entry by hand");
  struct Case {
    std::string text;
    Status expected;
  };
  // Presence of the member decides, not its value, so a null cvn is connected. A null mcpServers
  // counts as having no servers, but a string or array there is unreadable. Only a file of zero
  // bytes is empty: a lone line feed is a syntax error. The texts with a NUL byte carry the s
  // suffix, because a plain literal would be cut off at that byte when converted to a string.
  const Case cases[] = {
      {"", Status::notConnected()},
      {"{}", Status::notConnected()},
      {R"({"mcpServers": {"cvn": null}})", Status::connected()},
      {R"({"mcpServers": {"other": {}}})", Status::notConnected()},
      {R"({"mcpServers": null})", Status::notConnected()},
      {R"({"mcpServers": "cvn"})",
       Status::unreadable(configOf(cursor).string() + " holds \"mcpServers\" that is not an object; add the entry by hand")},
      {R"({"mcpServers": ["cvn"]})",
       Status::unreadable(configOf(cursor).string() + " holds \"mcpServers\" that is not an object; add the entry by hand")},
      {R"({"servers": {"cvn": {}}})", Status::notConnected()},  // VS Code's key, not Cursor's
      {"// mine\n{}", unreadable},
      {R"({"mcpServers": {},})", unreadable},
      {"[]", unreadable},
      {"\n", unreadable},
      {"{} {}", unreadable},
      {R"({"mcpServers": {}})" "\0" R"({"precious":"tail"})"s, unreadable},
      {R"({"mcpServers": {"cvn": {}}})" "\0"s, unreadable},
  };
  for (const Case& c : cases) {
    writeConfig(cursor, c.text);
    EXPECT_EQ(status(cursor, home_), c.expected) << c.text;
  }

}

// What stands at the configuration path and is not a file the program reads, status says it cannot
// read, with the text connect refuses it with; nothing there is read or changed.
TEST_F(MCPConfigTest, StatusSaysWhatConnectRefusesToRead) {
  const Client& cursor = client("cursor");
  install(cursor);
  const fs::path path = configOf(cursor);
  const std::string notRegular = path.string() + " cannot be read (not a regular file); add the entry by hand";
  struct Case {
    // Builds the object at the path; it runs after the path has been cleared, so it may assume
    // that nothing is there.
    std::string name;
    std::function<void()> make;
    std::string message;
  };
  // The FIFO has no writer, so code that opened it for an ordinary read would hang the test
  // instead of failing it. The last case is one byte over the limit, the smallest size that must
  // be refused.
  const std::vector<Case> cases = {
      {"folder", [&] { fs::create_directory(path); }, notRegular},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, notRegular},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, notRegular},
      {"too large", [&] { spill(path, std::string(cvn::platform::maxSettingsFileBytes + 1, ' ')); },
       path.string() + " holds more than 4096 KB, more than any file of its kind; check that it is the right file; "
                       "add the entry by hand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symbolic link and not what it points to, so /dev/zero is untouched. On
    // the first pass nothing is there, which is no error.
    fs::remove_all(path);
    c.make();
    // Both calls must give the same text, so that the user reads one reason before and after
    // clicking.
    EXPECT_EQ(status(cursor, home_), Status::unreadable(c.message));
    expectRefusal(cursor, ASCError::Kind::invalidInput, c.message);
  }
}

TEST_F(MCPConfigTest, StatusOfTOMLFiles) {
  const Client& codex = client("codex");
  install(codex);
  const fs::path path = configOf(codex);
  struct Case {
    std::string text;
    Status expected;
  };
  // Two views are combined: the line test, which also counts a commented-out entry as connected,
  // and a parse, which finds entries inside inline tables. TOML does not let a later header extend
  // an inline table, so { other = ... } leaves no place for a [mcp_servers.cvn] table and the file
  // is reported as unreadable.
  const Case cases[] = {
      {"", Status::notConnected()},
      {"model = \"o3\"\n", Status::notConnected()},
      {"[mcp_servers.cvn]\ncommand = \"x\"\n", Status::connected()},
      {"# mcp_servers.cvn = old\n", Status::connected()},
      {"mcp_servers = { cvn = { command = \"x\" } }\n", Status::connected()},  // only a TOML parser sees it
      {"model = \n", Status::unreadable(path.string() + " is not valid TOML (a syntax error); add the entry by hand")},
      {"mcp_servers = { other = { command = \"x\" } }\n",
       Status::unreadable(path.string() + " cannot take a [mcp_servers.cvn] table; add the entry by hand")},
  };
  for (const Case& c : cases) {
    writeConfig(codex, c.text);
    EXPECT_EQ(status(codex, home_), c.expected) << c.text;
  }
}

TEST_F(MCPConfigTest, ConnectsEveryJSONToolWithoutAFileYet) {
  for (const Client& c : all()) {
    // AppendsTheTOMLTable covers the TOML tool.
    if (c.format.kind != Format::Kind::json) continue;
    install(c);
    EXPECT_EQ(connectNow(c), "Connected " + c.name + ". Restart it to load the cvn tools.");
    EXPECT_EQ(status(c, home_), Status::connected()) << c.id;

    json written = json::parse(slurp(configOf(c)));
    // The inner braces around "mcp" make an array of one string, which is the form args must have.
    json entry = {{"command", command}, {"args", {"mcp"}}};
    if (c.id == "vscode") entry["type"] = "stdio";
    // Comparing the whole document also proves that no other member was written. The outer
    // parentheses keep the preprocessor from splitting the braces at their commas.
    EXPECT_EQ(written, (json{{c.format.key, {{"cvn", entry}}}})) << c.id;
    EXPECT_EQ(modeOf(configOf(c)), ownerRW) << c.id;
  }
  EXPECT_FALSE(fs::exists(backups_)) << "nothing to back up";
  // Fixes the layout: two blanks of indentation, keys in sorted order (args before command) and no
  // line feed at the end.
  EXPECT_EQ(slurp(configOf(client("cursor"))),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"cvn\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/Corvane App/bin/cvn\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST_F(MCPConfigTest, KeepsEverythingElseOfAJSONFileAndBacksItUp) {
  const Client& cursor = client("cursor");
  install(cursor);
  const std::string previous =
      R"({"zeta":{"n":18446744073709551615,"m":-9223372036854775808,"big":123456789012345678901234567890,)"
      R"("f":1.50,"e":2.5E-3},"mcpServers":{"other":{"command":"x","env":{"TOKEN":"s3cr\/et"}}},)"
      R"("alpha":[1,{"b":true,"a":null}],"\u00e9":"\u00fc \"q\"","empty":{},"list":[]})";
  writeConfig(cursor, previous);
  // Differs from the 0600 of a newly created file, so the check below can tell a kept mode from a
  // default one.
  fs::permissions(configOf(cursor), fs::perms(0640));

  // The stamp drops the fraction of a second: 10:15:00.750 becomes 101500.
  const fs::path backup = backups_ / "cursor-2026-03-01T101500Z-mcp.json";
  EXPECT_EQ(connectNow(cursor), "Connected Cursor. Restart it to load the cvn tools. The previous mcp.json is saved at " +
                                    backup.string() + ".");
  // Keys are sorted by their bytes, so alpha moves to the front and the key starting with byte C3
  // comes after zeta.
  EXPECT_EQ(slurp(configOf(cursor)),
            "{\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"b\": true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"list\": [],\n"
            "  \"mcpServers\": {\n"
            "    \"cvn\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/Corvane App/bin/cvn\"\n"
            "    },\n"
            "    \"other\": {\n"
            "      \"command\": \"x\",\n"
            "      \"env\": {\n"
            "        \"TOKEN\": \"s3cr/et\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"zeta\": {\n"
            "    \"big\": 123456789012345678901234567890,\n"
            "    \"e\": 2.5E-3,\n"
            "    \"f\": 1.50,\n"
            "    \"m\": -9223372036854775808,\n"
            "    \"n\": 18446744073709551615\n"
            "  },\n"
            "  \"\xC3\xA9\": \"\xC3\xBC \\\"q\\\"\"\n"
            "}");
  json written = json::parse(slurp(configOf(cursor)));
  EXPECT_EQ(written["mcpServers"]["cvn"], (json{{"command", command}, {"args", {"mcp"}}}));
  EXPECT_EQ(written["zeta"]["n"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(modeOf(configOf(cursor)), fs::perms(0640)) << "the replaced file keeps its mode";
  // The backup holds the original bytes, not the reformatted text.
  EXPECT_EQ(slurp(backup), previous);
  EXPECT_EQ(modeOf(backup), ownerRW);
  EXPECT_EQ(modeOf(backups_), fs::perms::owner_all);
}

// The desktop toolkit sets the C locale from the environment; decimals must still be written with ".".
TEST_F(MCPConfigTest, KeepsDecimalsUnderACommaLocale) {
  // Returns the name of the previous locale for restoring it, or an empty string when the comma
  // locale is not there. The locale belongs to the whole process, so it is put back before the
  // results are checked.
  const std::string saved = cvn::testing::switchToCommaLocale();
  if (saved.empty()) GTEST_SKIP() << "no de_DE.UTF-8 locale here (install the locales package)";
  const Client& cursor = client("cursor");
  install(cursor);
  writeConfig(cursor, R"({"timeout": 2.50, "ratio": -1.5e+3})");
  connectNow(cursor);
  ::setlocale(LC_NUMERIC, saved.c_str());
  // The number must keep its point and its spelling. Since ratio sorts before timeout, a comma
  // follows it and none follows timeout.
  EXPECT_THAT(slurp(configOf(cursor)), HasSubstr("\"ratio\": -1.5e+3,\n"));
  EXPECT_THAT(slurp(configOf(cursor)), HasSubstr("\"timeout\": 2.50\n"));
}

TEST_F(MCPConfigTest, ReplacesANullServersMemberAndRefusesOtherKinds) {
  const Client& gemini = client("gemini");
  install(gemini);
  // What the member holds is not ours to drop.
  for (const char* servers : {R"("cvn")", R"(["cvn"])", "[1, 2]", "3"}) {
    const std::string text = R"({"theme": "dark", "mcpServers": )" + std::string(servers) + "}";
    writeConfig(gemini, text);
    expectRefusal(gemini, ASCError::Kind::invalidInput,
                  configOf(gemini).string() + " holds \"mcpServers\" that is not an object; add the entry by hand");
    EXPECT_EQ(slurp(configOf(gemini)), text);
  }
  // Null holds nothing that could be lost, so here the member is replaced by an object while theme
  // stays.
  writeConfig(gemini, R"({"theme": "dark", "mcpServers": null})");
  connectNow(gemini);
  json expected = {{"theme", "dark"}, {"mcpServers", {{"cvn", {{"command", command}, {"args", {"mcp"}}}}}}};
  EXPECT_EQ(json::parse(slurp(configOf(gemini))), expected);
}

// An empty file counts as having no settings, yet it is an existing file that gets replaced, so it
// is backed up like any other.
TEST_F(MCPConfigTest, BacksUpAnEmptyFile) {
  const Client& windsurf = client("windsurf");
  install(windsurf);
  writeConfig(windsurf, "");
  connectNow(windsurf);
  EXPECT_EQ(json::parse(slurp(configOf(windsurf))),
            (json{{"mcpServers", {{"cvn", {{"command", command}, {"args", {"mcp"}}}}}}}));
  const fs::path backup = backups_ / "windsurf-2026-03-01T101500Z-mcp_config.json";
  // Must come before the comparison, as slurp would return "" for a missing backup as well.
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(slurp(backup), "");
}

TEST_F(MCPConfigTest, LeavesARegisteredToolAlone) {
  const Client& claude = client("claude-desktop");
  install(claude);
  // The registered command differs from the one being connected, which shows that connect does not
  // update an existing entry.
  const std::string text = R"({"mcpServers":{"cvn":{"command":"/elsewhere/cvn"}}})";
  writeConfig(claude, text);
  EXPECT_EQ(connectNow(claude), "Claude Desktop already has an MCP server named cvn; left as it is.");
  // The compact text would come back indented from a rewrite, so equality shows that the file was
  // not rewritten at all.
  EXPECT_EQ(slurp(configOf(claude)), text);
  EXPECT_FALSE(fs::exists(backups_));
}

TEST_F(MCPConfigTest, RefusesWhatItCannotEditSafely) {
  const Client& cursor = client("cursor");
  expectRefusal(cursor, ASCError::Kind::notFound, "Cursor is not installed");
  // A refusal must not create the tool's folder, since its existence could make the tool look
  // installed the next time.
  EXPECT_FALSE(fs::exists(home_ / ".cursor"));

  install(cursor);
  writeConfig(cursor, "{\n  // my servers\n  \"mcpServers\": {}\n}\n");
  expectRefusal(cursor, ASCError::Kind::invalidInput,
                configOf(cursor).string() + " is not plain JSON (comments or a syntax error); add the entry by hand");
  // What follows a NUL byte would be lost in a rewrite.
  writeConfig(cursor, R"({"mcpServers": {}})" "\0" R"({"precious":"tail"})"s);
  expectRefusal(cursor, ASCError::Kind::invalidInput,
                configOf(cursor).string() + " is not plain JSON (comments or a syntax error); add the entry by hand");


  const Client& codex = client("codex");
  install(codex);
  writeConfig(codex, "model = \"o3\"\n[broken\n");
  expectRefusal(codex, ASCError::Kind::invalidInput,
                configOf(codex).string() + " is not valid TOML (a syntax error); add the entry by hand");
  // Even an empty inline table is closed in TOML; appending [mcp_servers.cvn] after it would make
  // the file invalid.
  writeConfig(codex, "mcp_servers = {}\n");
  expectRefusal(codex, ASCError::Kind::invalidInput,
                configOf(codex).string() + " cannot take a [mcp_servers.cvn] table; add the entry by hand");
}

TEST_F(MCPConfigTest, RefusesACommandPathThatIsNotUTF8) {
  const Client& codex = client("codex");
  install(codex);
  try {
    // The byte FF occurs in no valid UTF-8 text.
    connectNow(codex, "/opt/\xFF/cvn");
    ADD_FAILURE() << "connect succeeded";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
    // Both sides are C strings, so the STREQ form is needed to compare their contents rather than
    // their addresses.
    EXPECT_STREQ(error.what(), "The path of the cvn command is not valid UTF-8; add the entry by hand");
  }
  // The refusal comes before the file is created, not halfway through writing it.
  EXPECT_FALSE(fs::exists(configOf(codex)));
}

TEST_F(MCPConfigTest, RefusesWhenTheFileChangesMeanwhile) {
  const Client& cursor = client("cursor");
  install(cursor);
  const std::string message = configOf(cursor).string() + " changed while connecting; click Connect again";

  // Appears while connecting.
  try {
    // The callback runs between the first and the last reading of the file. Here the first finds
    // no file and the last finds one, which counts as a change.
    detail::connect(cursor, command, home_, backups_, now, [&] { writeConfig(cursor, "{\"new\": 1}"); });
    ADD_FAILURE() << "connect succeeded";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_EQ(slurp(configOf(cursor)), "{\"new\": 1}");

  // Edited while connecting: the edit stays, and so does the backup already made.
  try {
    // This time the first reading finds {"new": 1}, left by the step above, so a backup is made
    // before the callback edits the file.
    detail::connect(cursor, command, home_, backups_, now, [&] { writeConfig(cursor, "{\"newer\": 2}"); });
    ADD_FAILURE() << "connect succeeded";
  } catch (const ASCError& error) {
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_EQ(slurp(configOf(cursor)), "{\"newer\": 2}");
  // The backup holds what was read first, not the edit made meanwhile.
  EXPECT_EQ(slurp(backups_ / "cursor-2026-03-01T101500Z-mcp.json"), "{\"new\": 1}");
}

TEST_F(MCPConfigTest, WritesThroughSymbolicLinks) {
  const Client& cursor = client("cursor");
  install(cursor);
  const fs::path target = home_ / "dotfiles" / "cursor.json";
  spill(target, R"({"mcpServers": {}})");
  // Set explicitly because the umask limits the mode of a new file. The usual umask 022 would
  // strip the group's write bit, so a replacement that merely took the default would be noticed.
  fs::permissions(target, fs::perms(0664));
  // A relative target is resolved from the folder that holds the link, and it need not exist yet:
  // link.json is created on the next line.
  fs::create_symlink("../dotfiles/link.json", configOf(cursor));
  fs::create_symlink("cursor.json", home_ / "dotfiles" / "link.json");  // a chain of two links

  connectNow(cursor);
  // Renaming a new file onto either link would turn it into a regular file and leave the target
  // unchanged, so both must still be links.
  EXPECT_TRUE(fs::is_symlink(configOf(cursor)));
  EXPECT_TRUE(fs::is_symlink(home_ / "dotfiles" / "link.json"));
  EXPECT_TRUE(json::parse(slurp(target))["mcpServers"].contains("cvn"));
  EXPECT_EQ(modeOf(target), fs::perms(0664));
  // The backup takes its name from the configuration path, mcp.json, and its contents from the
  // target, cursor.json.
  EXPECT_EQ(slurp(backups_ / "cursor-2026-03-01T101500Z-mcp.json"), R"({"mcpServers": {}})");
}

TEST_F(MCPConfigTest, AppendsTheTOMLTable) {
  const Client& codex = client("codex");
  install(codex);
  EXPECT_EQ(connectNow(codex), "Connected Codex. Restart it to load the cvn tools.");
  // The table is appended after a line feed even when there is no file yet, so a new file starts
  // with a blank line.
  EXPECT_EQ(slurp(configOf(codex)), "\n[mcp_servers.cvn]\ncommand = \"/opt/Corvane App/bin/cvn\"\nargs = [\"mcp\"]\n");

  const std::string previous = "model = \"o3\"\n\n[mcp_servers.other]\ncommand = \"npx\"\nargs = [\"-y\", \"x\"]";
  writeConfig(codex, previous);  // no line feed at the end
  fs::permissions(configOf(codex), fs::perms(0600));
  EXPECT_EQ(connectNow(codex), "Connected Codex. Restart it to load the cvn tools. The previous config.toml is saved at " +
                                   (backups_ / "codex-2026-03-01T101500Z-config.toml").string() + ".");
  const std::string written = slurp(configOf(codex));
  // Two line feeds are added: the first ends the unfinished last line, the second leaves a blank
  // line before the table. Everything before them is kept byte for byte.
  EXPECT_EQ(written, previous + "\n\n[mcp_servers.cvn]\ncommand = \"/opt/Corvane App/bin/cvn\"\nargs = [\"mcp\"]\n");
  toml::table table = toml::parse(written);
  EXPECT_EQ(table["model"].value<std::string>(), "o3");
  EXPECT_EQ(table["mcp_servers"]["other"]["command"].value<std::string>(), "npx");
  // value returns an optional, so a missing key fails the comparison instead of crashing the test.
  EXPECT_EQ(table["mcp_servers"]["cvn"]["command"].value<std::string>(), command);
  EXPECT_EQ(table["mcp_servers"]["cvn"]["args"][0].value<std::string>(), "mcp");
  EXPECT_EQ(status(codex, home_), Status::connected());
}

TEST_F(MCPConfigTest, CommandPathsCannotBreakOutOfTheEntry) {
  // Each path would damage an entry written without escaping: quotes and a backslash, a line feed
  // followed by a table header, control characters with three quotes in a row, and letters outside
  // ASCII, which must survive unchanged.
  const std::string paths[] = {
      R"(/opt/a "b"\c/cvn)",
      "/tmp/x\"\n[evil]\nkey = \"1",
      "/tmp/\x01\x1f\x7f\t\r\b\f/\"\"\"/cvn",
      "/opt/\xC3\xA9t\xC3\xA9/cvn",
  };
  const Client& codex = client("codex");
  const Client& vscode = client("vscode");
  install(codex);
  install(vscode);
  for (const std::string& path : paths) {
    // Needed in each round: connect leaves a registered tool alone, so the path of the first round
    // would stay. Removing a missing file is no error.
    fs::remove(configOf(codex));
    fs::remove(configOf(vscode));
    connectNow(codex, path);
    connectNow(vscode, path);

    toml::table table = toml::parse(slurp(configOf(codex)));
    // With the second path, an unescaped line feed would let [evil] become a table of its own,
    // giving two top-level keys.
    EXPECT_EQ(table.size(), 1u) << "no other top-level key: " << path;
    const toml::table* entry = table["mcp_servers"]["cvn"].as_table();
    ASSERT_NE(entry, nullptr) << path;
    // Exactly command and args; a third key would have come out of the path.
    EXPECT_EQ(entry->size(), 2u) << path;
    EXPECT_EQ(table["mcp_servers"]["cvn"]["command"].value<std::string>(), path);

    json written = json::parse(slurp(configOf(vscode)));
    EXPECT_EQ(written["servers"]["cvn"], (json{{"command", path}, {"args", {"mcp"}}, {"type", "stdio"}}));
  }
  fs::remove(configOf(codex));
  connectNow(codex, paths[0]);
  // Shows the escaped form itself: each quote gets a backslash before it and the backslash is
  // doubled.
  EXPECT_THAT(slurp(configOf(codex)), HasSubstr(R"(command = "/opt/a \"b\"\\c/cvn")"));
}

TEST(MCPClientsSnippet, IsTheServersObjectWithoutType) {
  // The same layout as the file connect creates for Cursor, so the text can stand as a complete
  // configuration file.
  EXPECT_EQ(snippet("/home/me/.local/bin/cvn"),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"cvn\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/home/me/.local/bin/cvn\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(snippet("/opt/\xFF/cvn"), "") << "not UTF-8, so no JSON text";
}

}  // namespace
}  // namespace cvn::ai::MCPClients
