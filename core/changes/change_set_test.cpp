/*
 * Tests how plans of App Store Connect changes, and the reports of applying them, are built,
 * written as JSON and read back. Two builders make in memory the same plan and report that two
 * files in the test data directory hold, so the golden tests compare both ways: value to exact
 * text, and text to value by equality. Later tests change one member at a time of the parsed plan
 * file or the built plan, to fix which members are required, which may be absent and which path an
 * error names. The rest work on single items, requests, checks and reports without a file.
 */
#include "core/changes/change_set.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/decoding.h"
#include "core/api/encoding.h"
#include "core/api/json_value.h"
#include "core/platform/files.h"

namespace cvn::changes {
namespace {

using api::JSONValue;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Throws when the file cannot be read, so a wrong directory shows up as a failure naming the file
// and not as a comparison with empty text.
std::string golden(const std::string& name) {
  auto text = platform::readFile(std::string(CVN_CHANGES_TESTDATA) + "/" + name);
  if (!text) throw std::runtime_error("missing test file " + name);
  return *text;
}

// `from` must not be empty: an empty text is found at every position, so the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. With "a\/b" the match is at 1, the text becomes "a/b" and the next search starts at 2.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The plan of testdata/change_set.json.
ChangeSet goldenPlan() {
  // The new text holds a slash, double quotes and a line break, which puts the writer's escaping
  // under test. The empty string before it is a value that is present, unlike the nullopt used for
  // the other items.
  ChangeItem update{"update", "appStoreVersionLocalizations", "loc-fr", "whatsNew", "fr-FR", "",
                    "Corrections de bugs / \"améliorations\"\nEt plus", std::nullopt};

  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/subscriptionPrices";
  // One body with a null member, an empty array, a whole and a fractional number and nested
  // containers, so the golden text fixes how each of them is written.
  request.body = JSONValue::object(
      {{"data", JSONValue::object({{"type", "subscriptionPrices"},
                                   {"attributes", JSONValue::object({{"startDate", nullptr}})},
                                   {"relationships",
                                    JSONValue::object({{"territories",
                                                        JSONValue::object({{"data", JSONValue::array({JSONValue::object(
                                                                                        {{"type", "territories"},
                                                                                         {"id", "DEU"}})})}})}})}})},
       {"included", JSONValue::array({})},
       {"meta", JSONValue::object({{"count", 32000}, {"price", 4.99}})}});
  // The two checks cover opposite states. This one has a query, a null `equals` and no `negate`;
  // the one in `verify` has no query, a text to compare with and `negate` set.
  request.precondition = ChangeRequest::Check{"/v1/subscriptions/$output:set/prices",
                                              QueryList{{"filter[territory]", "DEU"}, {"limit", "1"}}, "data.0.id",
                                              JSONValue(), std::nullopt};
  request.verify = ChangeRequest::Check{"/v1/subscriptions/sub-1/prices", std::nullopt,
                                        "data.0.attributes.customerPrice", "4.99", true};
  request.output = "price";
  request.outputPointer = "data.id";
  request.verifyOutputPointer = "data.0.id";
  request.retryDateAt = "data.attributes.startDate";
  request.waitSeconds = 2.5;
  request.independent = false;
  request.group = "DEU";
  // The request is encoded into the item's payload here, so the members set above have to be
  // complete before this call. Other tests rely on this step being items[1].
  ChangeItem step = ChangeItem::request("subscriptions", "sub-1", "price DEU", std::nullopt, std::nullopt, "4.99",
                                        request);

  // A step with its own action carries a free-form payload object that has no `method` or `path`,
  // unlike the request step before it.
  ChangeItem special{"equalize", "subscriptions", "sub-1", "equalize prices", std::nullopt, std::nullopt,
                     std::nullopt,
                     JSONValue::object({{"group", "prices"},
                                        {"independent", true},
                                        {"output", "set"},
                                        {"territories", JSONValue::array({"USA", "DEU"})}})};

  // The 999 ms must vanish: the plan file stores whole seconds, so a plan created at 09:30:00.999
  // equals the one read back only if create has already cut it to 09:30:00. The id is given
  // because a generated one would differ on each run.
  return ChangeSet::create({.command = "ppp-prices",
                            .accountKeyID = "2X9R4HXF34",
                            .appID = "1234567890",
                            .platform = "IOS",
                            .version = "2.1",
                            .versionID = "ver-1",
                            .state = "PREPARE_FOR_SUBMISSION",
                            .items = {update, step, special},
                            .unchanged = {"description (de-DE)"},
                            .now = sys_days(2026y / March / 1) + 9h + 30min + 999ms,
                            .id = "0f8fad5b-d9cb-469f-a165-70867728950e"});
}

// The report of testdata/apply_report.json.
ApplyReport goldenReport() {
  // The id is the one goldenPlan uses, as a report belongs to the plan it was made from.
  ApplyReport report("0f8fad5b-d9cb-469f-a165-70867728950e");
  report.applied.push_back(
      {"update", "appStoreVersionLocalizations", "loc-fr", "whatsNew", "fr-FR", "", "Corrections", std::nullopt});
  // A skipped entry pairs the item with the value found in its place. nullopt means nothing was
  // there; the next entry has a text instead.
  report.skipped.push_back({{"update", "appInfoLocalizations", "info-loc", "name"}, std::nullopt});
  report.skipped.push_back({{"update", "appInfoLocalizations", "info-loc-fr", "name", "fr-FR"}, "Mon Jeu"});
  report.failed.push_back({{"update", "appStoreVersionLocalizations", "loc-fr", "keywords", "fr-FR", std::nullopt,
                            "jeu,puzzle"},
                           "Conflict"});
  report.notAttempted.push_back({"update", "appInfoLocalizations", "info-loc", "subtitle"});
  // The slash in "sub-price/1" and those in the reconciled line below give the report test
  // something to unescape.
  report.outputs = {{"set", "42"}, {"price", "sub-price/1"}};
  report.reconciled = {"PATCH /v1/appStoreVersionLocalizations/loc-fr: HTTP 502"};
  return report;
}

TEST(ChangeSetFileTest, ChangeSetMatchesTheGoldenFile) {
  const std::string file = golden("change_set.json");
  // Comparing text fixes spacing, member order and escaping; comparing the value that was read
  // shows that no member got lost. Either check alone would miss errors that the other one finds.
  EXPECT_EQ(changeSetFileText(goldenPlan()), file);
  EXPECT_EQ(readChangeSetFile(file), goldenPlan());
  // Readers accept an unescaped slash as well.
  EXPECT_EQ(readChangeSetFile(replaceAll(file, "\\/", "/")), goldenPlan());
}

TEST(ChangeSetFileTest, ReportMatchesTheGoldenFile) {
  const std::string file = golden("apply_report.json");
  EXPECT_EQ(reportFileText(goldenReport()), file);
  EXPECT_EQ(readReportFile(file), goldenReport());
  EXPECT_EQ(readReportFile(replaceAll(file, "\\/", "/")), goldenReport());
}

// Members come in alphabetical order, and an empty list or map is its two brackets with a blank
// line between them. There is no `notes` member, because a report without notes leaves it out.
TEST(ChangeSetFileTest, EmptyReportWritesEveryMember) {
  EXPECT_EQ(reportFileText(ApplyReport("0f8fad5b-d9cb-469f-a165-70867728950e")),
            "{\n"
            "  \"applied\" : [\n\n  ],\n"
            "  \"changeset_id\" : \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "  \"failed\" : [\n\n  ],\n"
            "  \"not_attempted\" : [\n\n  ],\n"
            "  \"outputs\" : {\n\n  },\n"
            "  \"reconciled\" : [\n\n  ],\n"
            "  \"skipped\" : [\n\n  ]\n"
            "}");
}

TEST(ChangeSetTest, CreateRoundsDownToTheSecondAndExpiresAfterTheLifetime) {
  // The 900 ms are dropped, not rounded up: 10:15:42.900 gives a creation time of 10:15:42. The
  // expiry is counted from that cut time, 30 minutes later, and so is a whole second too.
  const auto now = sys_days(2026y / May / 4) + 10h + 15min + 42s + 900ms;
  ChangeSet plan = ChangeSet::create({.command = "cmd", .accountKeyID = "KEY", .appID = "1", .now = now, .id = "id"});
  EXPECT_EQ(api::formatISODate(plan.created), "2026-05-04T10:15:42Z");
  EXPECT_EQ(api::formatISODate(plan.expires), "2026-05-04T10:45:42Z");
  // Toward minus infinity, also before 1970.
  plan = ChangeSet::create(
      {.command = "cmd", .accountKeyID = "KEY", .appID = "1", .now = system_clock::time_point(-500ms), .id = "id"});
  // -500 ms becomes -1 s, which is 23:59:59 of the day before. Cutting toward zero would give
  // 1970-01-01T00:00:00Z.
  EXPECT_EQ(api::formatISODate(plan.created), "1969-12-31T23:59:59Z");

  const JSONValue json = api::encodeValue(plan);
  // An empty `unchanged` is still written because the reader refuses a plan without it. The
  // members checked below may be absent, so they are left out and not written as null.
  EXPECT_EQ(json["unchanged"], JSONValue::array({}));
  EXPECT_EQ(json.find("version"), nullptr);
  EXPECT_EQ(json.find("version_id"), nullptr);
  EXPECT_EQ(json.find("state"), nullptr);
  EXPECT_EQ(json.find("arguments"), nullptr);
}

// The command line that made a plan is kept only when given; a file without it (the desktop
// program's, an older one) reads with none.
TEST(ChangeSetFileTest, TheCommandLineIsKeptOnlyWhenGiven) {
  const std::string file = golden("change_set.json");
  EXPECT_EQ(file.find("\"arguments\""), std::string::npos);
  EXPECT_EQ(readChangeSetFile(file).arguments, std::nullopt);

  ChangeSet plan = goldenPlan();
  plan.arguments = std::vector<std::string>{"release", "create-version", "Quillnote", "2.6", "--platform", "mac_os"};
  const std::string text = changeSetFileText(plan);
  // Each argument stays a string of its own, so words are not joined and a reader needs no quoting
  // rules to split them.
  EXPECT_EQ(api::JSONValue::parse(text)["arguments"],
            JSONValue::array({"release", "create-version", "Quillnote", "2.6", "--platform", "mac_os"}));
  EXPECT_EQ(readChangeSetFile(text), plan);
}

TEST(ChangeSetTest, CreateGivesANewLowerCaseIDWhenNoneIsGiven) {
  const ChangeSet first = ChangeSet::create({.command = "cmd"});
  const ChangeSet second = ChangeSet::create({.command = "cmd"});
  EXPECT_NO_THROW(ChangeSet::validateID(first.id));
  // Index 14 is the first digit of the third group: eight digits, a dash, four digits and another
  // dash come before it.
  EXPECT_EQ(first.id[14], '4');  // version 4
  // In a hexadecimal id only the digits A to F have an upper-case form, so looking for these six
  // is enough.
  EXPECT_EQ(first.id.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_NE(first.id, second.id);
}

TEST(ChangeItemTest, PresenceRules) {
  // Absent optional members are left out; "action" is always written.
  const ChangeItem bare{"update", "apps", "1", "name"};
  // Objects are equal only when they have the same members, so an optional member written as null
  // would fail here too.
  EXPECT_EQ(api::encodeValue(bare), JSONValue::object({{"action", "update"}, {"resource_type", "apps"},
                                              {"resource_id", "1"}, {"field", "name"}}));

  // A missing action reads as "update"; null reads as absent; unknown members are ignored.
  const auto read = JSONValue::object({{"resource_type", "apps"}, {"resource_id", "1"}, {"field", "name"},
                                       {"locale", nullptr}, {"payload", nullptr}, {"extra", 3}})
                        .decode<ChangeItem>();
  EXPECT_EQ(read, bare);
  EXPECT_TRUE(read.isUpdate());
}

// Each row changes a single member of the parsed golden plan, so the path in the error can only
// come from that change.
TEST(ChangeSetFileTest, RequiredMembersAndKindsAreEnforced) {
  const JSONValue plan = api::JSONValue::parse(golden("change_set.json"));
  struct Case {
    const char* what;
    JSONValue document;
    const char* path;
  };
  // The value is taken by copy, which leaves `plan` intact for the following rows. It has to be an
  // object, since ifObject is dereferenced unchecked.
  auto without = [](JSONValue value, const std::string& key) {
    value.ifObject()->erase(key);
    return value;
  };
  auto with = [](JSONValue value, const std::string& key, JSONValue member) {
    (*value.ifObject())[key] = std::move(member);
    return value;
  };
  // A copy again, edited two levels down. The expected path, items[0].field, shows that errors
  // name the array index as well as the member.
  JSONValue itemWithoutField = plan;
  (*(*itemWithoutField.ifObject())["items"].ifArray())[0].ifObject()->erase("field");
  // A null `id` fails like a missing one. 1772357400 is the golden plan's own creation time in
  // seconds since 1970, so that row fails for being a number and not for naming another time.
  const Case cases[] = {
      {"no unchanged", without(plan, "unchanged"), "unchanged"},
      {"no items", without(plan, "items"), "items"},
      {"no expires", without(plan, "expires"), "expires"},
      {"null id", with(plan, "id", nullptr), "id"},
      {"item without field", itemWithoutField, "items[0].field"},
      {"number as text", with(plan, "platform", 1), "platform"},
      {"fractional seconds", with(plan, "created", "2026-03-01T09:30:00.250Z"), "created"},
      {"no zone", with(plan, "created", "2026-03-01T09:30:00"), "created"},
      {"date as number", with(plan, "created", 1772357400), "created"},
  };
  for (const Case& c : cases) {
    try {
      readChangeSetFile(c.document.serialized());
      // Reached only when the read succeeds. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.what << ": read without error";
    } catch (const api::DecodingError& error) {
      EXPECT_EQ(error.path(), c.path) << c.what;
    }
  }
  // A payload is read as a request when the step runs: its check needs "equals", which may be null.
  JSONValue payload = *goldenPlan().items[1].payload;
  const ChangeRequest request = payload.decode<ChangeRequest>();
  // An ASSERT, because the next line dereferences the optional and must not run without a value.
  ASSERT_TRUE(request.precondition);
  // The null `equals` of the golden plan has to survive as a null value. Erasing the member below
  // is an error, so null and missing are not the same for this member.
  EXPECT_TRUE(request.precondition->equals.isNull());
  (*payload.ifObject())["precondition"].ifObject()->erase("equals");
  try {
    payload.decode<ChangeRequest>();
    ADD_FAILURE() << "check without equals: read without error";
  } catch (const api::DecodingError& error) {
    EXPECT_EQ(error.path(), "precondition.equals");
  }

  // A date with an offset is the same instant.
  ChangeSet shifted = readChangeSetFile(with(plan, "created", "2026-03-01T11:30:00+02:00").serialized());
  // 11:30 at +02:00 is 09:30 UTC, the creation time of the golden plan. Only the instant is kept,
  // not the offset, or the two would differ.
  EXPECT_EQ(shifted, goldenPlan());
}

TEST(ChangeRequestTest, PayloadHoldsOnlyWhatIsSet) {
  ChangeRequest request{"DELETE", "/v1/appStoreVersionLocalizations/x"};
  // false differs from unset: once assigned, the member is written, as the expected object shows.
  request.independent = false;
  EXPECT_EQ(encodingJSON(request), JSONValue::object({{"method", "DELETE"},
                                                      {"path", "/v1/appStoreVersionLocalizations/x"},
                                                      {"independent", false}}));

  const ChangeItem item = ChangeItem::request("appStoreVersionLocalizations", "x", "delete", "de-DE", std::nullopt,
                                              std::nullopt, request);
  EXPECT_EQ(item.action, "request");
  EXPECT_FALSE(item.isUpdate());
  ASSERT_TRUE(item.payload);
  EXPECT_EQ(item.payload->decode<ChangeRequest>(), request);

  // A request that cannot be written leaves the item without payload.
  request.waitSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ChangeItem::request("t", "x", "f", std::nullopt, std::nullopt, std::nullopt, request).payload,
            std::nullopt);
}

TEST(ChangeRequestTest, CheckNegated) {
  ChangeRequest::Check check{"/v1/x", std::nullopt, "data.id", nullptr, std::nullopt};
  // An unset `negate` counts as false, so its opposite is true.
  EXPECT_EQ(check.negated().negate, true);
  check.negate = true;
  EXPECT_EQ(check.negated().negate, false);
  check.negate = false;
  EXPECT_EQ(check.negated().negate, true);
  EXPECT_EQ(check.negated().path, "/v1/x");
}

// Entries are added in another order than they are reported: failed ones come first, then skipped,
// then not attempted. In skipped lines a missing locale shows as "-".
TEST(ApplyReportTest, ProblemLinesInOrder) {
  ApplyReport report("id");
  report.notAttempted.push_back({"update", "t", "r", "subtitle"});
  report.skipped.push_back({{"update", "t", "r", "name"}, std::nullopt});
  report.skipped.push_back({{"update", "t", "r", "name", "de-DE"}, "Alt"});
  report.failed.push_back({{"update", "t", "r", "keywords", "fr-FR"}, "Conflict"});
  EXPECT_FALSE(report.isClean());
  EXPECT_THAT(report.problemLines(),
              ElementsAre("keywords (fr-FR): Conflict",
                          "name (-) changed in App Store Connect since the plan (now empty); not written",
                          "name (de-DE) changed in App Store Connect since the plan (now \"Alt\"); not written",
                          "subtitle not attempted: an earlier step did not complete"));
}

TEST(ApplyReportTest, NotesAreKeptOnlyWhenAStepSaidSomething) {
  ApplyReport report("0f8fad5b-d9cb-469f-a165-70867728950e");
  const ChangeItem price{"base-price", "inAppPurchasePriceSchedules", "new", "USA price"};
  report.applied.push_back(price);
  EXPECT_EQ(reportFileText(report).find("notes"), std::string::npos);  // files without notes stay as they were

  report.addNote(price, "USA price $1.19, the nearest point to $1.23");
  EXPECT_TRUE(report.isClean());
  EXPECT_TRUE(report.problemLines().empty());
  // The line starts with the item's field, "USA price", followed by the note. The words appear
  // twice here only because the note itself begins with them.
  EXPECT_THAT(report.noteLines(), ElementsAre("USA price: USA price $1.19, the nearest point to $1.23"));
  const std::string file = reportFileText(report);
  EXPECT_NE(file.find("\"note\" : \"USA price $1.19, the nearest point to $1.23\""), std::string::npos) << file;
  EXPECT_EQ(readReportFile(file), report);
  // A file without the member reads as nullopt and not as an empty list; otherwise a report would
  // not equal itself after writing and reading.
  EXPECT_EQ(readReportFile(reportFileText(ApplyReport("0f8fad5b-d9cb-469f-a165-70867728950e"))).notes, std::nullopt);
}

TEST(ApplyReportTest, AppliedOutputsAndReconciledLinesAreClean) {
  ApplyReport report("id");
  report.applied.push_back({"update", "t", "r", "name"});
  report.outputs["set"] = "1";
  report.reconciled.push_back("PATCH /v1/x: HTTP 500");
  // Outputs and reconciled lines are information and not problems, even where the line mentions an
  // HTTP 500.
  EXPECT_TRUE(report.isClean());
  EXPECT_TRUE(report.problemLines().empty());
}

}  // namespace
}  // namespace cvn::changes
