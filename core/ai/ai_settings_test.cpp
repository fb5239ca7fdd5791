/*
 * Exercises the settings against real files in a temporary folder. The tests cover the written
 * form, the two ways of reading a file that does not decode, and changes made by many threads at
 * once. Text that save would not produce is put in place directly, and raw contents are compared
 * where a test must show that the file was left alone.
 */
#include "core/ai/ai_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ai/ai_provider.h"
#include "core/api/json_value.h"
#include "testing/temporary_folder.h"

namespace cvn::ai {
namespace {

namespace fs = std::filesystem;

// The settings file and its folder do not exist when a test starts, so each test begins with the
// missing-file case until it writes or saves.
class AISettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temporary.path();
    folders.home = root;
    folders.dataHome = root / "data";
    file = AISettings::fileURL(folders);
  }

  // Goes round save, so that a test can plant malformed text. It creates the folder itself because
  // opening the stream would not.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Gives the empty string when the file is missing, as the failed stream yields no characters.
  std::string contents() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  cvn::testing::TemporaryFolder temporary;
  fs::path root, file;
  platform::Folders folders;
};

// Pins the order as well as the names, by index. Matching is exact in case: "openai" is found,
// "OpenAI" is not.
TEST(AIProviderTest, RawValuesAndOrder) {
  ASSERT_EQ(allProviders.size(), 3u);
  EXPECT_EQ(rawValue(allProviders[0]), "claude-code");
  EXPECT_EQ(rawValue(allProviders[1]), "anthropic");
  EXPECT_EQ(rawValue(allProviders[2]), "openai");
  EXPECT_EQ(providerFromRawValue("openai"), AIProvider::openai);
  EXPECT_EQ(providerFromRawValue("OpenAI"), std::nullopt);
  EXPECT_EQ(providerFromRawValue(""), std::nullopt);
}

TEST_F(AISettingsTest, FileLivesInTheDataFolder) { EXPECT_EQ(file, root / "data" / "Corvane" / "ai.json"); }

TEST_F(AISettingsTest, SavesSortedPrettyJSONAndLoadsItBack) {
  AISettings settings{AIProvider::openai, {{"openai", "gpt-x"}}, true};
  AISettings::save(settings, file);  // creates the missing folders
  std::string text = contents();
  // The parsed comparison does not depend on white space; the key positions and the newline check
  // below cover the layout of the raw text.
  EXPECT_EQ(api::JSONValue::parse(text),
            api::JSONValue::object({{"forbidDashes", true},
                                    {"models", api::JSONValue::object({{"openai", "gpt-x"}})},
                                    {"provider", "openai"}}));
  EXPECT_LT(text.find("\"forbidDashes\""), text.find("\"models\""));
  EXPECT_LT(text.find("\"models\""), text.find("\"provider\""));
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(AISettings::load(file), settings);

  // Saves over the fuller file: provider and forbidDashes from the first save must be gone, which
  // shows that save replaces and does not merge.
  AISettings::save(AISettings{}, file);
  EXPECT_EQ(api::JSONValue::parse(contents()), api::JSONValue::object({{"models", api::JSONValue::object({})}}));
  EXPECT_EQ(AISettings::load(file), AISettings{});
}

TEST_F(AISettingsTest, LoadGivesEmptySettingsForAnythingElseAndLeavesTheFile) {
  EXPECT_EQ(AISettings::load(file), AISettings{});  // missing
  // Each text breaks one rule of decode. In the third the models are valid, yet the unknown
  // provider alone empties the whole result.
  const std::vector<std::string> bad = {
      "not json",
      R"(["models"])",
      R"({"provider":"gemini","models":{"openai":"gpt-x"}})",
      R"({"provider":"openai"})",
      R"({"models":null})",
      R"({"models":{"openai":5}})",
      R"({"models":{},"forbidDashes":"yes"})",
      R"({"models":{},"provider":1})",
  };
  for (const auto& text : bad) {
    write(text);
    EXPECT_EQ(AISettings::load(file), AISettings{}) << text;
    // Reading must not repair or rewrite the file, even when it falls back to the defaults.
    EXPECT_EQ(contents(), text);
    // What cannot be read is never changed and saved over: the choices in it would be lost.
    try {
      AISettings::loadForChange(file);
      ADD_FAILURE() << "no error for " << text;
    } catch (const SettingsFileError& error) {
      EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("remove it"), std::string::npos) << error.what();
    }
  }
  fs::remove(file);
  EXPECT_EQ(AISettings::loadForChange(file), AISettings{});  // missing: the defaults
}

TEST_F(AISettingsTest, LoadIgnoresOtherMembersAndNeverKeepsAKey) {
  // A null provider and an empty model name are both valid, while "apiKey" and "extra" are members
  // that decode does not look at.
  write(R"({"models":{"anthropic":""},"provider":null,"apiKey":"sk-should-not-be-here","extra":[1]})");
  AISettings loaded = AISettings::load(file);
  EXPECT_EQ(loaded, (AISettings{std::nullopt, {{"anthropic", ""}}, std::nullopt}));
  // save builds the JSON from the struct's fields alone, so a member that decode passed over
  // disappears from the file.
  AISettings::save(loaded, file);
  EXPECT_EQ(contents().find("sk-should-not-be-here"), std::string::npos);
}

TEST_F(AISettingsTest, ChangesAtTheSameTimeAllSurvive) {
  // Writers of their own (as `cvn ai use` and `cvn ai dashes` started together are), each changing
  // fields no other touches: every change must be in the file at the end.
  constexpr int kWriters = 12;
  // 12 writers with 6 changes each give 72 distinct model entries. An update lost between one
  // thread's read and write would leave fewer.
  constexpr int kChangesEach = 6;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it while the threads run.
    writers.emplace_back([this, w] {
      for (int c = 0; c < kChangesEach; ++c) {
        AISettings::change(file, [w, c](AISettings& settings) {
          settings.models["writer" + std::to_string(w) + "-" + std::to_string(c)] = "model" + std::to_string(c);
        });
      }
    });
  }
  // This thread and the next set the two optional fields, so a loss there shows even if the 72
  // models survive.
  writers.emplace_back([this] { AISettings::change(file, [](AISettings& settings) { settings.forbidDashes = true; }); });
  writers.emplace_back([this] {
    AISettings::change(file, [](AISettings& settings) { settings.provider = AIProvider::openai; });
  });
  // All threads must end before the load below, or it could count changes still under way.
  for (auto& writer : writers) writer.join();

  const AISettings settings = AISettings::load(file);
  EXPECT_EQ(settings.models.size(), static_cast<std::size_t>(kWriters * kChangesEach));
  for (int w = 0; w < kWriters; ++w) {
    for (int c = 0; c < kChangesEach; ++c) {
      EXPECT_EQ(settings.models.count("writer" + std::to_string(w) + "-" + std::to_string(c)), 1u) << w << "/" << c;
    }
  }
  EXPECT_EQ(settings.forbidDashes, true);
  EXPECT_EQ(settings.provider, AIProvider::openai);
  // The lock file stays in place after the last change has released it.
  EXPECT_TRUE(fs::exists(file.parent_path() / "ai.json.lock"));
}

TEST_F(AISettingsTest, AChangeOfAnUnreadableFileWritesNothing) {
  write(R"({"provider":"gemini","models":{}})");
  // loadForChange throws before the edit runs, so save is not reached and the text stays byte for
  // byte the same.
  EXPECT_THROW(AISettings::change(file, [](AISettings& settings) { settings.forbidDashes = true; }), SettingsFileError);
  EXPECT_EQ(contents(), R"({"provider":"gemini","models":{}})");
  fs::remove(file);
  // With the file gone the change starts from the defaults. Setting false must come back as false,
  // since an absent value would not compare equal.
  const AISettings written = AISettings::change(file, [](AISettings& settings) { settings.forbidDashes = false; });
  EXPECT_EQ(written, (AISettings{std::nullopt, {}, false}));
  EXPECT_EQ(AISettings::load(file), written);
}

}  // namespace
}  // namespace cvn::ai
