/*
 * Checks the texts of the legal footer and how it is added to an app description. The tests go
 * from the parts, in their built-in and JSON forms, through the joined footer text and the repair
 * of wrong licence links to apply(), which brings these together and returns an Outcome of new
 * text, note and warning flag. The case tables compare that whole Outcome, so the note wording is
 * fixed here too. Expected footers are joined by hand in englishFooter(), not by footerText(), so
 * a change of layout shows up. Lengths are Unicode scalars, measured against a limit of 4000.
 */
#include "core/localization/legal_footer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/locales.h"
#include "core/api/decoding_error.h"
#include "core/localization/legal_audit.h"
#include "core/platform/text.h"

namespace cvn::localization::LegalFooter {
// Long descriptions are shown by their length and end.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  // Beyond 300 bytes just the size and the last 200 bytes are printed; the end is where an added
  // footer shows.
  const std::string& text = outcome.description;
  *out << "{" << (text.size() <= 300 ? ::testing::PrintToString(text)
                                     : std::to_string(text.size()) + " bytes ending " +
                                           ::testing::PrintToString(text.substr(text.size() - 200)))
       << ", " << ::testing::PrintToString(outcome.note) << (outcome.isWarning ? ", warning}" : "}");
}
}  // namespace cvn::localization::LegalFooter

namespace cvn::localization {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An owning copy, so that it can be joined to literals with +. It has to be defined before
// kComplete, kMisspelt and kLacksPrivacy, because constants in one source file are initialised
// from top to bottom.
const std::string kEULA(LegalAudit::standardEULA);
const std::string kPrivacy = "https://cvn.example/privacy";

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The English footer with kPrivacy, as it must be appended.
std::string englishFooter() {
  // Comes to 596 scalars: 471 for the paragraph, 2 line feeds, 14 for "Terms of Use: ", 65 for the
  // licence link, 17 for the line feed and "Privacy Policy: ", and 27 for kPrivacy. The limit
  // cases below count on this sum.
  return LegalFooter::Parts::english().terms + "\n\nTerms of Use: " + kEULA + "\nPrivacy Policy: " + kPrivacy;
}

TEST(LegalFooterParts, EveryBuiltInEntryIsACompleteTranslationOfAStoreLanguage) {
  const auto& table = LegalFooter::builtIn();
  ASSERT_EQ(table.size(), 33u);
  for (const auto& [code, parts] : table) {
    SCOPED_TRACE(code);
    // The keys must already be canonical, because locales are looked up by their canonical code.
    EXPECT_EQ(api::Locales::canonical(code), code);
    // A code that language() does not know comes back unchanged, so a different result shows that
    // the locale has a name.
    EXPECT_NE(api::Locales::language(code), code) << "not a store locale";
    EXPECT_FALSE(api::Locales::isEnglish(code));
    EXPECT_FALSE(parts.terms.empty());
    EXPECT_FALSE(parts.labelTerms.empty());
    EXPECT_FALSE(parts.labelPrivacy.empty());
    EXPECT_NE(parts.terms, LegalFooter::Parts::english().terms);
    // Both 24-hour periods, in ASCII digits and standing alone (the audit's "terms" test).
    std::size_t figures = 0;
    // Steps over both digits of a match before searching on.
    for (std::size_t at = parts.terms.find("24"); at != std::string::npos; at = parts.terms.find("24", at + 2)) {
      // A neighbouring digit would make it another number, as in "124" or "240". The cast is
      // needed because std::isdigit is undefined for negative values, and the bytes of non-ASCII
      // UTF-8 text are negative where char is signed.
      const bool alone = (at == 0 || !std::isdigit(static_cast<unsigned char>(parts.terms[at - 1]))) &&
                         (at + 2 == parts.terms.size() || !std::isdigit(static_cast<unsigned char>(parts.terms[at + 2])));
      if (alone) ++figures;
    }
    EXPECT_EQ(figures, 2u);
    // Five sentences, as the English paragraph has (Thai marks sentences with spaces only).
    if (code != "th") {
      std::size_t stops = 0;
      // The last full stop has no space after it, so five sentences in Latin script give four
      // matches of ". ", hence the lower bound of 4. Japanese gives five. Hindi matches both of
      // its patterns, 4 with a space and 5 in total, which makes 9.
      for (std::string_view stop : {". ", "。", "। ", "।"}) {
        for (std::size_t at = parts.terms.find(stop); at != std::string::npos; at = parts.terms.find(stop, at + 1)) {
          ++stops;
        }
      }
      EXPECT_GE(stops, 4u);
    }
  }
  const LegalFooter::Parts& german = table.at("de-DE");
  EXPECT_THAT(german.terms, StartsWith("Die Zahlung wird bei Bestätigung des Kaufs von Ihrer Apple-ID abgebucht."));
  EXPECT_EQ(german.labelTerms, "Nutzungsbedingungen");
  EXPECT_EQ(german.labelPrivacy, "Datenschutzrichtlinie");
  EXPECT_THAT(table.at("ja").terms, EndsWith("無料トライアルの未使用部分は、サブスクリプションを購入すると失効します。"));
  EXPECT_EQ(table.at("zh-Hans").labelPrivacy, "隐私政策");
  // These two have no built-in text even though zh-Hans and pt-BR do, which makes them usable as
  // the model and cache examples in the tests of LegalFooterSource.
  EXPECT_FALSE(table.contains("zh-Hant"));
  EXPECT_FALSE(table.contains("pt-PT"));
}

TEST(LegalFooterParts, EnglishAndTheCacheFormat) {
  const LegalFooter::Parts& english = LegalFooter::Parts::english();
  EXPECT_EQ(platform::scalarCount(english.terms), 471u);
  EXPECT_EQ(english.labelTerms, "Terms of Use");
  EXPECT_EQ(english.labelPrivacy, "Privacy Policy");

  // The quotation marks in the text check that the JSON is escaped on the way out and restored on
  // the way back.
  const LegalFooter::Parts parts{"Zahlung \"24\"", "Bedingungen", "Datenschutz"};
  EXPECT_EQ(parts.jsonText(), R"({"terms":"Zahlung \"24\"","labelTerms":"Bedingungen","labelPrivacy":"Datenschutz"})");
  EXPECT_EQ(api::decode<LegalFooter::Parts>(parts.jsonText()), parts);
  // A missing label is an error, not an empty string, so an incomplete cache file cannot pass as a
  // set of parts.
  EXPECT_THROW(api::decode<LegalFooter::Parts>(R"({"terms":"a","labelTerms":"b"})"), api::DecodingError);
}

TEST(LegalFooterText, IsTheTermsTheLicenceLinkAndThePrivacyLink) {
  EXPECT_EQ(LegalFooter::footerText(LegalFooter::Parts::english(), kPrivacy), englishFooter());
  EXPECT_EQ(kEULA.size(), 65u);
  // With short parts the layout is plain to see: paragraph, blank line, licence line, privacy
  // line, and no line feed at the end.
  EXPECT_EQ(LegalFooter::footerText({"T 24", "A", "B"}, "P"), "T 24\n\nA: " + kEULA + "\nB: P");
}

struct RepairCase {
  std::string name;
  std::string description;
  std::string repaired;
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.name; }

class RepairEULALinks : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairEULALinks, ReplacesOnlyWrongLinksToTheStandardAgreement) {
  EXPECT_EQ(LegalFooter::repairEULALinks(GetParam().description), GetParam().repaired);
}

// A wrong link is an apple.com address under /legal/ that looks like an attempt at the agreement,
// with or without "www", over http or https: even the cut-off "/legal/std" counts. A correct path
// stays as written, capitals included, and so does text that runs on directly after it.
// "/legal/privacy/" is a page of its own and is left alone, as is the same path on another domain.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairEULALinks,
    ::testing::Values(
        RepairCase{"StandardLinkStays", "EULA: " + kEULA + " more", "EULA: " + kEULA + " more"},
        RepairCase{"AppStorePathInCapitalsStays", "HTTPS://APPLE.COM/LEGAL/ITUNES/APPSTORE/DEV/STDEULA.",
                   "HTTPS://APPLE.COM/LEGAL/ITUNES/APPSTORE/DEV/STDEULA."},
        RepairCase{"CorrectLinkKeepsWhatFollows", kEULA + "more-text here", kEULA + "more-text here"},
        RepairCase{"ShortenedPath", "EULA: http://www.apple.com/legal/std\nnext", "EULA: " + kEULA + "\nnext"},
        RepairCase{"WrongFolder", "see https://www.apple.com/legal/internet-services/itunes/us/stdeula/ now",
                   "see " + kEULA + " now"},
        RepairCase{"EveryWrongLink",
                   "a https://apple.com/legal/stdeula b https://www.apple.com/legal/itunes/dev/stdeula/ c",
                   "a " + kEULA + " b " + kEULA + " c"},
        RepairCase{"OtherDomainsAndPagesStay", "https://www.example.com/legal/stdeula https://www.apple.com/legal/privacy/",
                   "https://www.example.com/legal/stdeula https://www.apple.com/legal/privacy/"}),
    [](const auto& info) { return info.param.name; });

struct ApplyCase {
  std::string name;
  std::string description;
  std::optional<std::string> privacy;
  LegalFooter::Outcome outcome;
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

class ApplyFooter : public ::testing::TestWithParam<ApplyCase> {};

// The parts are English in each case, so the notes and expected footers can be written out once.
TEST_P(ApplyFooter, GivesTheOutcome) {
  EXPECT_EQ(LegalFooter::apply(GetParam().description, LegalFooter::Parts::english(), GetParam().privacy),
            GetParam().outcome);
}

// Has the three things looked for: the licence link, a privacy link and the "24" of the renewal
// terms. The two constants after it each change one of them.
const std::string kComplete = "Great app.\n\nTerms: " + kEULA + "\nPrivacy: https://cvn.example/privacy\n" +
                              "Renews unless cancelled 24 hours before the period ends.";
// One operand of the + has to be a std::string, since two literals cannot be added.
const std::string kMisspelt = "Great app.\n\nTerms: https://www.apple.com/legal/internet-services/itunes/dev/std/\n" +
                              std::string("Privacy: https://cvn.example/privacy\nRenews 24 hours before the end.");
const std::string kLacksPrivacy = "Great app.\nTerms: " + kEULA + "\nRenews 24 hours before the end.";

// Blank descriptions pass through untouched and without a note. When something is missing, the
// whole footer is appended, not just the missing piece, and the note lists the gaps in the order
// eula, privacy, terms. A repaired link counts as present, so "/legal/std" leaves privacy+terms,
// and the repair is kept even if no footer can follow. Lines holding nothing but a legal link are
// dropped before the footer is added, while "EULA: ..." stays. Exactly 4000 scalars still fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFooter,
    ::testing::Values(
        ApplyCase{"EmptyDescription", "", std::nullopt, {"", std::nullopt, false}},
        ApplyCase{"BlankDescription", " \n\t\n", std::nullopt, {" \n\t\n", std::nullopt, false}},
        ApplyCase{"CompleteDescriptionStays", kComplete, kPrivacy, {kComplete, std::nullopt, false}},
        ApplyCase{"MisspeltLicenceLinkIsRepaired",
                  kMisspelt,
                  kPrivacy,
                  {"Great app.\n\nTerms: " + kEULA + "\nPrivacy: https://cvn.example/privacy\nRenews 24 hours before "
                   "the end.",
                   "repaired EULA URL", false}},
        ApplyCase{"OnlyThePrivacyLinkMissing",
                  kLacksPrivacy,
                  kPrivacy,
                  {kLacksPrivacy + "\n\n" + englishFooter(), "legal footer added (missing privacy)", false}},
        ApplyCase{"BareLegalLinkLinesGoLabelledOnesStay",
                  "Great app.\nEULA: https://www.apple.com/legal/terms/\n\n  https://www.apple.com/legal/terms/x  \n\n\n",
                  kPrivacy,
                  {"Great app.\nEULA: https://www.apple.com/legal/terms/\n\n" + englishFooter(),
                   "legal footer added (missing eula+privacy+terms)", false}},
        ApplyCase{"RepairNoteGivesWayToTheFooter",
                  "Great app. https://apple.com/legal/std",
                  kPrivacy,
                  {"Great app. " + kEULA + "\n\n" + englishFooter(), "legal footer added (missing privacy+terms)",
                   false}},
        ApplyCase{"NoPrivacyAddress",
                  "Great app.",
                  std::nullopt,
                  {"Great app.", "legal footer missing (eula+privacy+terms) and the app has no privacy policy URL to link",
                   true}},
        ApplyCase{"EmptyPrivacyAddressIsNone",
                  "Great app. https://apple.com/legal/std",
                  "",
                  {"Great app. " + kEULA,
                   "legal footer missing (privacy+terms) and the app has no privacy policy URL to link", true}},
        // The bare legal line goes, then 3599 + 2 + 596 scalars: 197 over; the line stays in the text.
        ApplyCase{"OverTheLimit",
                  repeated("a", 3599) + "\nhttps://www.apple.com/legal/x",
                  kPrivacy,
                  {repeated("a", 3599) + "\nhttps://www.apple.com/legal/x",
                   "legal footer skipped: 197 characters over the 4000 limit; shorten the copy", true}},
        // A flag is one character of two scalars: 1710 flags are 3420 scalars, + 2 + 596 = 4018.
        ApplyCase{"CountsScalarsNotCharacters",
                  repeated("\U0001F1E9\U0001F1EA", 1710),
                  kPrivacy,
                  {repeated("\U0001F1E9\U0001F1EA", 1710),
                   "legal footer skipped: 18 characters over the 4000 limit; shorten the copy", true}},
        // One scalar, two UTF-16 units each: 3402 + 2 + 596 = 4000 scalars fit.
        ApplyCase{"CountsScalarsNotUTF16Units",
                  repeated("\U0001F600", 3402),
                  kPrivacy,
                  {repeated("\U0001F600", 3402) + "\n\n" + englishFooter(),
                   "legal footer added (missing eula+privacy+terms)", false}}),
    [](const auto& info) { return info.param.name; });

// With the present footer this is 3600 + 2 + 596 = 4198, so the note says 198. The expected number
// is worked out from englishFooter(), so it follows a change of the paragraph.
TEST(LegalFooterApply, OverTheLimitCountIsTheWouldBeLengthMinus4000) {
  // The would-be text: the description without its bare legal line, two line feeds and the footer.
  const std::string description = repeated("b", 3600);
  const LegalFooter::Outcome outcome = LegalFooter::apply(description, LegalFooter::Parts::english(), kPrivacy);
  const std::size_t wouldBe = 3600 + 2 + platform::scalarCount(englishFooter());
  EXPECT_EQ(outcome.note, "legal footer skipped: " + std::to_string(wouldBe - 4000) +
                              " characters over the 4000 limit; shorten the copy");
  EXPECT_TRUE(outcome.isWarning);
  // A skipped footer must leave the description exactly as it came in.
  EXPECT_EQ(outcome.description, description);
}

// Applies the footer to its own result. The second pass has to recognise the licence link, the
// privacy link and the terms inside the German text, or repeated runs would keep lengthening the
// description.
TEST(LegalFooterApply, AFooterIsNeverAddedTwice) {
  const LegalFooter::Parts& german = LegalFooter::builtIn().at("de-DE");
  const LegalFooter::Outcome first = LegalFooter::apply("Tolle App.", german, kPrivacy);
  // Stops here if no footer was added, since the checks below would then say nothing about a
  // second pass.
  ASSERT_EQ(first.note, "legal footer added (missing eula+privacy+terms)");
  EXPECT_THAT(first.description, HasSubstr("Nutzungsbedingungen: " + kEULA + "\nDatenschutzrichtlinie: " + kPrivacy));
  EXPECT_EQ(LegalFooter::apply(first.description, german, kPrivacy),
            (LegalFooter::Outcome{first.description, std::nullopt, false}));
  EXPECT_THAT(first.description, Not(HasSubstr("Terms of Use")));
}

}  // namespace
}  // namespace cvn::localization
