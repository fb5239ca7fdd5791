/*
 * Exercises the installer on a temporary home and application folder, with shell scripts in the
 * place of the login shell and of claude. The fixture's sources() describes a setup in which
 * everything works, and a test changes a copy of it, a control file or the folder tree to bring
 * about one situation. Results are then checked in three places: the message or error, the link on
 * disk, and the logs that the scripts leave in the control folder. The tests of the PATH
 * comparison need none of this and call the internal functions directly.
 */
#include "core/ai/command_line_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ai/ai_error.h"
#include "core/ai/command_line_installer_internal.h"
#include "testing/caught_asc_error.h"
#include "testing/temporary_folder.h"

namespace cvn::ai::CommandLineInstaller {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using api::ASCError;
using cvn::testing::caughtASCError;
using cvn::testing::writeShellScript;
using cvn::testing::writeTextFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Written out again here instead of shared with the installer, so that a change to the user's
// message makes a test fail.
const std::string kHint = " Add ~/.local/bin to your PATH to run cvn by name.";

// A file that does not exist reads as empty, which is how a claude that was never started shows up
// as an empty list of runs.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


// The line break at the end does not add an empty line: "a\nb\n" gives two entries.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A temporary HOME, an installed application folder ".../Corvane App/lib/corvane" holding cvn,
// and #!/bin/sh fakes for the login shell and for claude, steered by files in `control`.
//
// The shell fake records its arguments and session, prints control/noise (start-up files' output),
// sleeps control/sleep seconds when that file exists, then runs the command it was given with
// PATH set to control/path, and exits 3 (its status must not matter).
//
// The claude fake appends its arguments (one line, joined by "|") to control/claude-log, sleeps
// control/claude-sleep seconds when that file exists, then answers "mcp get" with the status in
// control/get-status and "mcp add" with control/add-out, control/add-err and control/add-status.
class CommandLineInstallerTest : public ::testing::Test {
 protected:
  // The application folder has a space in its name, so a path that got split into words on its way
  // to a child process would be noticed.
  void SetUp() override {
    root = temporary.path();
    home = root / "home";
    control = root / "control";
    appFolder = root / "Corvane App" / "lib" / "corvane";
    fs::create_directories(home);
    fs::create_directories(control);
    tool = writeShellScript(appFolder / "cvn", "exit 0\n");
    // An empty file is enough, as the program is never started; only its path is used.
    writeTextFile(appFolder / "corvane", "");
    // Both scripts get the control folder's path in their text, since the variables they are
    // started with are part of what is tested.
    const std::string c = "C='" + control.string() + "'\n";
    // The script receives four arguments, so $4 is the command to run. The fields of
    // /proc/PID/stat are appended after them from $5 on, which puts the sixth field, the session
    // id, at ${10}. That count relies on the process name, the second field, having no space, so
    // the script's file name must not get one.
    shell = writeShellScript(root / "bin" / "loginsh",
                   c + "printf '%s\\n' \"$@\" > \"$C/shell-args\"\n"
                       "set -- \"$@\" $(cat /proc/$$/stat)\n"
                       "echo \"$$ ${10}\" > \"$C/shell-session\"\n"
                       "[ -f \"$C/noise\" ] && cat \"$C/noise\"\n"
                       "[ -f \"$C/sleep\" ] && sleep \"$(cat \"$C/sleep\")\"\n"
                       "PATH=\"$(cat \"$C/path\")\" /bin/sh -c \"$4\"\n"
                       "exit 3\n");
    // The changed IFS is confined to a subshell and makes "$*" join the arguments with "|". The
    // log line is written before the sleep, so a run that is killed at its time-out is still
    // recorded.
    claude = writeShellScript(root / "bin" / "claude",
                    c + "(IFS='|'; echo \"$*\") >> \"$C/claude-log\"\n"
                        "[ -f \"$C/claude-sleep\" ] && sleep \"$(cat \"$C/claude-sleep\")\"\n"
                        "if [ \"$2\" = get ]; then exit \"$(cat \"$C/get-status\")\"; fi\n"
                        "cat \"$C/add-out\"; cat \"$C/add-err\" >&2\n"
                        "exit \"$(cat \"$C/add-status\")\"\n");
    // By default the link folder is not on the PATH, claude knows no cvn entry, and adding one
    // succeeds.
    loginPath("/usr/bin:/bin");
    writeTextFile(control / "get-status", "1");
    writeTextFile(control / "add-status", "0");
    writeTextFile(control / "add-out", "");
    writeTextFile(control / "add-err", "");
  }

  Sources sources() const {
    Sources s;
    // Filled by position, so the order has to follow the members of Folders.
    s.folders = {home, home / ".local/share", home / ".cache", home / ".config"};
    // The explicit claude path keeps the search away from any claude on the machine that runs the
    // tests.
    s.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"SHELL", shell.string()},
                     {"CVN_CLAUDE_PATH", claude.string()}};
    s.executable = appFolder / "corvane";
    // Does not exist on purpose: a test that wrongly skips SHELL ends up here and fails, instead
    // of starting the real shell of the account.
    s.accountShell = "/nonexistent/account-shell";
    s.shellTimeout = 10s;
    s.claudeTimeout = 10s;
    return s;
  }

  // Sets the PATH that the fake login shell will report, not the one that any child is started
  // with.
  void loginPath(const std::string& path) { writeTextFile(control / "path", path); }
  fs::path link() const { return home / ".local/bin/cvn"; }
  // One entry for each start of the fake, oldest first. The log grows through a whole test, so a
  // later check also sees the earlier runs.
  std::vector<std::string> claudeRuns() const { return lines(slurp(control / "claude-log")); }

  cvn::testing::TemporaryFolder temporary;
  fs::path root, home, control, appFolder, tool, shell, claude;
};

// ---- Where the tool is ----

TEST_F(CommandLineInstallerTest, BundledToolIsAnExecutableCvnBesideTheProgramInALibCorvaneFolder) {
  EXPECT_EQ(bundledTool(sources()), tool);

  Sources elsewhere = sources();
  writeTextFile(root / "build/bin/corvane", "");
  writeShellScript(root / "build/bin/cvn", "exit 0\n");
  // An executable cvn does lie beside this program, so only the name of the folder can be the
  // reason for the refusal.
  elsewhere.executable = root / "build/bin/corvane";
  EXPECT_EQ(bundledTool(elsewhere), std::nullopt) << "not an application folder";

  fs::permissions(tool, fs::perms(0644));
  EXPECT_EQ(bundledTool(sources()), std::nullopt) << "not executable";
  fs::remove(tool);
  // A folder normally carries executable bits as well, so this case needs the check for a regular
  // file.
  fs::create_directory(tool);
  EXPECT_EQ(bundledTool(sources()), std::nullopt) << "a folder";
}

TEST_F(CommandLineInstallerTest, IsInstalledReadsTheStoredTargetWithoutFollowingIt) {
  // One thing that may lie at the link path, and whether it counts as an installed link.
  struct Case {
    const char* what;
    std::function<void()> make;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"this copy", [&] { fs::create_symlink(tool, link()); }, true},
      {"another copy, gone", [&] { fs::create_symlink("/opt/Old Copy/lib/corvane/cvn", link()); }, true},
      {"relative", [&] { fs::create_symlink("../../opt/corvane/lib/corvane/cvn", link()); }, true},
      {"foreign", [&] { fs::create_symlink("/usr/local/bin/cvn", link()); }, false},
      {"similar name", [&] { fs::create_symlink("/opt/x/lib/corvane/cvnx", link()); }, false},
      {"a file", [&] { writeTextFile(link(), "#!/bin/sh\n"); }, false},
      {"a link to ours through a link", [&] {
         // Following both links would end at our tool, but the stored target is home/ours, which
         // lacks the suffix.
         fs::create_symlink(tool, home / "ours");
         fs::create_symlink(home / "ours", link());
       }, false},
  };
  for (const Case& c : cases) {
    // Empties the home between cases, since a link left from the previous one would make
    // create_symlink fail.
    fs::remove_all(home);
    fs::create_directories(home / ".local/bin");
    c.make();
    EXPECT_EQ(isInstalled(sources()), c.installed) << c.what;
    // The bundled tool is present in every case, so whatever does not count as installed falls
    // back to it.
    EXPECT_EQ(toolCommand(sources()), c.installed ? link() : tool) << c.what;
  }
}

// ---- install ----

TEST_F(CommandLineInstallerTest, InstallCreatesTheFoldersAndAnAbsoluteLinkAndHintsWhenNotOnPath) {
  ASSERT_FALSE(fs::exists(home / ".local"));
  // The hint appears because the default login PATH has no entry for the link folder.
  EXPECT_EQ(install(sources(), {}), "Installed " + link().string() + "." + kHint);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link())));
  EXPECT_EQ(fs::read_symlink(link()), tool);
  EXPECT_TRUE(isInstalled(sources()));

  // Again, with the folder on the login shell's PATH (written with "~" and a trailing "/"): the
  // link is renewed and there is no hint.
  loginPath("/usr/bin::~/.local/bin/");
  // The entry "~/.local/bin/" standardises to the link folder, and the empty entry before it is
  // passed over.
  EXPECT_EQ(install(sources(), {}), "Installed " + link().string() + ".");
  EXPECT_EQ(fs::read_symlink(link()), tool);
}

TEST_F(CommandLineInstallerTest, InstallReplacesOnlyOurOwnLinksAndRefusesAnythingElse) {
  // What lies in the way, and the exact refusal expected for it.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string refusal;  // empty: installs
  };
  const std::string path = link().string();
  const std::vector<Case> cases = {
      {"another copy, gone", [&] { fs::create_symlink("/opt/Other Copy/lib/corvane/cvn", link()); }, ""},
      {"relative", [&] { fs::create_symlink("../../Apps/lib/corvane/cvn", link()); }, ""},
      {"foreign link", [&] { fs::create_symlink("/usr/local/bin/cvn", link()); },
       path + " already links to /usr/local/bin/cvn; remove it first"},
      {"dangling foreign link", [&] { fs::create_symlink("gone/cvn", link()); },
       path + " already links to gone/cvn; remove it first"},
      {"file", [&] { writeTextFile(link(), "mine\n"); },
       path + " already exists and is not a link to this app; remove it first"},
      {"folder", [&] { fs::create_directories(link() / "inside"); },
       path + " already exists and is not a link to this app; remove it first"},
  };
  for (const Case& c : cases) {
    fs::remove_all(home);
    fs::create_directories(home / ".local/bin");
    c.make();
    // Taken before the call, to show afterwards that a refusal left the place alone.
    const auto before = fs::symlink_status(link()).type();
    // The type is asked first because read_symlink throws on anything that is not a link.
    const std::string storedBefore = fs::is_symlink(fs::symlink_status(link())) ? fs::read_symlink(link()).string() : "";
    if (c.refusal.empty()) {
      // No case puts the folder on the login PATH, so each successful install carries the hint.
      EXPECT_EQ(install(sources(), {}), "Installed " + path + "." + kHint) << c.what;
      EXPECT_EQ(fs::read_symlink(link()), tool) << c.what;
      continue;
    }
    ASCError error = caughtASCError([&] { install(sources(), {}); });
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput) << c.what;
    EXPECT_EQ(std::string(error.what()), c.refusal) << c.what;
    EXPECT_EQ(fs::symlink_status(link()).type(), before) << c.what << ": left as it was";
    if (!storedBefore.empty()) {
      EXPECT_EQ(fs::read_symlink(link()).string(), storedBefore) << c.what;
    }
  }
  // Relies on the folder case being the last in the list: the home is wiped at the start of a
  // case, not at its end, so a case added after it would remove this folder.
  EXPECT_TRUE(fs::exists(link() / "inside")) << "the folder case leaves the folder as it was";
}

TEST_F(CommandLineInstallerTest, InstallWithoutABundledToolChangesNothing) {
  fs::remove(tool);
  ASCError error = caughtASCError([&] { install(sources(), {}); });
  EXPECT_EQ(error.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(std::string(error.what()), "This build has no bundled cvn");
  // Not even the parent folder appears, as the tool is looked up before any folder is created.
  EXPECT_FALSE(fs::exists(home / ".local"));
}

TEST_F(CommandLineInstallerTest, LinkFolderThatCannotBeMadeIsTheFileSystemsError) {
  // A regular file stands where create_directories needs a folder, and its exception reaches the
  // caller as it is.
  writeTextFile(home / ".local/bin", "a file where the folder goes");
  EXPECT_THROW(install(sources(), {}), fs::filesystem_error);
}

// ---- the login shell ----

TEST_F(CommandLineInstallerTest, LoginShellIsStartedAsLoginAndInteractiveInASessionOfItsOwn) {
  loginPath("/usr/bin:" + (home / ".local/bin").string());
  // The noise contains a marker of its own with a wrong path. The real output follows it, so
  // taking the first marker would give the wrong PATH.
  writeTextFile(control / "noise", "Welcome!\n__CVN_PATH__/not/this\n");
  EXPECT_TRUE(loginShellPath(home / ".local/bin", sources(), {})) << "noise before the last marker is ignored";
  // The fake writes one argument to a line. The command has a backslash and an n here, not a line
  // break, so it stays on a single line.
  EXPECT_THAT(lines(slurp(control / "shell-args")),
              ElementsAre("-l", "-i", "-c", R"(printf '\n__CVN_PATH__%s' "$PATH")"));
  auto session = lines(slurp(control / "shell-session"));
  ASSERT_EQ(session.size(), 1u);
  std::istringstream ids(session[0]);
  std::string pid, sid;
  ids >> pid >> sid;
  // A process whose id equals its session id leads that session, which shows that the shell was
  // started in a new one.
  EXPECT_EQ(pid, sid) << "detached from any terminal";

  // The same PATH with another folder, to show that the answer above came from the comparison.
  EXPECT_FALSE(loginShellPath(home / "elsewhere", sources(), {}));
}

TEST_F(CommandLineInstallerTest, WhichShellIsStartedAndWhatFailureReadsAs) {
  loginPath((home / ".local/bin").string());
  Sources noShell = sources();
  // Removed and not emptied: the two are treated differently, as the case with an empty SHELL
  // shows.
  noShell.environment.erase("SHELL");
  // With SHELL gone the choice falls on the nonexistent shell from sources(), and the failed start
  // reads as false.
  EXPECT_FALSE(loginShellPath(home / ".local/bin", noShell, {})) << "the account's shell is missing";
  noShell.accountShell = shell.string();
  EXPECT_TRUE(loginShellPath(home / ".local/bin", noShell, {})) << "SHELL unset: the account's shell";

  Sources empty = sources();
  empty.environment["SHELL"] = "";
  empty.accountShell = shell.string();
  // A working account shell is on offer, but an empty SHELL is not taken as unset, so the start
  // fails.
  EXPECT_FALSE(loginShellPath(home / ".local/bin", empty, {})) << "an empty SHELL is still taken";

  Sources hanging = sources();
  // Far shorter than the 30 seconds that the fake is told to sleep, so the run ends by its
  // time-out.
  hanging.shellTimeout = 300ms;
  writeTextFile(control / "sleep", "30");
  EXPECT_FALSE(loginShellPath(home / ".local/bin", hanging, {}));
  // The installation itself succeeds, with the hint.
  EXPECT_EQ(install(hanging, {}), "Installed " + link().string() + "." + kHint);
  // The link is made before the shell is asked, so a shell that hangs cannot prevent it.
  EXPECT_EQ(fs::read_symlink(link()), tool);
}

TEST(LoginShellOutputTest, EntriesAreStandardisedAndComparedUnderCanonicalEquivalence) {
  // The accented letter is a single code point here; one of the cases spells it as e followed by a
  // combining accent.
  const fs::path home = "/home/jos\u00e9";
  const fs::path folder = home / ".local/bin";
  struct Case {
    std::string output;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"Hello\n__CVN_PATH__/usr/bin::/home/jos\u00e9/.local/bin/", true},
      {"\n__CVN_PATH__~/.local/bin", true},
      {"\n__CVN_PATH__/usr/bin:~", false},
      {"\n__CVN_PATH__/home/jose\u0301/.local/bin", true},  // decomposed accent
      {"\n__CVN_PATH__/home/jos\u00e9/./x/../.local//bin", true},
      {"__CVN_PATH__/home/jos\u00e9/.local/bin\n__CVN_PATH__/usr/bin", false},  // only the last marker
      {"/usr/bin:/home/jos\u00e9/.local/bin", true},                           // no marker: all of it
      {"\n__CVN_PATH__/home/jos\u00e9/.local/bin\n", false},  // a line break is part of the entry
      {"\n__CVN_PATH__/home/Jos\u00e9/.local/bin", false},    // case counts
      {"\n__CVN_PATH__.local/bin", false},
      {"\n__CVN_PATH__", false},
      {"\n__CVN_PATH__\xff/home/jos\u00e9/.local/bin:/home/jos\u00e9/.local/bin", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::pathOutputHolds(c.output, folder, home), c.holds) << c.output;
  }
  EXPECT_EQ(internal::standardizedPath("/", home), "/");
  // Going up more levels than there are stops at the root, and the final "/" is kept.
  EXPECT_EQ(internal::standardizedPath("/a/b/../../..", home), "/");
  // Here the folder is the untidy side: "/x/y/../bin/" becomes "/x/bin" before the comparison.
  EXPECT_TRUE(internal::pathOutputHolds("\n__CVN_PATH__/x/bin", "/x/y/../bin/", home)) << "the folder is standardised";
}

// ---- Claude Code ----

TEST_F(CommandLineInstallerTest, RegistersTheLinkWhenInstalledElseTheBundledTool) {
  EXPECT_EQ(registerWithClaudeCode(sources(), {}), "Added. Start a new Claude Code session to use the cvn tools.");
  fs::create_directories(home / ".local/bin");
  // This link points into a copy that is not there, but its ending marks it as ours, so the second
  // registration names the link and not the bundled tool.
  fs::create_symlink("/opt/Other Copy/lib/corvane/cvn", link());
  EXPECT_EQ(registerWithClaudeCode(sources(), {}), "Added. Start a new Claude Code session to use the cvn tools.");
  // Two runs for each registration, the query first. The two add lines differ only in the command
  // after "--".
  EXPECT_THAT(claudeRuns(), ElementsAre("mcp|get|cvn", "mcp|add|--scope|user|cvn|--|" + tool.string() + "|mcp",
                                        "mcp|get|cvn", "mcp|add|--scope|user|cvn|--|" + link().string() + "|mcp"));
}

TEST_F(CommandLineInstallerTest, AnExistingEntryIsLeftAlone) {
  writeTextFile(control / "get-status", "0");
  EXPECT_EQ(registerWithClaudeCode(sources(), {}), "Claude Code already has an MCP server named cvn.");
  // One run only: the query's status 0 ends the registration before any add.
  EXPECT_THAT(claudeRuns(), ElementsAre("mcp|get|cvn"));
}

TEST_F(CommandLineInstallerTest, AFailedAddSaysWhatClaudeSaid) {
  struct Case {
    std::string out, err, message;
  };
  // Error output wins over standard output when there is some. In the third case the message keeps
  // the space after its colon, because only claude's text is trimmed and not the whole message.
  // The last case has a stray byte, which turns into U+FFFD.
  const std::vector<Case> cases = {
      {"Server cvn could not be added\n", "", "claude mcp add failed: Server cvn could not be added"},
      {"ignored\n", "  \tbad scope\n\n", "claude mcp add failed: bad scope"},
      {"", "", "claude mcp add failed: "},
      {"\xff\n", "", "claude mcp add failed: \xef\xbf\xbd"},
  };
  // Needs setting once, as the loop rewrites only the two output files.
  writeTextFile(control / "add-status", "1");
  for (const Case& c : cases) {
    writeTextFile(control / "add-out", c.out);
    writeTextFile(control / "add-err", c.err);
    ASCError error = caughtASCError([&] { registerWithClaudeCode(sources(), {}); });
    EXPECT_EQ(error.kind(), ASCError::Kind::invalidInput);
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}

TEST_F(CommandLineInstallerTest, RegistrationRefusalsAndRunFailures) {
  Sources noClaude = sources();
  // An explicit path decides alone, so a missing file there means no claude, wherever else one
  // might be.
  noClaude.environment["CVN_CLAUDE_PATH"] = (root / "missing/claude").string();
  ASCError missing = caughtASCError([&] { registerWithClaudeCode(noClaude, {}); });
  EXPECT_EQ(missing.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(std::string(missing.what()), "Claude Code is not installed");

  // There is no link in this home either, so neither of the two possible commands is left.
  fs::remove(tool);
  ASCError noTool = caughtASCError([&] { registerWithClaudeCode(sources(), {}); });
  EXPECT_EQ(noTool.kind(), ASCError::Kind::notFound);
  EXPECT_EQ(std::string(noTool.what()), "This build has no bundled cvn");
  // Covers both refusals so far: claude and the command are settled before the first run.
  EXPECT_THAT(claudeRuns(), IsEmpty());
  // Puts the tool back, or the cases below would stop at the same refusal.
  writeShellScript(tool, "exit 0\n");

  Sources slow = sources();
  // Much shorter than the fake's sleep, so the query itself runs out of time.
  slow.claudeTimeout = 300ms;
  writeTextFile(control / "claude-sleep", "30");
  try {
    registerWithClaudeCode(slow, {});
    ADD_FAILURE() << "expected a time-out";
  } catch (const AIError& error) {
    EXPECT_EQ(error.kind(), AIError::Kind::timedOut);
  }
  // The fake logs before it sleeps, so the query shows up although it was killed, and no add
  // follows it.
  EXPECT_THAT(claudeRuns(), ElementsAre("mcp|get|cvn")) << "a failed query run stops the registration";
  fs::remove(control / "claude-sleep");

  Sources broken = sources();
  broken.environment["CVN_CLAUDE_PATH"] = writeShellScript(root / "bin/broken", "").string();
  // Replaces the text of a file that is already executable, so the search accepts it and only
  // starting it fails.
  writeTextFile(root / "bin/broken", "#!/nonexistent/interpreter\n");
  try {
    registerWithClaudeCode(broken, {});
    ADD_FAILURE() << "expected unavailable";
  } catch (const AIError& error) {
    EXPECT_EQ(error.kind(), AIError::Kind::unavailable);
    // The script itself exists. The system's message is about the interpreter named in its first
    // line, which does not.
    EXPECT_EQ(std::string(error.what()),
              "AI backend unavailable: could not start " + (root / "bin/broken").string() + ": No such file or directory");
  }
}

}  // namespace
}  // namespace cvn::ai::CommandLineInstaller
