/*
 * Takes a series of snapshots while one in-memory keychain and one environment gain entries. It
 * starts with nothing configured, then adds a stored key, then variables that override it, and
 * last a backend name that cannot be resolved. The steps build on each other, so their order
 * matters.
 */
#include "core/ai/ai_status.h"

#include <gtest/gtest.h>

#include "core/ai/ai_key_store.h"
#include "testing/temporary_folder.h"

namespace cvn::ai {
namespace {

// A home without the claude tool, so that only keys and variables decide.
class AIStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither "home" nor "bin" is created, so the search for the tool finds nothing through the
    // home folder or PATH.
    folders = platform::Folders::fromEnvironment({{"HOME", (temporary.path() / "home").string()}});
    env = {{"PATH", (temporary.path() / "bin").string()}};
    if (std::filesystem::exists("/opt/homebrew/bin/claude") || std::filesystem::exists("/usr/local/bin/claude")) {
      GTEST_SKIP() << "a claude in the fixed system folders would always be found";
    }
  }
  AIStatus status(const AISettings& settings = {}) {
    // A null transport is enough because the status only asks for a label and sends no request.
    return AIStatus::current(settings, env, keychain, nullptr, folders);
  }

  cvn::testing::TemporaryFolder temporary;
  platform::Folders folders;
  platform::Environment env;
  platform::InMemoryKeychain keychain;
};

TEST_F(AIStatusTest, NamesTheBackendTheKeysAndTheVariablesThatWin) {
  const AIStatus none = status();
  EXPECT_EQ(none.backend, "");
  EXPECT_NE(none.backendError, "");
  ASSERT_EQ(none.keys.size(), 2u);
  EXPECT_EQ(none.keys[0].provider, AIProvider::anthropic);
  EXPECT_EQ(none.keys[1].provider, AIProvider::openai);
  EXPECT_FALSE(none.keys[0].stored || none.keys[0].environment || none.keys[1].stored || none.keys[1].environment);

  AIKeyStore::save(AIProvider::openai, "sk-stored", keychain);
  AISettings saved;
  saved.models["openai"] = "saved-model";
  AIStatus stored = status(saved);
  // No provider is chosen in the settings: the stored key leads to openai, and the saved model for
  // "openai" completes the label.
  EXPECT_EQ(stored.backend, "openai saved-model");
  EXPECT_TRUE(stored.keys[1].stored);
  EXPECT_EQ(stored.settings, saved);

  // The variables win over the settings; empty ones count as unset.
  env["CVN_AI_BACKEND"] = "anthropic";
  env["CVN_AI_MODEL"] = "env-model";
  env["ANTHROPIC_API_KEY"] = "ak-env";
  env["OPENAI_API_KEY"] = "";
  const AIStatus overridden = status(saved);
  EXPECT_EQ(overridden.backend, "anthropic env-model");
  EXPECT_TRUE(overridden.keys[0].environment);
  // stored and environment are separate facts: this key comes from the variable alone.
  EXPECT_FALSE(overridden.keys[0].stored);
  EXPECT_FALSE(overridden.keys[1].environment);
  EXPECT_EQ(overridden.environmentBackend, "anthropic");
  EXPECT_EQ(overridden.environmentModel, "env-model");

  // The stored openai key is still there, but an unknown name must give an error and not fall back
  // to it.
  env["CVN_AI_BACKEND"] = "gemini";
  const AIStatus wrong = status(saved);
  EXPECT_EQ(wrong.backend, "");
  EXPECT_NE(wrong.backendError, "");
}

}  // namespace
}  // namespace cvn::ai
