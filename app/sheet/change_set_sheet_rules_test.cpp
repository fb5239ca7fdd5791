/*
 * Checks the sheet's texts and decisions on items, reports and times built by hand, without
 * widgets or a plan queue. The item helper builds the changes, and table-driven cases sit on both
 * sides of a limit where one exists. Locale-dependent functions get an explicit locale, so the
 * expected strings do not vary with the language of the machine, and times are fixed points
 * instead of the clock's.
 */
#include "app/sheet/change_set_sheet_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/qt_printers.h"

namespace cvn::app {
namespace {
using changes::ApplyReport;
using changes::ChangeItem;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Sets just these four members; a test that needs old or new values assigns them itself.
ChangeItem item(std::string action, std::string resourceType, std::string field,
                std::optional<std::string> locale = std::nullopt) {
  ChangeItem change;
  change.action = std::move(action);
  change.resourceType = std::move(resourceType);
  change.field = std::move(field);
  change.locale = std::move(locale);
  return change;
}

// Reduces items to their field names, so a test can compare which items are left and in what
// order.
std::vector<std::string> fields(const std::vector<ChangeItem>& items) {
  std::vector<std::string> out;
  for (const auto& change : items) out.push_back(change.field);
  return out;
}

TEST(ChangeSetSheetTexts, PriceChecksAreNeitherListedNorCounted) {
  const std::vector<ChangeItem> items = {
      item("price-check", "inAppPurchases", "prices unchanged since planning pro"),
      item("request", "inAppPurchasePriceSchedules", "price schedule pro"),
      item("Price-Check", "x", "not a price check: the comparison is exact"),
      item("price-check ", "x", "nor this one"),
  };
  // ElementsAre checks the order too. The two near misses, one differing in case and one in a
  // trailing blank, must stay listed.
  EXPECT_THAT(fields(visibleItems(items)),
              ElementsAre("price schedule pro", "not a price check: the comparison is exact", "nor this one"));
  EXPECT_TRUE(holdsPriceCheck(items));
  // The same question on the filtered list turns false, which is why it has to be asked of the
  // plan's own items.
  EXPECT_FALSE(holdsPriceCheck(visibleItems(items)));

  const std::vector<ChangeItem> onlyChecks = {item("price-check", "apps", "a"), item("price-check", "apps", "b")};
  // A plan can hold steps and still list nothing.
  EXPECT_TRUE(visibleItems(onlyChecks).empty());
  EXPECT_EQ(applyButtonTitle(visibleItems(onlyChecks).size()), QString("Apply 0 Changes"));

  const std::pair<std::size_t, const char*> counts[] = {{0, "0 changes"}, {1, "1 change"}, {2, "2 changes"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(changeCountText(count), QString(text));
  EXPECT_EQ(applyButtonTitle(1), QString("Apply 1 Change"));
  EXPECT_EQ(applyButtonTitle(12), QString("Apply 12 Changes"));
}

TEST(ChangeSetSheetTexts, SectionTitlesNameTheLocaleOrTheResourceType) {
  struct Case {
    ChangeItem change;
    const char* title;
  };
  // An unknown locale has no display name, so its code appears twice. An empty resource type gives
  // an empty title, not a placeholder.
  const Case cases[] = {
      {item("update", "appStoreVersionLocalizations", "description", "fr-FR"), "French (France) (fr-FR)"},
      {item("update", "appStoreVersionLocalizations", "description", "xx-YY"), "xx-YY (xx-YY)"},
      {item("update", "appStoreVersionLocalizations", "description"), "App Store Version Localizations"},
      {item("request", "subscriptionPrices", "prices pro"), "Subscription Prices"},
      // Not display words: "_" stays, and a word is capitalized as a whole.
      {item("request", "APP_INFO", "x"), "App_info"},
      {item("request", "whatsNew", "x"), "Whats New"},
      {item("request", "", "x"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionTitle(c.change, "en_US"), QString(c.title)) << c.change.resourceType;
}

TEST(ChangeSetSheetTexts, GroupsFollowTheirFirstItemAndKeepPlanOrderWithin) {
  // The two de-DE items are parted by two others, so grouping only neighbours would give four
  // sections instead of three.
  const std::vector<ChangeItem> visible = {
      item("update", "appStoreVersionLocalizations", "description", "de-DE"),
      item("update", "appStoreVersionLocalizations", "name", "fr-FR"),
      item("update", "appInfos", "primaryCategory"),
      item("update", "appStoreVersionLocalizations", "keywords", "de-DE"),
  };
  const auto sections = changeSections(visible, "en_US");
  // ASSERT stops the test here, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].title, QString("German (Germany) (de-DE)"));
  EXPECT_EQ(sections[1].title, QString("French (France) (fr-FR)"));
  EXPECT_EQ(sections[2].title, QString("App Infos"));
  ASSERT_EQ(sections[0].rows.size(), 2u);
  EXPECT_EQ(sections[0].rows[0].position, 0);
  // 3 is the item's index in `visible`; within its section the row is at index 1.
  EXPECT_EQ(sections[0].rows[1].position, 3);
  EXPECT_EQ(sections[0].rows[1].item.field, "keywords");
  EXPECT_EQ(sections[2].rows[0].position, 2);
  EXPECT_TRUE(changeSections({}, "en_US").empty());
}

TEST(ChangeSetSheetTexts, ExpiryCountsWholeMinutesAndApplyFollowsTheExpiryItself) {
  const std::chrono::sys_seconds expires{std::chrono::seconds(1'700'001'800)};
  struct Case {
    // Time from now to the expiry, negative once it has passed. The clock's own duration type
    // keeps the milliseconds of the boundary cases.
    std::chrono::system_clock::duration left;
    const char* text;
    SemanticColor color;
    bool applies;
  };
  // From just under 60 s down to 0 s the line is already red while Apply is still allowed; -1 ms
  // is the first refusal.
  const Case cases[] = {
      {1800s, "Plan valid for 30 more minutes", SemanticColor::secondary, true},
      {120s, "Plan valid for 2 more minutes", SemanticColor::secondary, true},
      {119s + 999ms, "Plan valid for 1 more minute", SemanticColor::secondary, true},
      {90s, "Plan valid for 1 more minute", SemanticColor::secondary, true},
      {60s, "Plan valid for 1 more minute", SemanticColor::secondary, true},
      {59s + 999ms, "Plan expired; plan it again", SemanticColor::red, true},
      {59s, "Plan expired; plan it again", SemanticColor::red, true},
      {0s, "Plan expired; plan it again", SemanticColor::red, true},
      {-1ms, "Plan expired; plan it again", SemanticColor::red, false},
      {-90s, "Plan expired; plan it again", SemanticColor::red, false},
  };
  for (const Case& c : cases) {
    const auto now = expires - c.left;
    // The parentheses around StyledText{...} are needed: the preprocessor would otherwise take the
    // comma inside the braces as one between macro arguments.
    EXPECT_EQ(expiryLine(expires, now), (StyledText{c.text, c.color})) << c.left.count();
    EXPECT_EQ(applyAllowed(expires, now), c.applies) << c.left.count();
  }
}

// A plan file may hold any date of the years 1 to 9999, beyond the clock's nanoseconds (1678 to
// 2262): long past is expired, far ahead is valid.
TEST(ChangeSetSheetTexts, ExpiryDatesOfAnyYearAreComparedAsWritten) {
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
  // Adding minutes to a day count gives a finer time point, which converts to seconds without
  // loss.
  const std::chrono::sys_seconds past = std::chrono::sys_days(std::chrono::year(1500) / 1 / 1) + 30min;
  const std::chrono::sys_seconds future = std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + 23h + 59min + 59s;
  EXPECT_EQ(expiryLine(past, now), (StyledText{"Plan expired; plan it again", SemanticColor::red}));
  EXPECT_FALSE(applyAllowed(past, now));
  // Whole minutes from 1'800'000'000 s to 253'402'300'799 s.
  EXPECT_EQ(expiryLine(future, now), (StyledText{"Plan valid for 4193371679 more minutes", SemanticColor::secondary}));
  EXPECT_TRUE(applyAllowed(future, now));
}

TEST(ChangeSetSheetTexts, AlreadySetNamesTheFieldsInDisplayWords) {
  // Field names go through the display words, hence the apostrophe; the section title of
  // "whatsNew" is "Whats New".
  EXPECT_EQ(alreadySetText({"whatsNew", "promotionalText"}), QString("Already set: What's New, Promotional Text"));
  EXPECT_EQ(alreadySetText({"supportUrl"}), QString("Already set: Support Url"));
  EXPECT_EQ(alreadySetText({}), QString());
}

TEST(ChangeSetSheetTexts, LongTextsAreOverFourHundredCharactersOrSixLines) {
  // Five line feeds, so exactly the six lines still allowed.
  const std::string lines6 = "a\nb\nc\nd\ne\nf";
  struct Case {
    std::string text;
    bool isLong;
  };
  const Case cases[] = {
      {std::string(400, 'x'), false},
      {std::string(401, 'x'), true},
      {lines6, false},
      {lines6 + "\n", true},  // a trailing line feed opens a 7th, empty line
      {"\n\n\n\n\n\n", true},
      {std::string(394, 'x') + "\n\n\n\n\n", false},  // 400 characters on 6 lines
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLongText(c.text), c.isLong) << c.text.size();

  // Characters are grapheme clusters: 400 flags are 3,200 bytes and still not long.
  std::string flags;
  // Each flag is two code points of four bytes each but one cluster, so a limit on bytes or code
  // points would call this text long.
  for (int i = 0; i < 400; ++i) flags += "\U0001F1EB\U0001F1F7";
  EXPECT_FALSE(isLongText(flags));
  // The letter and its combining accent form a single cluster, the 401st, which tips the text over
  // the limit.
  EXPECT_TRUE(isLongText(flags + "e\u0301"));

  ChangeItem change = item("update", "apps", "description");
  EXPECT_FALSE(isLong(change)) << "absent values are never long";
  // One long side is enough: first the old value alone is long, by characters, then the new value
  // alone, by lines.
  change.oldValue = std::string(401, 'x');
  change.newValue = "short";
  EXPECT_TRUE(isLong(change));
  change.oldValue = "short";
  change.newValue = lines6 + "\ng";
  EXPECT_TRUE(isLong(change));
}

TEST(ChangeSetSheetTexts, PriceGridCellsAndButton) {
  // The percentage is passed in and only rounded, -18.333 to -18.3; the prices gain grouping and
  // two digits.
  const PriceCells yen = priceCells(1200, 980, -18.333, "en_US");
  EXPECT_EQ(yen.from, QString("1,200.00"));
  EXPECT_EQ(yen.to, QString("980.00"));
  EXPECT_EQ(yen.change, (StyledText{"-18.3%", SemanticColor::green}));
  // No change counts as not a drop, so zero is orange.
  EXPECT_EQ(priceCells(4.99, 4.99, 0, "en_US").change, (StyledText{"0.0%", SemanticColor::orange}));
  // The sign is taken before rounding: the value is green although its one-digit text rounds to
  // zero.
  EXPECT_EQ(priceCells(1, 1, -0.04, "en_US").change.color, SemanticColor::green);
  EXPECT_EQ(priceCells(1, 1.125, 12.5, "en_US").change, (StyledText{"12.5%", SemanticColor::orange}));
  // German swaps the grouping and decimal marks, which shows that the locale argument reaches the
  // number formatting.
  EXPECT_EQ(priceCells(1200, 1200, 12.5, "de").from, QString("1.200,00"));

  EXPECT_EQ(priceButtonTitle(1, false), QString("Show 1 Price"));
  EXPECT_EQ(priceButtonTitle(175, false), QString("Show 175 Prices"));
  // While the grid is shown the line count plays no part in the title.
  EXPECT_EQ(priceButtonTitle(1, true), QString("Hide Prices"));
}

TEST(ChangeSetSheetTexts, ReportCountsWhatWasListedAndNamesWhatWasNotWritten) {
  const ChangeItem description = item("update", "appStoreVersionLocalizations", "description", "de-DE");
  const ChangeItem keywords = item("update", "appStoreVersionLocalizations", "keywords", "de-DE");
  const ChangeItem schedule = item("request", "inAppPurchasePriceSchedules", "price schedule pro");
  const ChangeItem check = item("price-check", "inAppPurchases", "prices unchanged since planning pro");

  ApplyReport clean("id");
  // Six applied steps, three of them checks, must read as 3 of 3; counting every step would give 6
  // of 3.
  clean.applied = {check, schedule, check, schedule, check, schedule};
  ReportTexts texts = reportTexts(clean, 3);
  EXPECT_EQ(texts.headline, QString("Applied 3 of 3"));
  EXPECT_TRUE(texts.clean);
  EXPECT_EQ(texts.reconciled, QString());
  EXPECT_TRUE(texts.notWritten.isEmpty());

  ApplyReport skipped("id");
  skipped.applied = {description};
  // The string beside the item is the value found at apply time, and it returns in quotes in the
  // expected line.
  skipped.skipped = {{keywords, std::string("notes,journal")}};
  // Only the number of entries reaches the text, so their contents are arbitrary here.
  skipped.reconciled = {"a", "b"};
  texts = reportTexts(skipped, 2);
  EXPECT_EQ(texts.headline, QString("Applied 1 of 2"));
  EXPECT_FALSE(texts.clean);
  EXPECT_EQ(texts.reconciled, QString("2 write(s) lost their response."));
  EXPECT_THAT(texts.notWritten, ElementsAre(QString("keywords (de-DE) changed in App Store Connect since the plan "
                                                    "(now \"notes,journal\"); not written")));

  ApplyReport stopped("id");
  stopped.failed = {{schedule, "Conflict"}};
  // The expected lines put the failure before the steps never tried. The failed item has no locale
  // and shows "(-)", while the lines for unattempted steps leave the locale out even though these
  // items have one.
  stopped.notAttempted = {description, keywords};
  texts = reportTexts(stopped, 3);
  EXPECT_EQ(texts.headline, QString("Applied 0 of 3"));
  EXPECT_THAT(texts.notWritten, ElementsAre(QString("price schedule pro (-): Conflict"),
                                            QString("description not attempted: an earlier step did not complete"),
                                            QString("keywords not attempted: an earlier step did not complete")));
  // Without a saveError the text stays empty, even for a report that is not clean.
  EXPECT_EQ(texts.unsaved, QString());

  stopped.saveError = "The report of ChangeSet id could not be saved: Cannot write the report /r/id.report.json: No "
                      "space left on device";
  EXPECT_EQ(reportTexts(stopped, 3).unsaved, QString::fromStdString(*stopped.saveError));
}

TEST(ChangeSetSheetTexts, ACutOffRunIsCheckedInTheSectionThatMadeItsPlan) {
  // Sets only the command, so the answers below can depend on nothing else in the plan.
  const auto check = [](const std::string& command) {
    changes::ChangeSet plan;
    plan.command = command;
    return interruptedCheck(plan);
  };
  // One command for each section the table names, followed by one that is absent from it and gets
  // the fallback.
  EXPECT_EQ(check("ppp-prices"), "the Pricing section");
  EXPECT_EQ(check("set-locale"), "the Localization section");
  EXPECT_EQ(check("add-offer-code"), "the Products section");
  EXPECT_EQ(check("reply"), "the Reviews section");
  EXPECT_EQ(check("submit"), "the Release section");
  EXPECT_EQ(check("set-notifications"), "App Store Connect");  // planned by cvn only
}

}  // namespace
}  // namespace cvn::app
