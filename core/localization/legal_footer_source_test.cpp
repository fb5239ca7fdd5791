/*
 * Checks where LegalFooterSource takes a footer from and what it leaves behind, using a fake model
 * and a temporary folder. A scripted answer of three pieces goes in through the backend, comes
 * back from parts(), and is then compared with the JSON file in the cache folder, the number of
 * model calls and the collected warnings. A second source over the same folder stands for a later
 * run, because a new source starts with an empty memo and has just the files to go by.
 * Parameterised cases cover malformed answers and the making of cache file names.
 */
#include "core/localization/legal_footer_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ai/ai_error.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/platform/cancellation.h"
#include "core/platform/files.h"
#include "testing/temporary_folder.h"

namespace cvn::localization::LegalFooter {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Parts. The paragraph is cut after 40 bytes, not 40 characters.
void PrintTo(const Parts& parts, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(parts.terms.substr(0, 40)) << ", " << parts.labelTerms << ", "
       << parts.labelPrivacy << "}";
}
}  // namespace cvn::localization::LegalFooter

namespace cvn::localization {
namespace {

using ai::testing::FakeModelBackend;
using LegalFooter::Parts;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Contains "24" because an answer without that figure is rejected as malformed, as the NoFigure24
// case shows.
const Parts kHant{"付款將於確認購買時 24 小時 24", "使用條款", "隱私權政策"};

// Joins three parts the way the model call does, so it serves both as a scripted answer and, with
// the English parts, as the expected user text of the request.
std::string reply(const Parts& parts) { return parts.terms + "\n[[SEP]]\n" + parts.labelTerms + "\n[[SEP]]\n" + parts.labelPrivacy; }

class LegalFooterSourceTest : public ::testing::Test {
 protected:
  // The lambda holds its own copy of the answer, since the backend calls it after this function
  // has returned.
  std::shared_ptr<FakeModelBackend> backendAnswering(std::string answer) {
    return std::make_shared<FakeModelBackend>([answer](const ai::ModelCall&) { return answer; });
  }
  std::filesystem::path file(const std::string& name) const { return folder.path() / "legal-footer" / name; }
  // Just a path: the folder is not created here, so a test can tell whether the source made it.
  // Tests that plant a cache file call createFolders() first.
  std::filesystem::path cache() const { return folder.path() / "legal-footer"; }

  cvn::testing::TemporaryFolder folder;
};

TEST_F(LegalFooterSourceTest, EnglishLocalesNeedNothing) {
  // Being called at all fails the test. The return type is spelled out because it cannot be
  // deduced from `return {}`.
  auto backend = std::make_shared<FakeModelBackend>([](const ai::ModelCall&) -> std::string {
    ADD_FAILURE() << "the model was asked";
    return {};
  });
  LegalFooterSource source(backend, cache());
  // " EN-us " shows that surrounding spaces and letter case do not matter when English is
  // recognised.
  for (std::string_view code : {"en-GB", "en-AU", " EN-us ", "en-CA"}) EXPECT_EQ(source.parts(code, {}), Parts::english()) << code;
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_THAT(source.warnings(), IsEmpty());
}

// The planted file is well formed and contains "24", so it would be accepted if the cache were
// read first. With no backend, the German text can come from the built-in table alone.
TEST_F(LegalFooterSourceTest, TheBuiltInTableComesBeforeTheCache) {
  platform::createFolders(cache());
  platform::writeFileAtomically(file("de-DE.json"), Parts{"Anders 24", "A", "B"}.jsonText());
  LegalFooterSource source(nullptr, cache());
  EXPECT_EQ(source.parts("de-de", {}), LegalFooter::builtIn().at("de-DE"));
}

// The table has zh-Hans, but Simplified Chinese is not used in place of zh-Hant. Having no backend
// is an ordinary setup and therefore gives no warning.
TEST_F(LegalFooterSourceTest, WithoutBackendOrCacheALanguageGetsEnglishQuietly) {
  LegalFooterSource source(nullptr, cache());
  EXPECT_EQ(source.parts("zh-Hant", {}), Parts::english());
  EXPECT_THAT(source.warnings(), IsEmpty());
}

TEST_F(LegalFooterSourceTest, AGoodModelAnswerIsRememberedAndCached) {
  // The extra spaces and line feeds around the pieces must be trimmed away, or the result would
  // differ from kHant.
  auto backend = backendAnswering("  " + kHant.terms + " \n[[SEP]]\n" + kHant.labelTerms + "\n[[SEP]]\n\n" +
                                  kHant.labelPrivacy + "\n");
  LegalFooterSource source(backend, cache());
  EXPECT_EQ(source.parts("zh-hant", {}), kHant);
  // Another spelling of the same locale. Both calls share one canonical code, so the model is
  // asked once, and the file is named after that code, not after "zh-hant".
  EXPECT_EQ(source.parts("zh-Hant", {}), kHant);
  EXPECT_EQ(backend->callCount(), 1u);
  EXPECT_EQ(platform::readFile(file("zh-Hant.json")), kHant.jsonText());
  EXPECT_EQ(std::filesystem::status(file("zh-Hant.json")).permissions(), platform::privateFileMode)
      << "the cache file is the user's alone, like every file the program writes";

  const ai::ModelCall call = backend->calls().at(0);
  EXPECT_THAT(call.system, StartsWith("You are a professional translator"));
  EXPECT_THAT(call.system, HasSubstr("\n\nTranslate the following text to Traditional Chinese. Maintain the same tone, "
                                     "formatting, and any special characters (like bullet points). Return only the "
                                     "translated text without any explanations. Formatting: App Store fields are "
                                     "plain text"));
  EXPECT_THAT(call.system, EndsWith("bullet characters and emoji exactly as they are."));
  // The text to translate is the English footer itself, so the model is expected to return the
  // same three pieces with the separators in place.
  EXPECT_EQ(call.user, reply(Parts::english()));
  EXPECT_EQ(call.schema, std::nullopt);
  EXPECT_EQ(call.effort, ai::ModelCall::Effort::light);

  // A later run reads the cache instead of asking.
  auto unused = backendAnswering("");
  // The new source has nothing in its memo, so kHant can come only from the file. The empty
  // scripted answer would have led to the English parts and a call count of 1.
  LegalFooterSource later(unused, cache());
  EXPECT_EQ(later.parts("zh-Hant", {}), kHant);
  EXPECT_EQ(unused->callCount(), 0u);
}

// The file is valid JSON but lacks both labels, so it does not decode into Parts. The source
// treats that like a missing file, and the fresh answer overwrites it. The answer is Chinese
// although pt-PT was asked for: the language of an answer is not checked.
TEST_F(LegalFooterSourceTest, AnUnreadableCacheFileIsAskedForAgainAndReplaced) {
  platform::createFolders(cache());
  platform::writeFileAtomically(file("pt-PT.json"), R"({"terms":"only terms"})");
  auto backend = backendAnswering(reply(kHant));
  LegalFooterSource source(backend, cache());
  EXPECT_EQ(source.parts("pt-PT", {}), kHant);
  EXPECT_EQ(platform::readFile(file("pt-PT.json")), kHant.jsonText());
}

// Two kinds of link are tried. Following the first would return "Anders 24" or overwrite the
// user's notes; writing through the second, which points at nothing, would create nowhere.json.
TEST_F(LegalFooterSourceTest, ACacheFileThatIsALinkIsNoCacheAndIsReplacedNeverItsTarget) {
  // A user's file that reads as good parts, linked in the cache's place.
  const std::filesystem::path mine = folder.path() / "notes.json";
  const std::string text = Parts{"Anders 24", "A", "B"}.jsonText();
  platform::writeFileAtomically(mine, text, std::filesystem::perms(0644));
  platform::createFolders(cache());
  auto backend = backendAnswering(reply(kHant));
  for (const std::filesystem::path& target : {mine, folder.path() / "nowhere.json"}) {
    // Clears what the round before left, since create_symlink() fails on an existing path. In the
    // first round there is nothing to remove, which is not an error.
    std::filesystem::remove(file("zh-Hant.json"));
    std::filesystem::create_symlink(target, file("zh-Hant.json"));
    // A new source for each target, so that the memo of the first round cannot answer the second.
    // This is why the call count ends at 2.
    LegalFooterSource source(backend, cache());
    EXPECT_EQ(source.parts("zh-Hant", {}), kHant) << target;
    // symlink_status() looks at the entry itself; status() would follow a link and could report
    // its target as a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file("zh-Hant.json")))) << target;
    EXPECT_EQ(platform::readFile(file("zh-Hant.json")), kHant.jsonText()) << target;
  }
  EXPECT_EQ(backend->callCount(), 2u);
  EXPECT_EQ(platform::readFile(mine), text);
  // Unchanged permissions show that the cache file's private mode was not applied to the target
  // through the link.
  EXPECT_EQ(std::filesystem::status(mine).permissions(), std::filesystem::perms(0644));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "nowhere.json")));
}

TEST_F(LegalFooterSourceTest, AnUnknownCodeIsNamedToTheModelByItself) {
  auto backend = backendAnswering(reply(kHant));
  LegalFooterSource source(backend, cache());
  source.parts("xx-YY", {});
  EXPECT_THAT(backend->calls().at(0).system, HasSubstr("Translate the following text to xx-YY. Maintain"));
}

struct BadAnswer {
  std::string name;
  std::string answer;
};

void PrintTo(const BadAnswer& c, std::ostream* out) { *out << c.name; }

// Takes WithParamInterface instead of TestWithParam, because the latter would bring in a second
// ::testing::Test base beside the one from the fixture.
class LegalFooterSourceBadAnswer : public LegalFooterSourceTest, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(LegalFooterSourceBadAnswer, GivesEnglishAWarningAndNothingRemembered) {
  auto backend = backendAnswering(GetParam().answer);
  LegalFooterSource source(backend, cache());
  // Asked for as "pt-pt", yet the warnings name "pt-PT": messages use the canonical code. The same
  // warning is listed twice because repeats are kept.
  EXPECT_EQ(source.parts("pt-pt", {}), Parts::english());
  EXPECT_EQ(source.parts("pt-PT", {}), Parts::english());
  EXPECT_EQ(backend->callCount(), 2u);  // asked again: nothing was remembered
  EXPECT_THAT(source.warnings(), ElementsAre("pt-PT: legal footer translation malformed, used English",
                                             "pt-PT: legal footer translation malformed, used English"));
  EXPECT_FALSE(std::filesystem::exists(file("pt-PT.json")));
}

// Each answer but the empty one breaks a single rule: NoFigure24 has three filled pieces but no
// "24", TwoPieces and FourPieces have the wrong number of pieces, and the middle piece of
// EmptyPiece is a space that trimming reduces to nothing.
INSTANTIATE_TEST_SUITE_P(Cases, LegalFooterSourceBadAnswer,
                         ::testing::Values(BadAnswer{"NoFigure24", "Pagamento\n[[SEP]]\nTermos\n[[SEP]]\nPrivacidade"},
                                           BadAnswer{"TwoPieces", "Pagamento 24\n[[SEP]]\nTermos"},
                                           BadAnswer{"FourPieces", "P 24[[SEP]]T[[SEP]]P[[SEP]]X"},
                                           BadAnswer{"EmptyPiece", "Pagamento 24\n[[SEP]]\n \n[[SEP]]\nPrivacidade"},
                                           BadAnswer{"Empty", ""}),
                         [](const auto& info) { return info.param.name; });

// An AIError ends in the same warning as a malformed answer, and its "HTTP 500" does not appear in
// the text. CancellationError must pass through parts(), or a stopped run would go on with English
// texts.
TEST_F(LegalFooterSourceTest, AFailedCallCountsAsAMalformedAnswerButCancellationTravels) {
  auto failing = std::make_shared<FakeModelBackend>(
      [](const ai::ModelCall&) -> std::string { throw ai::AIError::failed("HTTP 500"); });
  LegalFooterSource source(failing, cache());
  EXPECT_EQ(source.parts("zh-Hant", {}), Parts::english());
  EXPECT_THAT(source.warnings(), ElementsAre("zh-Hant: legal footer translation malformed, used English"));

  auto cancelled = std::make_shared<FakeModelBackend>(
      [](const ai::ModelCall&) -> std::string { throw platform::CancellationError(); });
  LegalFooterSource stopped(cancelled, cache());
  EXPECT_THROW(stopped.parts("zh-Hant", {}), platform::CancellationError);
}

// A regular file stands where a parent folder is needed, so the cache folder cannot be created.
// The translation is still returned, and the failed write is not reported.
TEST_F(LegalFooterSourceTest, ACacheThatCannotBeWrittenStillServesTheRun) {
  platform::writeFileAtomically(folder.path() / "blocked", "a file where the folder should be");
  auto backend = backendAnswering(reply(kHant));
  LegalFooterSource source(backend, folder.path() / "blocked" / "legal-footer");
  EXPECT_EQ(source.parts("zh-Hant", {}), kHant);
  EXPECT_THAT(source.warnings(), IsEmpty());
}

struct FileNameCase {
  std::string code;
  std::optional<std::string> name;
};

// Prints the code quoted, so that the empty code is visible in the output.
void PrintTo(const FileNameCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.code); }

class CacheFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(CacheFileName, KeepsLettersNumbersAndDashesOnly) {
  EXPECT_EQ(LegalFooterSource::cacheFileName(GetParam().code), GetParam().name);
}

// Dropping "/", "\" and "." keeps the name a single path component inside the cache folder:
// "../../etc/passwd" becomes "etcpasswd.json". Letters are not limited to ASCII, so the Japanese
// code survives. "../" leaves nothing, and nullopt is returned for it instead of a file called
// ".json".
INSTANTIATE_TEST_SUITE_P(Cases, CacheFileName,
                         ::testing::Values(FileNameCase{"zh-Hant", "zh-Hant.json"}, FileNameCase{"de-DE", "de-DE.json"},
                                           FileNameCase{"../../etc/passwd", "etcpasswd.json"},
                                           FileNameCase{"a/b\\c d.e_f", "abcdef.json"},
                                           FileNameCase{"日本語-2", "日本語-2.json"}, FileNameCase{"../", std::nullopt},
                                           FileNameCase{"", std::nullopt}));

TEST(LegalFooterSourceFolder, IsLegalFooterUnderTheCacheFolder) {
  platform::Folders folders;
  folders.cacheHome = "/home/u/.cache";
  EXPECT_EQ(LegalFooterSource::cacheDirectory(folders), std::filesystem::path("/home/u/.cache/Corvane/legal-footer"));
}

}  // namespace
}  // namespace cvn::localization
