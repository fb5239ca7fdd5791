/*
 * Pins the listing screen's rules with plain values, without creating a widget. A small report
 * builder supplies the stored side, and drafts are written as literal dictionaries or copied from
 * listingFieldValues and then changed. Rules with many combinations run through case tables, whose
 * rows carry a name or their inputs into the failure message. Related functions are checked on the
 * same rows, so that for example editedFields and isEdited, or canRevert and canReview, cannot
 * drift apart.
 */
#include "app/listing/localization_view_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using localization::MetadataReport;

// The two spellings take 5 and 6 bytes, so a byte comparison calls them different and only the
// canonical comparison can find them equal.
const std::string kPrecomposed = "Caf\xC3\xA9";   // "Café" with U+00E9
const std::string kDecomposed = "Cafe\xCC\x81";   // "Cafe" + U+0301 combining acute

// Leaves subtitle, promotional text, What's New, version and state unset, which several tests rely
// on to see how missing values are treated. Pass std::nullopt to drop the name as well.
MetadataReport report(std::string locale, std::optional<std::string> name = "Quillnote") {
  MetadataReport r;
  r.locale = std::move(locale);
  r.name = std::move(name);
  r.keywords = "notes,ink";
  r.description = "Write.";
  return r;
}

TEST(ListingFieldValues, HoldsTheSixTextsWithEmptyForMissingAndNoURLs) {
  MetadataReport r = report("en-US", std::nullopt);
  // Set so that a URL leaking into the result would fail the test: the comparison covers the whole
  // dictionary, and a seventh key would break it.
  r.supportURL = "https://example.com";
  EXPECT_EQ(listingFieldValues(r), (ListingFields{{"description", "Write."},
                                                  {"keywords", "notes,ink"},
                                                  {"name", ""},
                                                  {"promotionalText", ""},
                                                  {"subtitle", ""},
                                                  {"whatsNew", ""}}));
}

// The stored name is the precomposed spelling, and one row drafts the decomposed one. Its bytes
// differ, yet the expected edit set is empty.
TEST(EditedFields, KeepOnlyTextsThatDifferUnderCanonicalEquivalence) {
  const MetadataReport r = report("fr-FR", kPrecomposed);
  const struct {
    const char* name;
    ListingFields draft;
    ListingFields edited;
  } cases[] = {
      {"untouched", listingFieldValues(r), {}},
      {"same text in another normal form", {{"name", kDecomposed}}, {}},
      {"one field changed", {{"name", kPrecomposed}, {"subtitle", "Ink"}}, {{"subtitle", "Ink"}}},
      {"a key the report lacks counts as empty", {{"whatsNew", ""}, {"promotionalText", "Sale"}},
       {{"promotionalText", "Sale"}}},
      {"edited back to the loaded text", {{"keywords", "notes,ink"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editedFields(r, &c.draft), c.edited);
    // Derives the expected flag from the same row, which holds isEdited to its contract of
    // answering whether editedFields would be non-empty.
    EXPECT_EQ(isEdited(r, &c.draft), !c.edited.empty());
  }
  // A null draft means the user has not touched the locale, and must be accepted rather than
  // dereferenced.
  EXPECT_THAT(editedFields(r, nullptr), IsEmpty());
}

// Covers the three outcomes of pruning: a draft that still differs, one that now equals the store,
// and one whose locale has no report.
TEST(Drafts, ASuccessfulLoadKeepsOnlyDraftsThatStillDiffer) {
  const std::vector<MetadataReport> reports{report("en-US"), report("de-DE")};
  const ListingDrafts drafts{
      {"en-US", {{"name", "Quillnote Pro"}}},  // still differs
      {"de-DE", {{"name", "Quillnote"}}},      // applied meanwhile: equals the store
      {"fr-FR", {{"name", "Plume"}}},          // the locale is gone
  };
  const ListingDrafts kept = prunedDrafts(drafts, reports);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->first, "en-US");
  // Uses the unpruned drafts on purpose. The marks follow the reports, so the fr-FR draft adds no
  // third entry, and de-DE is unmarked although a draft for it exists.
  EXPECT_THAT(editedMarks(reports, drafts), ElementsAre(true, false));
}

TEST(Drafts, TheSelectionStaysWhileListedElseMovesToTheFirstReport) {
  const std::vector<MetadataReport> reports{report("en-US"), report("de-DE")};
  EXPECT_EQ(selectionAfterLoad(std::string("de-DE"), reports), "de-DE");
  EXPECT_EQ(selectionAfterLoad(std::string("fr-FR"), reports), "en-US");
  EXPECT_EQ(selectionAfterLoad(std::nullopt, reports), "en-US");
  // With no reports there is nothing to fall back to, so even a previous selection is cleared.
  EXPECT_EQ(selectionAfterLoad(std::string("en-US"), {}), std::nullopt);
}

TEST(Editable, TheScreensSixStatesIncludingWaitingForReview) {
  for (const char* state : {"PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED", "METADATA_REJECTED",
                            "WAITING_FOR_REVIEW", "INVALID_BINARY"}) {
    EXPECT_TRUE(isEditable(std::string(state))) << state;
  }
  // The lower-case spelling and the empty string show that matching is exact, and IN_REVIEW that
  // the neighbour of WAITING_FOR_REVIEW stays locked.
  for (const char* state : {"READY_FOR_SALE", "IN_REVIEW", "prepare_for_submission", ""}) {
    EXPECT_FALSE(isEditable(std::string(state))) << state;
  }
  EXPECT_FALSE(isEditable(std::nullopt));
}

TEST(BlankFields, NameDescriptionKeywordsOnlyAfterTrimmingWhiteSpace) {
  MetadataReport r = report("ja", std::nullopt);
  // The ideographic space is three bytes in UTF-8, so trimming only ASCII white space would leave
  // it behind and keywords would not count as blank.
  r.keywords = " \t\n\xE3\x80\x80";  // spaces, tab, newline, ideographic space
  r.description = "Text";
  // An empty subtitle must not appear in the result, because only name, description and keywords
  // are checked.
  r.subtitle = "";
  EXPECT_THAT(blankFields(r), ElementsAre("name", "keywords"));
  EXPECT_THAT(blankFields(report("en-US")), IsEmpty());
}

TEST(HeaderTexts, VersionCountAndLockLine) {
  EXPECT_EQ(versionText(std::string("2.5")), "Version 2.5");
  EXPECT_EQ(versionText(std::nullopt), "Version ?");
  EXPECT_EQ(localeCountText(0), "0 locales");
  EXPECT_EQ(localeCountText(1), "1 locale");
  EXPECT_EQ(localeCountText(6), "6 locales");
  // The builder sets no version, so the first lock line also covers the "?" placeholder inside the
  // full sentence.
  MetadataReport r = report("en-US");
  r.state = "READY_FOR_SALE";
  EXPECT_EQ(lockLine(r), "Version ? is Ready For Sale. Create a new version on the Release tab to edit its text.");
  r.version = "2.4";
  r.state.reset();
  EXPECT_EQ(lockLine(r), "Version 2.4 is . Create a new version on the Release tab to edit its text.");
}

TEST(LocaleEditorRules, CountersCountUnicodeScalarsAgainstTheLimit) {
  EXPECT_EQ(fieldLimit("subtitle"), 30u);
  EXPECT_EQ(fieldLimit("promotionalText"), 170u);
  // A key outside the limits table answers 0, which here means that it has no limit.
  EXPECT_EQ(fieldLimit("supportUrl"), 0u);
  EXPECT_EQ(counterText(12, 30), "12/30");
  EXPECT_EQ(counterAccessibleText(12, 30), "12 of 30 characters");

  const std::string thirty(30, 'a');
  // Each draft holds a single field, and the absent ones count as 0 scalars. The tail
  // kDecomposed.substr(3) is the "e" plus its accent, 2 scalars, so 29 + 2 = 31 is over 30 while
  // 28 + 2 = 30 fits. The emoji row gives 25 + 5 = 30 and passes; counted in UTF-16 units it would
  // be 25 + 8 = 33 and fail.
  const struct {
    const char* name;
    ListingFields draft;
    bool over;
  } cases[] = {
      {"exactly at the limit", {{"name", thirty}}, false},
      {"one scalar over", {{"name", thirty + "b"}}, true},
      // 29 letters and an "e" with a combining accent: 30 graphemes, but 31 scalars.
      {"a combining accent counts 2", {{"subtitle", std::string(29, 'a') + kDecomposed.substr(3)}}, true},
      {"combining accent at the limit", {{"subtitle", std::string(28, 'a') + kDecomposed.substr(3)}}, false},
      // A family emoji: one grapheme, five scalars (three people, two joiners), eight UTF-16 units.
      {"emoji scalars each count, not UTF-16 units",
       {{"name", std::string(25, 'a') + "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}},
       false},
      {"a hidden field over its limit blocks too", {{"whatsNew", std::string(4001, 'x')}}, true},
      {"keys outside the table are not counted", {{"supportUrl", std::string(500, 'x')}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anyFieldOverLimit(c.draft), c.over);
  }
}

// A draft over a limit blocks review but not revert, so the user can still return to the stored
// texts. The same holds for a read-only version.
TEST(LocaleEditorRules, RevertNeedsAChangeAndReviewAlsoEditableAndWithinLimits) {
  const ListingFields values = listingFieldValues(report("en-US"));
  ListingFields changed = values;
  changed["subtitle"] = "Ink";
  ListingFields over = values;
  // One character beyond the 4,000 allowed for a description.
  over["description"] = std::string(4001, 'x');
  ListingFields renormalized = values;
  // The loaded values already hold "" for the missing subtitle, so clearing the field again must
  // count as no change.
  renormalized["subtitle"] = "";
  const struct {
    const char* name;
    bool editable;
    // A reference, so the dictionaries above have to outlive the table; do not put a temporary in
    // a row.
    const ListingFields& draft;
    bool revert;
    bool review;
  } cases[] = {
      {"unchanged", true, values, false, false},
      {"typed and deleted back to empty", true, renormalized, false, false},
      {"changed", true, changed, true, true},
      {"changed, read-only", false, changed, true, false},
      {"over a limit", true, over, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canRevert(c.draft, values), c.revert);
    EXPECT_EQ(canReview(c.editable, c.draft, values), c.review);
  }
  // A draft with fewer keys is a different dictionary.
  EXPECT_TRUE(draftDiffers({{"name", "Quillnote"}}, values));
}

TEST(LocaleEditorRules, FieldHelpAnswersNineKeysExactlyAndHumanizesOthers) {
  EXPECT_EQ(listingFieldHelp("name"), "App name on the App Store, up to 30 characters.");
  EXPECT_EQ(listingFieldHelp("supportUrl"), "Support page customers can reach from the listing. Required.");
  // Not one of the keys with its own help sentence, so the text is made from the key itself by
  // splitting it at the capitals.
  EXPECT_EQ(listingFieldHelp("privacyChoicesUrl"), "Privacy Choices Url");
  EXPECT_EQ(listingFieldHelp("Name"), "Name");  // case matters
}

TEST(LocalePickerRules, CodesReturnInChoicesOrderAndTheSelectTitleFollowsTheCounts) {
  const std::vector<std::string> choices{"de-DE", "fr-FR", "ja"};
  EXPECT_THAT(confirmedCodes(choices, {"ja", "de-DE"}), ElementsAre("de-DE", "ja"));
  // A chosen code that is not among the choices is dropped, not passed on.
  EXPECT_THAT(confirmedCodes(choices, {"it"}), IsEmpty());
  EXPECT_EQ(selectButtonTitle(3, 3), "Select None");
  EXPECT_EQ(selectButtonTitle(2, 3), "Select All");
  EXPECT_EQ(selectButtonTitle(0, 0), "Select None");
  // Removing en-US from the middle of the rule's input leaves the others in list order, and en-GB
  // shows that the exclusion is by full code, not by language.
  EXPECT_THAT(removalChoices({report("en-US"), report("de-DE"), report("en-GB")}), ElementsAre("de-DE", "en-GB"));
}

TEST(MenuEnablementRules, MenusNeedALoadedListAndNoJobTranslationItemsAService) {
  const struct {
    bool job, loaded, service;
    // The expected values are in declaration order: translate menu, more menu, reload, add
    // languages, add every missing language, fill, retranslate. The row with a running job turns
    // off the first three and leaves the item flags on.
    MenuEnablement expected;
  } cases[] = {
      {false, true, true, {true, true, true, true, true, true, true}},
      {true, true, true, {false, false, false, true, true, true, true}},
      {false, false, true, {false, false, true, true, true, true, true}},
      // Without a service only Fill stays on among the translation items.
      {false, true, false, {true, true, true, false, false, true, false}},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the three inputs are streamed as digits: a failure ending in
    // "110" is the row with a job, a loaded list and no service.
    EXPECT_EQ(menuEnablement(c.job, c.loaded, c.service), c.expected) << c.job << c.loaded << c.service;
  }
}

}  // namespace
}  // namespace cvn::app
