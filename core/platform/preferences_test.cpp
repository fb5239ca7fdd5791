/*
 * Exercises the preferences store against real files in a temporary config folder, so no test
 * depends on the user's own settings. Tests change values through Preferences and then check the
 * result twice over: through the getters, and through the raw bytes or modes on disk. Some plant a
 * hand-written file first, to see how foreign layouts, malformed text and duplicate keys survive a
 * change. As an instance holds just the path, a second one built from the same folders sees what
 * the first has written; the concurrency test relies on this.
 */
#include "core/platform/preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

class PreferencesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test starts without a preferences file and
  // must create what it needs.
  void SetUp() override {
    root_ = temporary_.path();
    folders_.home = root_;
    folders_.configHome = root_ / "config";
  }

  // Masks off the file type and the set-id and sticky bits, leaving the nine permission bits. If
  // stat fails, info stays zeroed and the result is 0, so the caller's comparison fails as well.
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  cvn::testing::TemporaryFolder temporary_;
  fs::path root_;
  Folders folders_;
};

TEST_F(PreferencesTest, SharedFileLivesInTheConfigFolderWithPrivateModes) {
  auto preferences = Preferences::shared(folders_);
  EXPECT_EQ(preferences.file(), root_ / "config" / "Corvane" / "preferences.json");
  EXPECT_EQ(preferences.getString("vendorNumber.KEY"), std::nullopt) << "no file reads as empty";
  preferences.remove("vendorNumber.KEY");
  EXPECT_FALSE(fs::exists(preferences.file())) << "removing a missing key writes nothing";

  preferences.setString("vendorNumber.KEY", "89012345");
  EXPECT_EQ(mode(preferences.file()), 0600u);
  EXPECT_EQ(mode(preferences.file().parent_path()), 0700u);
  EXPECT_EQ(Preferences::shared(folders_).getString("vendorNumber.KEY"), "89012345")
      << "another instance (another program) reads the same value";
}

TEST_F(PreferencesTest, ValuesKeepTheirKinds) {
  auto preferences = Preferences::shared(folders_);
  preferences.setString("text", "a \"quoted\" v\xC3\xA4lue");
  preferences.setBool("flag", true);
  preferences.setJSON("keyAccess", R"({"KEY":{"checked":1.5,"areas":[]}})");

  EXPECT_EQ(preferences.getString("text"), "a \"quoted\" v\xC3\xA4lue");
  EXPECT_EQ(preferences.getBool("flag"), true);
  // getJSON gives a normalised form, not the text that was stored: "checked" was written before
  // "areas" but comes back after it, as object keys are sorted.
  EXPECT_EQ(preferences.getJSON("keyAccess"), R"({"KEY":{"areas":[],"checked":1.5}})");
  EXPECT_EQ(preferences.getJSON("text"), R"("a \"quoted\" välue")");
  // A value of another kind is not returned as the kind asked for.
  EXPECT_EQ(preferences.getString("flag"), std::nullopt);
  EXPECT_EQ(preferences.getBool("text"), std::nullopt);

  preferences.remove("text");
  EXPECT_EQ(preferences.getString("text"), std::nullopt);
  EXPECT_EQ(preferences.getBool("flag"), true) << "removing one key keeps the others";
}

TEST_F(PreferencesTest, InvalidJSONValueIsRefusedAndNothingIsWritten) {
  auto preferences = Preferences::shared(folders_);
  preferences.setString("a", "1");
  const auto before = readFile(preferences.file());
  EXPECT_THROW(preferences.setJSON("keyAccess", "{not json"), PreferencesError);
  EXPECT_EQ(readFile(preferences.file()), before);
}

TEST_F(PreferencesTest, MalformedFileFailsClearlyAndIsNeverOverwritten) {
  auto preferences = Preferences::shared(folders_);
  // The test writes the file itself, before any change through Preferences could have created its
  // folder.
  createFolders(preferences.file().parent_path());
  // Nesting deep enough to overflow the stack when the file is written back.
  const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // The s suffix matters for the texts with an embedded NUL: converted from a plain literal, they
  // would end at that byte and the case would test something else. "[1, 2]" and "\"text\"" are
  // valid JSON, refused because the top level is not an object.
  for (const std::string& malformed : {"{\"a\": "s, "[1, 2]"s, "\"text\""s, deep,
                                       // A NUL byte ends no JSON text: what follows it is not left unread.
                                       "{\"ppp.floor\":0.9}\0{\"x\": ["s, "{\"a\":\"b\"}\0"s}) {
    writeFileAtomically(preferences.file(), malformed);
    try {
      preferences.getString("a");
      // Shortened because the deeply nested case is 400,000 brackets long.
      ADD_FAILURE() << "reading " << malformed.substr(0, 20) << " should fail";
    } catch (const PreferencesError& error) {
      EXPECT_NE(std::string(error.what()).find(preferences.file().string()), std::string::npos);
      EXPECT_NE(std::string(error.what()).find("correct or remove it"), std::string::npos);
    }
    // A change has to read the file first, so it fails before anything is replaced.
    EXPECT_THROW(preferences.setString("a", "b"), PreferencesError);
    EXPECT_EQ(readFile(preferences.file()), malformed);
  }
  // Whitespace alone counts as an empty store, unlike the malformed texts above, and may be
  // overwritten.
  writeFileAtomically(preferences.file(), "  \n");
  EXPECT_EQ(preferences.getString("a"), std::nullopt) << "a blank file holds nothing yet";
  preferences.setString("a", "b");
  EXPECT_EQ(preferences.getString("a"), "b");
}

TEST_F(PreferencesTest, OtherKeysKeepTheirValuesExactlyAsWritten) {
  auto preferences = Preferences::shared(folders_);
  createFolders(preferences.file().parent_path());
  // Keys of another program (or a later version): numbers a JSON library would round or normalise,
  // a string with escapes, and a layout of their own.
  const std::string big = R"("big": 123456789012345678901234567890)";
  const std::string zero = R"("zero": -0)";
  const std::string exact = R"("exact": [1.50, 1e2, 0.1000000000000000055511151231257827, -0.0])";
  // The C++ escapes leave a real line break and indentation between the members, but a literal
  // backslash-u sequence in the string, so the search below notices any reformatting or decoding.
  const std::string nested = "\"nested\": {\"b\": 2,\n      \"a\": \"\\u00e9\\n\"}";
  writeFileAtomically(preferences.file(), "{\n  " + big + ",\n  " + zero + ", " + exact + ",\n  " + nested +
                                              ",\n  \"mine\": \"old\", \"gone\": true}\n");

  // Covers the three kinds of change in turn: replacing a member in place, appending one and
  // removing one.
  preferences.setString("mine", "new");
  preferences.setJSON("added", R"({"z":[1,{"y":null}]})");
  preferences.remove("gone");
  const std::optional<std::string> text = readFile(preferences.file());
  // Fatal on purpose, since the lines below dereference the optional.
  ASSERT_TRUE(text);
  for (const std::string& member : {big, zero, exact, nested}) {
    EXPECT_NE(text->find(member), std::string::npos) << member << "\nnot in:\n" << *text;
  }
  EXPECT_LT(text->find("\"big\""), text->find("\"mine\"")) << "members keep their order";
  EXPECT_LT(text->find("\"mine\""), text->find("\"added\"")) << "a new key comes last";
  EXPECT_EQ(preferences.getString("mine"), "new");
  EXPECT_EQ(preferences.getJSON("added"), R"({"z":[1,{"y":null}]})");
  EXPECT_EQ(preferences.getJSON("gone"), std::nullopt);
  EXPECT_EQ(preferences.getJSON("nested"), R"({"a":"é\n","b":2})");

  // A key written twice reads as its last value; a rewrite keeps only that one.
  writeFileAtomically(preferences.file(), R"({"twice": 1, "other": 2, "twice": 3})");
  // Changes an unrelated key just to force a rewrite of the file.
  preferences.setBool("flag", false);
  EXPECT_EQ(preferences.getJSON("twice"), "3");
  // The surviving "twice" stands where its last occurrence was, after "other", and the new key
  // follows it. The comparison also fixes the layout: one member per line, two spaces of
  // indentation and a final line feed.
  EXPECT_EQ(readFile(preferences.file()), "{\n  \"other\": 2,\n  \"twice\": 3,\n  \"flag\": false\n}\n");
}

TEST_F(PreferencesTest, AValueNestedDeeperThanTheReaderTakesIsRefusedAtWrite) {
  auto preferences = Preferences::shared(folders_);
  preferences.setString("a", "kept");
  const auto before = readFile(preferences.file());
  // Under its key a value is one level below the file's own object: the reader takes 512 levels.
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  try {
    // nested(3) would be [[[]]]. This is one level more than the value accepted at the end of the
    // test, so the two calls pin the limit from both sides.
    preferences.setJSON("deep", nested(maxJSONDepth + 1));
    ADD_FAILURE() << "a value the reader would refuse was stored";
  } catch (const PreferencesError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The value for the preference deep nests deeper than the preferences file may hold (512 levels); "
              "store a flatter value");
  }
  EXPECT_EQ(readFile(preferences.file()), before);
  EXPECT_EQ(preferences.getString("a"), "kept") << "every preference still reads";

  preferences.setJSON("deep", nested(maxJSONDepth));  // the deepest the reader takes
  EXPECT_EQ(preferences.getJSON("deep"), nested(maxJSONDepth));
  EXPECT_EQ(preferences.getString("a"), "kept");
}

// Two programs changing different keys at the same time must not lose each other's change.
TEST_F(PreferencesTest, ConcurrentChangesAreAllKept) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 8;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it while the thread runs; folders_
    // is reached through this and only read.
    writers.emplace_back([this, w] {
      auto preferences = Preferences::shared(folders_);  // an instance of its own, as another program has
      for (int k = 0; k < kKeysEach; ++k) {
        preferences.setString("vendorNumber.K" + std::to_string(w) + "-" + std::to_string(k), std::to_string(k));
      }
    });
  }
  // Joining first means all 32 changes are finished before the check, and a std::thread destroyed
  // while joinable would end the program.
  for (auto& writer : writers) writer.join();
  auto preferences = Preferences::shared(folders_);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeysEach; ++k) {
      // A writer that replaced the file from an outdated copy would drop another's key, which then
      // reads as nullopt; for example, vendorNumber.K2-5 must still hold "5".
      EXPECT_EQ(preferences.getString("vendorNumber.K" + std::to_string(w) + "-" + std::to_string(k)),
                std::to_string(k));
    }
  }
}

}  // namespace
}  // namespace cvn::platform
