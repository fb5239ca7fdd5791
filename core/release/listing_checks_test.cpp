// The dash check and the iPad orientation check: the texts' patterns as tables, and the project
// walk over real folders (exclusions, hidden items, a pipe named Info.plist, a linked folder).

#include "core/release/listing_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::release {
namespace {

using ::testing::ElementsAre;
using Hit = PreflightReport::DashHit;

// The problem text when no orientation is declared: all four names in table order, without their
// common prefix.
constexpr const char* kAll = "iPad orientations missing Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight "
                             "without UIRequiresFullScreen; upload fails with error 90474";

// The subtitle holds a hyphen, a figure dash, a horizontal bar and a minus sign, and none of them
// counts. The keywords hold three dashes but give one hit, and the absent name is skipped.
TEST(DashFieldsTest, OnlyEmAndEnDashesCountOncePerField) {
  EXPECT_THAT(Preflight::dashFields("de-DE", {{"name", std::nullopt},
                                              {"subtitle", "a - b \u2012 \u2015 \u2212"},
                                              {"keywords", "x\u2013y\u2014z\u2014"},
                                              {"description", "Plain"},
                                              {"whats_new", "Now \u2014 faster"}}),
              ElementsAre(Hit{"de-DE", "keywords"}, Hit{"de-DE", "whats_new"}));
}

// Each entry of a case's texts stands for one file. Cases that put the family in one text and the
// full-screen setting in another show that the two are found across files.
TEST(OrientationCheckTest, PatternsOfSettingsSpecificationsAndPropertyLists) {
  const std::string family = "TARGETED_DEVICE_FAMILY = \"1,2\";";
  // The expected problem is absent whenever iPad is not supported, even for cases that declare
  // only some orientations.
  const struct {
    const char* name;
    std::vector<std::string> texts;
    bool supportsIPad;
    bool requiresFullScreen;
    std::vector<std::string> declared;
    std::optional<std::string> problem;
  } cases[] = {
      {"iPad, nothing declared", {family}, true, false, {}, kAll},
      {"unquoted family", {"TARGETED_DEVICE_FAMILY: 1, 2"}, true, false, {}, kAll},
      {"iPhone only", {"TARGETED_DEVICE_FAMILY = 1;"}, false, false, {}, std::nullopt},
      {"full-screen setting", {family, "INFOPLIST_KEY_UIRequiresFullScreen = YES;"}, true, true, {}, std::nullopt},
      {"full-screen spec, any case", {family + "\nuirequiresfullscreen: TRUE"}, true, true, {}, std::nullopt},
      {"full-screen plist", {family, "<key>UIRequiresFullScreen</key>\n\t<true/>"}, true, true, {}, std::nullopt},
      {"setting line, upside down names both portraits",
       {family + "\nINFOPLIST_KEY_UISupportedInterfaceOrientations_iPad = UIInterfaceOrientationPortraitUpsideDown;"},
       true,
       false,
       {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown"},
       "iPad orientations missing LandscapeLeft, LandscapeRight without UIRequiresFullScreen; upload fails with "
       "error 90474"},
      {"project.yml list ends at the first non-item, a commented item declares nothing",
       {family + "\n  UISupportedInterfaceOrientations~ipad:\n    - UIInterfaceOrientationLandscapeLeft\n"
                 "    - UIInterfaceOrientationPortrait\n    - UIInterfaceOrientationLandscapeRight # later\n"
                 "  other: 1\n    - UIInterfaceOrientationPortraitUpsideDown\n"},
       true,
       false,
       {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"},
       "iPad orientations missing PortraitUpsideDown, LandscapeRight without UIRequiresFullScreen; upload fails "
       "with error 90474"},
      {"a carriage return and a line feed make an empty line, which ends the list",
       {"UISupportedInterfaceOrientations~ipad:\r\n- UIInterfaceOrientationPortrait\r\n"}, false, false, {},
       std::nullopt},
      {"project.yml list in table order",
       {"  UISupportedInterfaceOrientations~ipad:\n    - UIInterfaceOrientationLandscapeLeft\n"
        "    - UIInterfaceOrientationPortrait\n"},
       false,
       false,
       {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"},
       std::nullopt},
      {"first plist array only",
       {family, "<key>UISupportedInterfaceOrientations~ipad</key>\n<array>\n"
                "<string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationPortraitUpsideDown</string>"
                "<string>UIInterfaceOrientationLandscapeLeft</string><string>UIInterfaceOrientationLandscapeRight</string>"
                "</array><key>UISupportedInterfaceOrientations~ipad</key><array></array>"},
       true,
       false,
       {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
        "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"},
       std::nullopt},
      {"nothing read", {}, false, false, {}, std::nullopt},
  };
  // The texts are evaluated directly, so no folder is read here.
  for (const auto& c : cases) {
    const OrientationCheck check = OrientationCheck::evaluate(c.texts);
    EXPECT_EQ(check, (OrientationCheck{c.supportsIPad, c.requiresFullScreen, c.declared, c.problem})) << c.name;
  }
}

class ProjectTextsTest : public ::testing::Test {
 protected:
  // Creates the folders on the way, the project root included, so tests can name nested files
  // directly.
  void write(const std::filesystem::path& relative, const std::string& text) {
    std::filesystem::create_directories((root / relative).parent_path());
    platform::writeFileAtomically(root / relative, text);
  }
  // Must stay declared before the root, whose initialiser asks it for its path.
  cvn::testing::TemporaryFolder temporary;
  // One level below the temporary folder, which leaves room for things outside the project: a
  // missing folder, a build folder above it, the target of a link.
  std::filesystem::path root = temporary.path() / "App";
};

// The expected order is the walk's name order: App, then App.xcodeproj, then project.yml. It does
// not depend on the order in which the files are written.
TEST_F(ProjectTextsTest, ReadsTheProjectFilesOutsideExcludedAndHiddenFolders) {
  write("App/Info.plist", "app");
  write("App.xcodeproj/project.pbxproj", "pbx");
  write("project.yml", "yml");
  // The file name is compared exactly, so the lower-case spelling is not taken.
  write("Other/info.plist", "lower case");
  write("Pods/Lib/Info.plist", "pods");
  write("build/Info.plist", "build");
  // Exclusion works at any depth, not just directly below the root.
  write("Deep/DerivedData/X/Info.plist", "derived");
  write(".build/Info.plist", "swiftpm");
  write(".hidden/Info.plist", "hidden");
  // The bytes FF and FE never occur in UTF-8, so this file is read but its text is dropped.
  write("Bad/Info.plist", "\xff\xfe");
  EXPECT_THAT(OrientationCheck::projectTexts(root), ElementsAre("app", "pbx", "yml"));
  // A folder that does not exist gives no texts instead of an error.
  EXPECT_TRUE(OrientationCheck::projectTexts(temporary.path() / "missing").empty());
}

// The excluded name is above the project here, so the root is refused before anything is listed.
// The second call checks that a trailing slash on the folder changes nothing.
TEST_F(ProjectTextsTest, AProjectBelowABuildFolderIsNotRead) {
  const std::filesystem::path inner = temporary.path() / "build" / "App";
  std::filesystem::create_directories(inner);
  platform::writeFileAtomically(inner / "Info.plist", "x");
  EXPECT_TRUE(OrientationCheck::projectTexts(inner).empty());
  EXPECT_TRUE(OrientationCheck::projectTexts(inner.string() + "/").empty());
}

TEST_F(ProjectTextsTest, APipeIsNotOpenedAndALinkedFolderIsNotEntered) {
  write("Sub/Info.plist", "regular");
  // Opening a pipe without a writer for reading would block, so a walk that opened it would hang
  // the test. The assertion makes sure the pipe exists; without it the test would show nothing.
  ASSERT_EQ(::mkfifo((root / "Info.plist").c_str(), 0600), 0);
  const std::filesystem::path outside = temporary.path() / "Outside";
  std::filesystem::create_directories(outside);
  platform::writeFileAtomically(outside / "project.yml", "outside");
  // If the link were followed, its text would appear once more and before the others, since Linked
  // sorts before Sub.
  std::filesystem::create_directory_symlink(outside, root / "Linked");
  std::filesystem::create_symlink(outside / "project.yml", root / "project.yml");
  // The linked file is read (it links to a regular file); the linked folder is not entered.
  EXPECT_THAT(OrientationCheck::projectTexts(root), ElementsAre("regular", "outside"));
}

// A folder given by mistake ("/", a home folder) must not keep a call busy: the walk stops once
// cancelled, and at its depth and item limits, saying so in the check's note.
TEST_F(ProjectTextsTest, TheWalkStopsWhenCancelledAndAtItsLimits) {
  write("Info.plist", "top");
  std::filesystem::path deep = "D";
  // Starts with one D and adds 44, so the file lies 45 folders below the root.
  for (int level = 1; level < 45; ++level) deep /= "D";
  write(deep / "Info.plist", "deep");

  std::stop_source stop;
  // Stopped before the walk begins, so it throws at the first entry it lists. The stop is tested
  // per entry, so the root needs at least one, which the files above provide.
  stop.request_stop();
  EXPECT_THROW(OrientationCheck::walkProject(root, stop.get_token()), platform::CancellationError);
  EXPECT_THROW(OrientationCheck::evaluate(root, stop.get_token()), platform::CancellationError);

  // Folders more than 40 levels down are not entered.
  const ProjectWalk walk = OrientationCheck::walkProject(root);
  // Reaching the depth limit skips only the folder in question: the file beside the chain is still
  // read.
  EXPECT_THAT(walk.texts, ElementsAre("top"));
  EXPECT_TRUE(walk.cutShort);
  const OrientationCheck check = OrientationCheck::evaluate(root);
  ASSERT_TRUE(check.note.has_value());
  EXPECT_EQ(*check.note,
            "The project folder was read only in part (more than 200000 items, or folders more than 40 deep); the "
            "iPad orientation check covers the part read");

  struct Case {
    std::string name;
    // Given as depth first, then the number of items.
    ProjectWalkLimits limits;
    std::vector<std::string> texts;  // empty: not compared (which items a cut folder lists is the system's)
    bool cutShort;
  };
  write("Wide/Info.plist", "wide");
  // Makes one folder wide, so that the item limit can be reached inside a single folder as well as
  // by the sum over several.
  for (int i = 0; i < 100; ++i) write(std::filesystem::path("Wide") / ("file" + std::to_string(i)), "x");
  // 149 items in all: D, Info.plist and Wide; one in each of the 45 folders of the chain; 101 in Wide.
  for (const Case& c : std::vector<Case>{
           {"depth 0 reads the folder itself", {0, 1000}, {"top"}, true},
           {"depth 1 reads one level down", {1, 1000}, {"top", "wide"}, true},
           {"depth 45 reads the whole chain", {45, 1000}, {"deep", "top", "wide"}, false},
           {"every item within the count", {45, 149}, {"deep", "top", "wide"}, false},
           {"one item too many", {45, 148}, {}, true},
           {"a wide folder over the count", {45, 60}, {}, true},
       }) {
    // With depth 1, the root and the folders directly in it are read: D is entered, the D inside
    // it is not, and cutShort is set. With depth 45 the whole chain is read, and D sorts before
    // Info.plist and Wide.
    const ProjectWalk cut = OrientationCheck::walkProject(root, {}, c.limits);
    if (!c.texts.empty()) {
      EXPECT_EQ(cut.texts, c.texts) << c.name;
    }
    EXPECT_EQ(cut.cutShort, c.cutShort) << c.name;
    // The note must be there exactly when the walk was cut short, so both are checked against the
    // same flag.
    EXPECT_EQ(OrientationCheck::evaluate(root, {}, c.limits).note.has_value(), c.cutShort) << c.name;
  }
}

}  // namespace
}  // namespace cvn::release
