/*
 * Drives the pane through its real widgets, found by object name, against a temporary home folder
 * and small shell scripts that play the tool, the login shell and claude. Each test arranges files
 * first, then makes the pane, clicks or calls an action, and compares the widgets with what is on
 * disk. Worker jobs report through the event loop, so tests wait for workFinished, or for the
 * count of background jobs to reach zero when the pane is gone. The last test goes through the
 * screen registry instead, to check how the pane gets its sources.
 */
#include "app/settings/command_line_pane.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/model/background.h"
#include "app/shell/register_screens.h"
#include "app/shell/screen_registry.h"
#include "app/testing/app_model_fixture.h"
#include "app/testing/qt_printers.h"
#include "app/testing/screenshot.h"
#include "app/testing/widget_lookup.h"
#include "core/ai/mcp_config.h"
#include "testing/failing_allocations.h"
#include "testing/temporary_folder.h"

namespace cvn::app {
namespace {

namespace fs = std::filesystem;
using testing::child;
using testing::shown;
using cvn::testing::writeShellScript;
using cvn::testing::writeTextFile;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const ai::MCPClients::Client& client(const std::string& id) {
  for (const auto& c : ai::MCPClients::all()) {
    if (c.id == id) return c;
  }
  // An unknown id ends the test with a message that names it, rather than passing on a wrong
  // client.
  throw std::logic_error("no client " + id);
}

// A temporary HOME, an application folder ".../lib/corvane" holding cvn, a login shell whose PATH
// lacks ~/.local/bin, and a claude that has no cvn entry and adds one.
class CommandLinePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = folder.path() / "home";
    appFolder = folder.path() / "Corvane" / "lib" / "corvane";
    fs::create_directories(home);
    tool = writeShellScript(appFolder / "cvn", "exit 0\n");
    // The shell prints a marker followed by its PATH, /usr/bin:/bin. As ~/.local/bin is not in it,
    // the message after an installation ends with the advice to add that folder.
    shell = writeShellScript(folder.path() / "bin" / "sh-login", "printf '\\n__CVN_PATH__/usr/bin:/bin'\n");
    // With "get" as its second argument the script exits 1, which reads as no entry yet; other
    // calls exit 0, so adding the entry succeeds.
    claude = writeShellScript(folder.path() / "bin" / "claude", "[ \"$2\" = get ] && exit 1\nexit 0\n");
  }
  ~CommandLinePaneTest() override {
    // A job can outlive its pane and still use these paths. This body runs before the members are
    // destroyed, so the temporary folder still exists while it waits.
    EXPECT_TRUE(QTest::qWaitFor([] { return backgroundWorkInFlight() == 0; }, 10'000));
  }

  CommandLineSettings::Sources sources() const {
    CommandLineSettings::Sources s;
    s.installer.folders = {home, home / ".local/share", home / ".cache", home / ".config"};
    s.installer.environment = {{"HOME", home.string()}, {"SHELL", shell.string()},
                               {"CVN_CLAUDE_PATH", claude.string()}};
    // No file of this name is created; what counts is its folder, where the pane finds cvn beside
    // it.
    s.installer.executable = appFolder / "corvane";
    s.installer.shellTimeout = 10s;
    s.installer.claudeTimeout = 10s;
    s.backupFolder = folder.path() / "backups";
    // A constant time, 24 * 365 * 56 hours or 20440 days after the clock's epoch, so that backups
    // do not depend on when the test runs.
    s.now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)); };
    return s;
  }
  std::unique_ptr<CommandLineSettings> makePane() {
    auto pane = std::make_unique<CommandLineSettings>(sources());
    pane->resize(620, 460);
    // Showing draws the pane a second time, after the drawing in the constructor.
    pane->show();
    return pane;
  }

  static bool enabled(const QWidget& pane, const QString& name) { return child(pane, name)->isEnabled(); }
  static QString text(const QWidget& pane, const QString& name) { return child<QLabel>(pane, name)->text(); }
  // The buttons that depend on the tool, whether each is enabled.
  static std::vector<bool> connects(const QWidget& pane) {
    // Cursor stands in for the rows made from the client list. A hidden button still reports
    // whether it is enabled, so this works whatever the row shows.
    return {enabled(pane, "connect-claude-code"), enabled(pane, "connect-cursor")};
  }
  static void clickAndWait(CommandLineSettings& pane, const QString& button) {
    // The spy is in place before the click, so the signal cannot slip past it. The assertion below
    // leaves only this helper when it fails; the calling test carries on.
    QSignalSpy finished(&pane, &CommandLineSettings::workFinished);
    child<QPushButton>(pane, button)->click();
    ASSERT_TRUE(finished.wait(10'000));
  }
  fs::path link() const { return home / ".local/bin/cvn"; }

  cvn::testing::TemporaryFolder folder;
  fs::path home, appFolder, tool, shell, claude;
};

TEST_F(CommandLinePaneTest, WithoutToolOrLinkNothingCanBeStarted) {
  fs::create_directories(home / ".cursor");
  // With neither the tool nor a link there is no tool command, which is the state the first half
  // checks.
  fs::remove(tool);
  auto pane = makePane();
  EXPECT_EQ(text(*pane, "toolSectionFooter"),
            "Every feature of the app is also a cvn command, for scripts and agents. Run cvn --help after installing.");
  EXPECT_EQ(text(*pane, "bundledTool"), "Missing from this build");
  EXPECT_EQ(text(*pane, "installsTo"), QString::fromStdString(link().string()));
  EXPECT_FALSE(enabled(*pane, "install"));
  EXPECT_EQ(connects(*pane), std::vector<bool>({false, false}));
  EXPECT_FALSE(shown(*pane, "otherToolSection"));
  EXPECT_FALSE(shown(*pane, "otherToolSectionFooter"));
  // Called directly because the button is disabled; this reaches the early return in
  // connectTool(), which must not write a file or move the counter.
  pane->connectTool(client("cursor"));
  EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json"));
  EXPECT_EQ(pane->refresh(), 0) << "does nothing at all";
  EXPECT_FALSE(pane->status() || pane->error());

  // A link into another copy of the application: no install, but the link is the tool command.
  fs::create_directories(link().parent_path());
  // Creating a symbolic link does not need its target to exist. The tool is still removed here, so
  // only the link can supply the command.
  fs::create_symlink("/opt/Other/lib/corvane/cvn", link());
  auto linked = makePane();
  EXPECT_FALSE(enabled(*linked, "install"));
  EXPECT_EQ(connects(*linked), std::vector<bool>({true, true}));
  EXPECT_TRUE(shown(*linked, "otherToolSection"));
  // The entry names the link itself, not the place it points to.
  EXPECT_EQ(text(*linked, "snippet").toStdString(), ai::MCPClients::snippet(link()));
}

TEST_F(CommandLinePaneTest, InstallingDisablesEveryActionUntilItEndsAndThenNamesTheLink) {
  fs::create_directories(home / ".cursor");
  auto pane = makePane();
  EXPECT_EQ(text(*pane, "bundledTool"), QString::fromStdString(tool.string()));
  // Before the installation there is no link, so the entry names the tool beside the program.
  EXPECT_EQ(text(*pane, "snippet").toStdString(), ai::MCPClients::snippet(tool));
  EXPECT_FALSE(shown(*pane, "working"));

  QSignalSpy finished(pane.get(), &CommandLineSettings::workFinished);
  child<QPushButton>(*pane, "install")->click();
  // The outcome comes back through the event loop, so the pane is still working here.
  EXPECT_TRUE(pane->working());
  EXPECT_FALSE(enabled(*pane, "install"));
  // The tool command exists all along here, so it is the running job alone that turns these
  // buttons off.
  EXPECT_EQ(connects(*pane), std::vector<bool>({false, false}));
  EXPECT_TRUE(shown(*pane, "working"));
  ASSERT_TRUE(finished.wait(10'000));

  EXPECT_FALSE(pane->working());
  EXPECT_TRUE(enabled(*pane, "install"));
  EXPECT_EQ(connects(*pane), std::vector<bool>({true, true}));
  EXPECT_EQ(fs::read_symlink(link()), tool);
  const QString installed = QString::fromStdString("Installed " + link().string() +
                                                   ". Add ~/.local/bin to your PATH to run cvn by name.");
  EXPECT_EQ(pane->status(), installed);
  EXPECT_TRUE(shown(*pane, "status"));
  EXPECT_EQ(text(*pane, "status"), installed);
  EXPECT_FALSE(shown(*pane, "error"));
  // The drawing at the end of the job asks for the tool command again and now gets the link,
  // without the pane being made anew.
  EXPECT_EQ(text(*pane, "snippet").toStdString(), ai::MCPClients::snippet(link())) << "the link from now on";
}

TEST_F(CommandLinePaneTest, EachOutcomeReplacesTheOtherLine) {
  fs::create_directories(link().parent_path());
  // A link to somewhere else is already in the way, and the installer refuses to replace it.
  fs::create_symlink("/usr/local/bin/cvn", link());
  auto pane = makePane();
  // The wait also ends on a refusal, because workFinished is emitted after failures as well.
  clickAndWait(*pane, "install");
  const QString refusal = QString::fromStdString(link().string() + " already links to /usr/local/bin/cvn; remove it first");
  EXPECT_EQ(pane->error(), refusal);
  EXPECT_TRUE(shown(*pane, "error"));
  EXPECT_FALSE(shown(*pane, "status"));
  EXPECT_TRUE(enabled(*pane, "install")) << "enabled again after a failure";

  // The green line that follows must also clear the refusal left from the step before.
  fs::remove(link());
  clickAndWait(*pane, "connect-claude-code");
  EXPECT_EQ(pane->status(), "Added. Start a new Claude Code session to use the cvn tools.");
  EXPECT_EQ(pane->error(), std::nullopt);
  EXPECT_TRUE(shown(*pane, "status"));
  EXPECT_FALSE(shown(*pane, "error"));

  // Deleting the script makes the second registration fail, so the change from green to red is
  // covered too.
  fs::remove(claude);
  clickAndWait(*pane, "connect-claude-code");
  EXPECT_EQ(pane->error(), "Claude Code is not installed");
  EXPECT_EQ(pane->status(), std::nullopt);
  EXPECT_FALSE(shown(*pane, "status"));
}

TEST_F(CommandLinePaneTest, AIToolRowsFollowTheirFilesAndConnectTurnsARowConnectedAtOnce) {
  // A folder without a configuration file is enough for the tool to count as installed, so its row
  // offers Connect.
  fs::create_directories(home / ".cursor");
  // The // comment makes this file something other than plain JSON, which leads to "Add by hand".
  writeTextFile(home / ".gemini/settings.json", "{ // mine\n}\n");
  fs::create_directories(home / ".codeium/windsurf");
  // An entry named cvn counts as connected even though its command is just "x".
  writeTextFile(home / ".codeium/windsurf/mcp_config.json", R"({"mcpServers": {"cvn": {"command": "x"}}})");
  auto pane = makePane();
  struct Row {
    const char* id;
    const char* shownControl;
  };
  const QStringList controls = {"notInstalled", "connect", "connected", "addByHand"};
  for (const Row& row : std::vector<Row>{{"claude-desktop", "notInstalled"},
                                         {"codex", "notInstalled"},
                                         {"cursor", "connect"},
                                         {"vscode", "notInstalled"},
                                         {"windsurf", "connected"},
                                         {"gemini", "addByHand"}}) {
    // Six rows with four controls each give 24 checks, so a second control showing in a row is
    // caught as well as a missing one.
    for (const QString& control : controls) {
      EXPECT_EQ(shown(*pane, control + "-" + row.id), control == row.shownControl) << row.id << " " << control.toStdString();
    }
  }
  const QString help = child(*pane, "addByHand-gemini")->toolTip();
  EXPECT_THAT(help.toStdString(), HasSubstr((home / ".gemini/settings.json").string()));
  EXPECT_THAT(help.toStdString(), HasSubstr("is not plain JSON (comments or a syntax error); add the entry by hand"));

  // Connecting does its work inside the click, so the results can be checked without waiting.
  child<QPushButton>(*pane, "connect-cursor")->click();
  EXPECT_EQ(pane->status(), "Connected Cursor. Restart it to load the cvn tools.");
  EXPECT_EQ(pane->refresh(), 1);
  EXPECT_TRUE(shown(*pane, "connected-cursor"));
  EXPECT_FALSE(shown(*pane, "connect-cursor"));
  // Reads the file itself, so the row's state is not the only evidence that the entry was written.
  EXPECT_EQ(ai::MCPClients::status(client("cursor"), home), ai::MCPClients::Status::connected());

  // A failure (the file changed to something unreadable since the pane looked) shows red, and the
  // row shows the new state.
  writeTextFile(home / ".config/Code/User/mcp.json", "[1,]");
  pane->connectTool(client("vscode"));
  EXPECT_THAT(pane->error()->toStdString(), HasSubstr("is not plain JSON"));
  EXPECT_EQ(pane->status(), std::nullopt);
  EXPECT_TRUE(shown(*pane, "addByHand-vscode"));
  // The failed attempt counts as well: one for Cursor, one for this.
  EXPECT_EQ(pane->refresh(), 2);
  testing::saveScreenshot(*pane, "settings-command-line");
}

// Running out of memory while an AI tool's file is read for the rows ends that reading, not the
// program: that row offers Connect, the other rows show their state, the red line says why, and the
// next drawing that reads the file shows it as it is, without the line.
TEST_F(CommandLinePaneTest, RunningOutOfMemoryWhileReadingAToolsFileShowsTheLine) {
  // Cursor's file is large enough that reading it needs a large block.
  fs::create_directories(home / ".cursor");
  // The padding is 1 << 20, or 1048576, spaces, well above the 200 * 1024 = 204800 bytes used as
  // the limit below. Spaces after the value are still valid JSON, so a later reading finds the
  // entry.
  writeTextFile(home / ".cursor/mcp.json", R"({"mcpServers": {"cvn": {"command": "x"}}})" + std::string(1 << 20, ' '));
  fs::create_directories(home / ".codeium/windsurf");
  writeTextFile(home / ".codeium/windsurf/mcp_config.json", R"({"mcpServers": {"cvn": {"command": "x"}}})");
  const auto row = [](const QWidget& pane, const QString& id) {
    QStringList controls;
    for (const char* control : {"notInstalled", "connect", "connected", "addByHand"}) {
      if (shown(pane, QString(control) + "-" + id)) controls << control;
    }
    return controls.join(' ');
  };

  std::unique_ptr<CommandLineSettings> pane;
  {
    cvn::testing::NextLargeAllocationFails memoryShort(200 * 1024);
    // The pane is made but not shown here, so the shortage meets only the drawing in the
    // constructor.
    pane = std::make_unique<CommandLineSettings>(sources());
    // Confirms that an allocation really failed; otherwise the checks below would say nothing
    // about the shortage.
    EXPECT_TRUE(memoryShort.struck());
  }
  // The file does hold an entry, but its reading failed, so the row keeps the default of not
  // connected.
  EXPECT_EQ(row(*pane, "cursor"), "connect");
  // This file is small and its row is right, which shows that one failed reading does not end the
  // loop over the clients.
  EXPECT_EQ(row(*pane, "windsurf"), "connected");
  EXPECT_EQ(row(*pane, "vscode"), "notInstalled");
  EXPECT_EQ(pane->error(), "The program ran out of memory");
  EXPECT_TRUE(shown(*pane, "error"));

  // showEvent() draws again; all files can be read this time, so the error that came from reading
  // goes away by itself.
  pane->show();
  EXPECT_EQ(row(*pane, "cursor"), "connected");
  EXPECT_EQ(pane->error(), std::nullopt);
  EXPECT_FALSE(shown(*pane, "error"));
}

TEST_F(CommandLinePaneTest, CopyPutsTheEntryShownOnTheClipboard) {
  auto pane = makePane();
  // Known old content ensures that the comparison cannot pass on something left from before.
  QGuiApplication::clipboard()->setText("old");
  child<QPushButton>(*pane, "copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text(*pane, "snippet"));
  // No link is installed in this test, so the command in the entry is the bundled tool's path.
  EXPECT_THAT(QGuiApplication::clipboard()->text().toStdString(), HasSubstr("\"command\": \"" + tool.string() + "\""));
}

TEST_F(CommandLinePaneTest, AnInstallationOutlivesItsPane) {
  auto pane = makePane();
  child<QPushButton>(*pane, "install")->click();
  // Destroyed right after the click, before the event loop can deliver the outcome. The job keeps
  // its own copy of the sources and still makes the link.
  pane.reset();
  // The pane is gone and can send no workFinished, so the test watches the count of background
  // jobs.
  ASSERT_TRUE(QTest::qWaitFor([] { return backgroundWorkInFlight() == 0; }, 10'000));
  EXPECT_EQ(fs::read_symlink(link()), tool);
}

TEST(CommandLinePaneRegistration, TheSettingsTabLooksInTheModelsHomeFolder) {
  testing::ModelFixture fixture;
  auto model = fixture.makeModel();
  ScreenRegistry registry;
  registerScreens(registry);
  // Made by the registry as the settings window's tab, so the sources come from the model and not
  // from the fixture above.
  std::unique_ptr<QWidget> pane(registry.makeSettingsPane(SettingsPane::commandLine, *model, nullptr));
  auto* settings = qobject_cast<CommandLineSettings*>(pane.get());
  ASSERT_NE(settings, nullptr);
  // The path must start at the model's home folder, which shows that its folders replaced the ones
  // found for the running program.
  EXPECT_EQ(settings->findChild<QLabel*>("installsTo")->text().toStdString(),
            (model->folders().home / ".local/bin/cvn").string());
  // This test program does not lie in an application folder.
  EXPECT_EQ(settings->findChild<QLabel*>("bundledTool")->text(), "Missing from this build");
}

}  // namespace
}  // namespace cvn::app
