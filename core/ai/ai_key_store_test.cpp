/*
 * Runs the key store against an in-memory keychain, which can be told to refuse deletion or to
 * fail a given operation with a given status. The tests cover the life of an item, the fallback to
 * an empty item, the wording of failures and the order of environment and keychain. Errors are
 * compared as whole AIError values, so both the kind and the text must match.
 */
#include "core/ai/ai_key_store.h"

#include <gtest/gtest.h>

#include "core/ai/ai_error.h"
#include "core/ai/testing/caught_ai_error.h"

namespace cvn::ai {
namespace {

using platform::InMemoryKeychain;
using platform::KeychainItem;
using platform::KeychainStatus;
using Code = KeychainStatus::Code;

using testing::caught;

TEST(AIKeyStoreTest, SavesReadsReplacesAndRemovesOneItemPerProvider) {
  InMemoryKeychain keychain;
  AIKeyStore::save(AIProvider::anthropic, "ak-1", keychain);
  AIKeyStore::save(AIProvider::openai, "sk-1", keychain);
  AIKeyStore::save(AIProvider::anthropic, "ak-2", keychain);
  // The second Anthropic save changed the first item in place: there are two items, not three, and
  // their order is unchanged.
  EXPECT_EQ(keychain.items(),
            (std::vector<KeychainItem>{
                {"com.brindlemoor.Corvane.aiKey", "anthropic", "Corvane: anthropic API key", "ak-2"},
                {"com.brindlemoor.Corvane.aiKey", "openai", "Corvane: openai API key", "sk-1"},
            }));
  EXPECT_EQ(AIKeyStore::read(AIProvider::anthropic, keychain), "ak-2");
  // Nothing was saved for this provider, and a missing item is an absent key, not an error.
  EXPECT_EQ(AIKeyStore::read(AIProvider::claudeCode, keychain), std::nullopt);
  EXPECT_EQ(AIKeyStore::reader(keychain)(AIProvider::openai), "sk-1");

  AIKeyStore::save(AIProvider::anthropic, std::nullopt, keychain);
  EXPECT_EQ(AIKeyStore::read(AIProvider::anthropic, keychain), std::nullopt);
  // Removing what is not there changes nothing.
  AIKeyStore::save(AIProvider::anthropic, std::nullopt, keychain);
  // The remaining item is OpenAI's, so removing one provider's key leaves the other alone.
  EXPECT_EQ(keychain.items().size(), 1u);
}

TEST(AIKeyStoreTest, ItemThatMayNotBeDeletedIsLeftEmptyAndReadsAsNoKey) {
  InMemoryKeychain keychain;
  AIKeyStore::save(AIProvider::openai, "sk-1", keychain);
  keychain.refuseDeletion(true);
  AIKeyStore::save(AIProvider::openai, std::nullopt, keychain);
  // Has to stop the test on failure, as the next line reads element 0.
  ASSERT_EQ(keychain.items().size(), 1u);
  // The item is still there but holds nothing, which read() reports as no key.
  EXPECT_EQ(keychain.items()[0].data, "");
  EXPECT_EQ(AIKeyStore::read(AIProvider::openai, keychain), std::nullopt);
}

TEST(AIKeyStoreTest, KeychainFailuresAreUnavailableWithTheOperation) {
  InMemoryKeychain keychain;
  // The status has an empty message, so the expected text falls back to the number, "OSStatus
  // -25308"; the two cases below bring a message, which is shown instead.
  keychain.failWith(InMemoryKeychain::Operation::find, KeychainStatus{Code::failure, -25308, ""});
  EXPECT_EQ(caught([&] { AIKeyStore::read(AIProvider::anthropic, keychain); }),
            AIError::unavailable("Keychain could not read the anthropic key: OSStatus -25308"));

  // save() begins with an update, so failing that operation is enough to make storing a key fail.
  keychain.failWith(InMemoryKeychain::Operation::update,
                    KeychainStatus{Code::unavailable, 1, "The keyring is locked; unlock it and try again."});
  EXPECT_EQ(caught([&] { AIKeyStore::save(AIProvider::openai, "sk", keychain); }),
            AIError::unavailable("Keychain could not save the openai key: The keyring is locked; unlock it and try again."));

  // This code is a plain failure and not a refused deletion, so save() reports "remove" and does
  // not go on to overwrite the item.
  keychain.failWith(InMemoryKeychain::Operation::remove, KeychainStatus{Code::failure, 7, "Denied."});
  EXPECT_EQ(caught([&] { AIKeyStore::save(AIProvider::openai, std::nullopt, keychain); }),
            AIError::unavailable("Keychain could not remove the openai key: Denied."));
}

TEST(AIKeyStoreTest, EnvironmentKeyComesBeforeTheKeychain) {
  // Counts the calls to the reader, to show when the stored key is consulted as well as which key
  // wins.
  int reads = 0;
  AIKeyStore::KeyReader reader = [&](AIProvider provider) -> std::optional<std::string> {
    ++reads;
    return "stored-" + std::string(rawValue(provider));
  };
  platform::Environment env = {{"ANTHROPIC_API_KEY", "env-ak"}, {"OPENAI_API_KEY", ""}};
  EXPECT_EQ(AIKeyStore::key(AIProvider::anthropic, env, reader), "env-ak");
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(AIKeyStore::key(AIProvider::openai, env, reader), "stored-openai");  // empty counts as unset
  // claude-code has no variable of its own, so the Anthropic one is ignored and the reader is
  // asked.
  EXPECT_EQ(AIKeyStore::key(AIProvider::claudeCode, {{"ANTHROPIC_API_KEY", "x"}}, reader), "stored-claude-code");
  // One read each for openai and claude-code; the Anthropic lookup ended at the environment.
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace cvn::ai
