// The command-line installer on a real installation (made by the install_into_destdir test): the
// program reached through <prefix>/bin/corvane finds the cvn beside it, and Settings > Command
// Line > Install links ~/.local/bin/cvn to <prefix>/lib/corvane/cvn.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include "core/ai/command_line_installer.h"
#include "testing/temporary_folder.h"

namespace cvn::ai::CommandLineInstaller {
namespace {

namespace fs = std::filesystem;

TEST(InstalledCommandLineInstaller, LinksTheCvnBesideTheInstalledProgram) {
  const fs::path prefix = CVN_INSTALLED_PREFIX;
  const fs::path tool = prefix / "lib/corvane/cvn";
  cvn::testing::TemporaryFolder temporary;
  const fs::path home = temporary.path();
  Sources sources;
  sources.folders = {home, home / ".local/share", home / ".cache", home / ".config"};
  // /bin/true as the login shell: it prints no PATH, so the answer carries the PATH hint.
  sources.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/true"}};
  // What /proc/self/exe reads when the program was started as <prefix>/bin/corvane.
  sources.executable = fs::canonical(prefix / "bin/corvane");
  ASSERT_EQ(sources.executable, fs::canonical(prefix / "lib/corvane/corvane"));

  ASSERT_EQ(bundledTool(sources), fs::canonical(tool));
  EXPECT_FALSE(isInstalled(sources));

  EXPECT_EQ(install(sources, std::stop_token{}),
            "Installed " + (home / ".local/bin/cvn").string() +
                ". Add ~/.local/bin to your PATH to run cvn by name.");
  EXPECT_EQ(fs::read_symlink(home / ".local/bin/cvn"), fs::canonical(tool));
  EXPECT_TRUE(isInstalled(sources));
  EXPECT_EQ(toolCommand(sources), home / ".local/bin/cvn");
}

}  // namespace
}  // namespace cvn::ai::CommandLineInstaller
