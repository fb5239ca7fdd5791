// The command line an expired plan names to plan it again: kept in the plan when `cvn` planned it,
// and only where it plans the same change set when run as printed; else the plain advice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/command_help.h"
#include "cli/command_support.h"
#include "cli/mcp_server.h"
#include "core/api/encoding.h"
#include "core/changes/change_set_store.h"
#include "core/platform/files.h"
#include "core/products/step_registration.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

class ReplanTest : public DemoCliTest {
 protected:
  void SetUp() override {
    DemoCliTest::SetUp();
    environment["EXCHANGE_RATES_PATH"] = CVN_DEMO_RATES;
    environment["CVN_CLAUDE_PATH"] = (home / "no-claude").string();
    products::registerSpecialSteps();
  }

  changes::FileChangeSetStore store() {
    return changes::FileChangeSetStore(
        changes::FileChangeSetStore::defaultDirectory(platform::Folders::fromEnvironment(environment), true));
  }

  // Plans `line` and gives the saved plan's ID (empty, and a failure, when none was saved).
  std::string plan(std::vector<std::string> line, const std::string& input = {}) {
    line.insert(line.begin(), "--json");
    if (run(line, input) != 0) {
      ADD_FAILURE() << ::testing::PrintToString(line) << ": " << err;
      return {};
    }
    const JSONValue planned = JSONValue::parse(out);
    const JSONValue* id = planned.find("changeset_id");
    if (id == nullptr || !id->isString()) {
      ADD_FAILURE() << ::testing::PrintToString(line) << " planned nothing: " << out;
      return {};
    }
    return *id->ifString();
  }

  // The first review of Quillnote, for the reply planners.
  std::string reviewID() {
    EXPECT_EQ(run({"reviews", "list", "Quillnote", "--limit", "1", "--json"}), 0) << err;
    const JSONValue reviews = JSONValue::parse(out);
    return reviews.find("reviews")->ifArray()->front().find("id")->stringValue().value_or("");
  }

  // `words` with "<review>" and "<home>" filled in.
  std::vector<std::string> filled(std::vector<std::string> words) {
    for (std::string& word : words) {
      if (word == "<review>") word = reviewID();
      if (const std::size_t at = word.find("<home>"); at != std::string::npos) word.replace(at, 6, home.string());
    }
    return words;
  }
};

// Every planner that plans on the demo account: planned, expired, then planned again with the
// words of the hint, through the same command runner, plans the same items. Where the demo holds
// nothing to plan, `before` plans and applies what gives it something. The forms of an MCP call's
// command line (--name=value, "--" before the operands) are planned again from a line a user types.
TEST_F(ReplanTest, TheHintOfAnExpiredPlanPlansTheSameItemsAgain) {
  std::filesystem::create_directories(home / "shots");
  // A PNG header of 1290 x 2796.
  platform::writeFileAtomically(home / "shots" / "1.png",
                                std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x05\x0a\0\0\x0a\xecpixels", 30));
  // What the demo lacks for some planners: a second build in the train of the version being
  // prepared, to attach; French listings without a support URL, to copy one into; a subscription
  // ready to submit, and one without a price in a territory.
  demo.server->withStore([](demo::DemoStore& store) {
    std::vector<demo::DemoStore::Stored> changed;
    for (const demo::DemoStore::Stored* build : store.list("builds")) {
      if (build->attributes.at("version") == JSONValue("250")) {
        changed.push_back(*build);
        changed.back().id = "build-251";
        changed.back().attributes["version"] = JSONValue("251");
      }
    }
    for (const demo::DemoStore::Stored* localization : store.list("appStoreVersionLocalizations")) {
      if (localization->attributes.at("locale") == JSONValue("fr-FR")) {
        changed.push_back(*localization);
        changed.back().attributes["supportUrl"] = JSONValue();
      }
    }
    for (const demo::DemoStore::Stored* subscription : store.list("subscriptions")) {
      if (subscription->attributes.at("productId") == JSONValue("com.tidepool.lanternfish.monthly")) {
        changed.push_back(*subscription);
        changed.back().attributes["state"] = JSONValue("READY_TO_SUBMIT");
      }
      // And a territory without a price, to equalize.
      if (subscription->attributes.at("productId") == JSONValue("com.tidepool.quillnote.monthly")) {
        std::erase_if(store.prices()[subscription->id],
                      [](const demo::DemoStore::PriceRow& row) { return row.territory == "JPN"; });
      }
    }
    for (demo::DemoStore::Stored& resource : changed) store.store(std::move(resource));
  });
  struct Case {
    std::vector<std::string> line;
    std::string hint = {};  // the hint's text where the case pins it
    std::vector<std::vector<std::string>> before = {};
  };
  const std::vector<Case> cases = {
      {{"release", "create-version", "Quillnote", "2.6", "--platform", "mac_os"},
       "cvn release create-version Quillnote 2.6 --platform mac_os"},
      {{"add-product", "Quillnote", "com.tidepool.quillnote.zz", "--type", "consumable", "--price", "0.99",
        "--platform", "mac_os", "--json"},
       "cvn add-product Quillnote com.tidepool.quillnote.zz --price 0.99 --type consumable --platform mac_os"},
      {{"release", "set-version", "Quillnote", "2.6"}},
      {{"release", "submit", "Quillnote"}},
      {{"release", "attach-build", "Quillnote", "251"}},
      {{"listing", "copy-urls", "Quillnote"}},
      {{"listing", "add", "Quillnote", "en-GB", "en-AU"}},
      {{"submit-product", "Lanternfish", "com.tidepool.lanternfish.monthly"}},
      {{"cancel-submission", "Lanternfish"}},
      {{"listing", "write", "Quillnote", "de-DE", "--fields", R"({"whatsNew":"Neu: Ordner, 'Tags' & mehr"})"},
       R"(cvn listing write Quillnote de-DE --fields '{"whatsNew":"Neu: Ordner, '\''Tags'\'' & mehr"}')"},
      {{"listing", "sync-locales", "Quillnote"}},
      // After the planners that need every locale's What's New.
      {{"listing", "carry", "Quillnote", "whats-new"},
       {},
       {{"listing", "write", "Quillnote", "de-DE", "--fields", R"({"whatsNew":""})"}}},
      {{"listing", "remove-locales", "Quillnote", "ja", "fr-FR"}},
      {{"listing", "remove-locales", "Quillnote", "--all"}},
      {{"listing", "notification-urls", "set", "https://example.com/n?app={suffix}", "--apps", "Quillnote"}},
      {{"ppp-prices", "Quillnote", "--floor", "0.4", "--max-level", "0.7", "--no-subscriptions"}},
      {{"match-us-prices", "Quillnote", "com.tidepool.quillnote.yearly", "--allow-increase"}},
      {{"equalize-prices", "Quillnote", "com.tidepool.quillnote.monthly"}},
      {{"ppp-clear-subs", "Quillnote"},
       {},
       {{"match-us-prices", "Quillnote", "com.tidepool.quillnote.yearly", "--allow-increase"}}},
      {{"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING26", "--duration", "ONE_WEEK"}},
      {{"offer-codes", "deactivate", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING26"},
       {},
       {{"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.yearly", "SPRING26"}}},
      {{"win-back", "add", "Quillnote", "com.tidepool.quillnote.yearly", "--price", "19.99", "--offer-id", "back26",
        "--name", "Come back"}},
      {{"win-back", "delete", "6477000000"}},
      {{"reviews", "reply", "<review>", "Thanks, \"Amy\"!"}},
      {{"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", "<home>/shots/1.png", "--replace"}},
      {{"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", "<home>/shots", "--replace"}},
      // As the MCP server runs its tools.
      {{"release", "create-version", "--account=Tidepool Software", "--platform=mac_os", "--", "Quillnote", "2.6"},
       "cvn release create-version Quillnote 2.6 --platform mac_os --account 'Tidepool Software'"},
      {mcp::commandLine(
           *std::find_if(mcp::tools().begin(), mcp::tools().end(), [](const mcp::Tool& t) { return t.name == "reviews_reply"; }),
           JSONValue::object({{"review_id", "<review>"}, {"text", "-1 star? We hear you."}})),
       {}},
      // With a reply applied first, which the replies planned above do not need.
      {{"reviews", "delete-reply", "<review>"}, {}, {{"reviews", "reply", "<review>", "Thanks!"}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> line = filled(c.line);
    SCOPED_TRACE(::testing::PrintToString(line));
    for (const std::vector<std::string>& setup : c.before) {
      const std::string setupID = plan(filled(setup));
      ASSERT_EQ(run({"changes", "apply", setupID}), 0) << out << err;
    }
    const std::string id = plan(line);
    if (id.empty()) continue;
    const changes::ChangeSet first = store().load(id);
    clock.advance(std::chrono::minutes(31));

    ASSERT_EQ(run({"changes", "show", id, "--json"}), 0) << err;
    const JSONValue shown = JSONValue::parse(out);
    EXPECT_EQ(shown.find("state")->stringValue(), "expired");
    const JSONValue* replan = shown.find("replan_command");
    ASSERT_TRUE(replan != nullptr && replan->isString()) << out;
    const std::string hint = *replan->ifString();
    if (!c.hint.empty()) {
      EXPECT_EQ(hint, c.hint);
    }
    EXPECT_EQ(shown.find("state_text")->stringValue(), "expired; plan it again with `" + hint + "`");
    ASSERT_EQ(run({"changes", "apply", id}), 1);
    EXPECT_THAT(err, HasSubstr("; plan it again with `" + hint + "`\n"));

    std::vector<std::string> words = shellWords(hint);
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words.front(), "cvn");
    words.erase(words.begin());
    const std::string again = plan(words);
    if (again.empty()) continue;
    const changes::ChangeSet second = store().load(again);
    EXPECT_EQ(api::encodeValue(second.items).serialized(), api::encodeValue(first.items).serialized());
    EXPECT_EQ(second.command, first.command);
    EXPECT_EQ(second.appID, first.appID);
    EXPECT_EQ(second.platform, first.platform);
    EXPECT_EQ(second.version, first.version);
    EXPECT_EQ(second.arguments, first.arguments);
  }
}

// A plan that was made from standard input, or by the desktop program (whose plans keep no command
// line, as older plan files do), is made again as the planner's help says: no command line is named.
TEST_F(ReplanTest, APlanWithoutACommandLineGetsThePlainAdvice) {
  platform::writeFileAtomically(home / "fields.json", R"({"whatsNew":"Neu"})");
  changes::ChangeSet desktop = changes::ChangeSet::create(
      {.command = "carry-notes", .accountKeyID = "DEMO7K2Q9P", .appID = "6741000101", .now = clock.now()});
  store().save(desktop);
  struct Case {
    std::string id;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {plan({"listing", "write", "Quillnote", "de-DE", "--fields", "-"}, R"({"whatsNew":"Neu"})"),
       "plan it again (see `cvn help listing write`)"},
      {plan({"listing", "write", "Quillnote", "de-DE", "--fields", "@" + (home / "fields.json").string()}),
       "plan it again (see `cvn help listing write`)"},
      {plan({"reviews", "reply", reviewID(), "-"}, "Thanks!"), "plan it again (see `cvn help reviews reply`)"},
      {plan({"listing", "notification-urls", "set", "https://example.com/{suffix}"}), {}},
      {desktop.id, "plan it again (see `cvn help listing carry`)"},
  };
  // A plan whose command line is named keeps it; the others keep none.
  EXPECT_TRUE(store().load(cases[3].id).arguments);
  clock.advance(std::chrono::minutes(31));
  for (const Case& c : cases) {
    if (c.advice.empty()) continue;
    SCOPED_TRACE(c.advice);
    EXPECT_EQ(store().load(c.id).arguments, std::nullopt);
    ASSERT_EQ(run({"changes", "show", c.id, "--json"}), 0) << err;
    const JSONValue shown = JSONValue::parse(out);
    EXPECT_EQ(shown.find("replan_command"), nullptr) << out;
    EXPECT_EQ(shown.find("state_text")->stringValue(), "expired; " + c.advice);
    ASSERT_EQ(run({"changes", "apply", c.id}), 1);
    EXPECT_THAT(err, HasSubstr(" expired at "));
    EXPECT_THAT(err, HasSubstr("; " + c.advice + "\n"));
  }
}

// A plan whose kept words hold what printing shows escaped names no command line, which would be
// printed as another (a line break as "\n", planning a reply with a backslash and an "n"): the
// plain advice in every view, no replan_command; the plan keeps its words, which plan the same
// items again.
TEST_F(ReplanTest, WordsThatPrintingEscapesNameNoCommandLine) {
  const std::string changesShow = "changes_show";
  const mcp::Tool& showTool = *std::find_if(mcp::tools().begin(), mcp::tools().end(),
                                            [&](const mcp::Tool& t) { return t.name == changesShow; });
  struct Case {
    std::vector<std::string> line;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {{"reviews", "reply", "<review>", "Thanks!\nWe fixed it."}, "plan it again (see `cvn help reviews reply`)"},
      {{"listing", "write", "Quillnote", "de-DE", "--fields", "{\t\"whatsNew\":\t\"Neu\"}"},
       "plan it again (see `cvn help listing write`)"},
      {{"win-back", "add", "Quillnote", "com.tidepool.quillnote.yearly", "--price", "19.99", "--offer-id", "back26",
        "--name", "Come back \u202Enow"},
       "plan it again (see `cvn help win-back add`)"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> line = filled(c.line);
    SCOPED_TRACE(::testing::PrintToString(line));
    const std::string id = plan(line);
    if (id.empty()) continue;
    const changes::ChangeSet first = store().load(id);
    EXPECT_EQ(first.arguments, line) << "kept as given";
    clock.advance(std::chrono::minutes(31));

    ASSERT_EQ(run({"changes", "show", id, "--json"}), 0) << err;
    JSONValue shown = JSONValue::parse(out);
    EXPECT_EQ(shown.find("replan_command"), nullptr) << out;
    EXPECT_EQ(shown.find("state_text")->stringValue(), "expired; " + c.advice);
    ASSERT_EQ(run(mcp::commandLine(showTool, JSONValue::object({{"id", id}}))), 0) << err;
    shown = JSONValue::parse(out);
    EXPECT_EQ(shown.find("replan_command"), nullptr) << out;
    EXPECT_EQ(shown.find("state_text")->stringValue(), "expired; " + c.advice);
    ASSERT_EQ(run({"changes", "show", id}), 0) << err;
    EXPECT_THAT(out, HasSubstr(": expired; " + c.advice + "\n"));
    ASSERT_EQ(run({"changes", "apply", id}), 1);
    EXPECT_THAT(err, HasSubstr("; " + c.advice + "\n"));

    const std::string again = plan(*first.arguments);
    if (again.empty()) continue;
    EXPECT_EQ(api::encodeValue(store().load(again).items).serialized(), api::encodeValue(first.items).serialized());
  }
}

// The command line a plan names is its kept words only where they print as they are and are what
// cvn keeps for them; a plan file edited by hand, or holding bytes no planner accepts, names none.
TEST(ReplanCommandTest, NamesOnlyWordsThatPrintAsTheyAreAndThatCvnKeeps) {
  changes::ChangeSet plan = changes::ChangeSet::create({.command = "ppp-prices", .appID = "1001", .now = {}});
  using Words = std::vector<std::string>;
  struct Case {
    Words kept;
    std::optional<std::string> named;
  };
  const std::vector<Case> cases = {
      {{"ppp-prices", "Quillnote", "--floor", "0.4", "--replay", "/tmp/c.json"},
       "cvn ppp-prices Quillnote --floor 0.4 --replay '/tmp/c.json'"},
      {{"ppp-prices", "Quill\xffnote"}, std::nullopt},
      {{"ppp-prices", "Quillnote\r"}, std::nullopt},
      {{"ppp-prices", "Quillnote", "--record", "/tmp/c.json"}, std::nullopt},
      {{"ppp-prices", "Quillnote", "--replay", "/tmp/a.json", "--replay", "/tmp/c.json"}, std::nullopt},
      {{"ppp-prices", "Quillnote", "--replay", "c.json"}, std::nullopt},
      {{"ppp-prices", "--floor=0.4", "Quillnote"}, std::nullopt},
      {{"ppp-prices", "Quillnote", "--json"}, std::nullopt},
      {{"ppp-prices", "Quillnote", "--no-such-option"}, std::nullopt},
  };
  for (const Case& c : cases) {
    plan.arguments = c.kept;
    EXPECT_EQ(replanCommand(plan), c.named) << ::testing::PrintToString(c.kept);
  }
}

// The words a plan keeps, from the command line as given: the options that decide what is planned
// (--account and --replay too, but not --json or --record), and no line at all where a word is
// read from standard input, a "@<file>" or a path relative to the working folder.
TEST(ReplanArgumentsTest, KeepsTheWordsThatPlanTheSameAgain) {
  using Words = std::vector<std::string>;
  struct Case {
    Words given;
    std::optional<Words> kept;
  };
  const std::vector<Case> cases = {
      {{"--json", "ppp-prices", "Quillnote", "--record", "/tmp/c.json", "--floor=0.4", "--account", "Acme"},
       Words{"ppp-prices", "Quillnote", "--floor", "0.4", "--account", "Acme"}},
      {{"ppp-prices", "Quillnote", "--replay", "/tmp/c.json"}, Words{"ppp-prices", "Quillnote", "--replay", "/tmp/c.json"}},
      {{"ppp-prices", "Quillnote", "--replay", "c.json"}, std::nullopt},
      {{"listing", "write", "Quillnote", "de-DE", "--fields", "-"}, std::nullopt},
      {{"listing", "write", "Quillnote", "de-DE", "--fields=@fr.json"}, std::nullopt},
      {{"listing", "write", "Quillnote", "de-DE", "--fields", "@/home/me/fr.json"}, std::nullopt},
      {{"reviews", "reply", "R1", "-"}, std::nullopt},
      {{"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", "/home/me/1.png", "shots/"}, std::nullopt},
      {{"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", "/home/me/1.png", "--replace"},
       Words{"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", "/home/me/1.png", "--replace"}},
      {{"reviews", "reply", "--account=Acme", "--replace", "--", "R1", "-1 star?"},
       Words{"reviews", "reply", "--replace", "--account", "Acme", "--", "R1", "-1 star?"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replanArguments(Arguments::parse(c.given)), c.kept) << ::testing::PrintToString(c.given);
  }
}

}  // namespace
}  // namespace cvn::cli::test
