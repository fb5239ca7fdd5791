// The rules every `cvn` command keeps: help per command, exit statuses and JSON errors.

#include "cli/command_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli_test_support.h"
#include "cli/command_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"
#include "core/localization/backfill_urls.h"
#include "core/localization/carry.h"
#include "core/localization/force_update.h"
#include "core/localization/locale_add.h"
#include "core/localization/locale_write.h"
#include "core/localization/smart_update.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/subscription_pricing.h"
#include "core/release/build_attach.h"
#include "core/release/submit.h"
#include "core/release/versions.h"
#include "core/reviews/review_replies.h"
#include "core/sales/sales_load.h"
#include "core/sales/sales_sync.h"
#include "core/uploads/screenshot_upload.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The command words of every line of the overview that shows a command ("cvn listing add ..." ->
// "listing add"; "cvn apps [<query>]" -> "apps").
std::set<std::string> overviewCommands() {
  std::set<std::string> commands;
  std::istringstream lines(usage());
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  cvn ")) continue;
    std::istringstream words(line.substr(6));
    std::string first, second;
    words >> first >> second;
    if (first == "help" || first.starts_with("[")) continue;
    const bool group = isCommandGroup(first) && !second.empty() && second[0] >= 'a' && second[0] <= 'z';
    if (!group) {
      commands.insert(first);
      continue;
    }
    // "cvn offer-codes list|add|deactivate ..." shows three commands.
    std::istringstream alternatives(second);
    for (std::string word; std::getline(alternatives, word, '|');) commands.insert(first + " " + word);
  }
  return commands;
}

std::vector<std::string> split(std::string_view command) {
  std::vector<std::string> words;
  std::istringstream in{std::string(command)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(CommandHelpTable, EveryCommandOfTheOverviewHasAnEntryWithAnExample) {
  for (const std::string& command : overviewCommands()) {
    const std::vector<std::string> words = split(command);
    const Command* entry = findCommandHelp(words[0], words.size() > 1 ? words[1] : "");
    EXPECT_TRUE(entry != nullptr && entry->words == command) << "no help entry: " << command;
  }
  std::set<std::string_view> seen;
  for (const Command& entry : commands()) {
    EXPECT_TRUE(seen.insert(entry.words).second) << "twice: " << entry.words;
    // Every command says what it does once, in its summary, under its own usage.
    if (entry.handler != nullptr) {
      EXPECT_THAT(std::string(entry.synopsis), StartsWith("cvn " + std::string(entry.words))) << entry.words;
      EXPECT_FALSE(entry.brief().empty()) << entry.words;
    }
    if (!entry.hasHelp()) continue;
    EXPECT_THAT(helpText(entry), StartsWith("Usage:\n  cvn " + std::string(entry.words))) << entry.words;
    EXPECT_THAT(std::string(entry.examples), StartsWith("cvn ")) << entry.words;
  }
}

// Every text that says what a command does says what the core does, in the same words: the help,
// the group's usage, the overview and the MCP tool of copy-urls name the support and privacy policy
// URLs (never the marketing URL), and remove-locales --all keeps en-US.
TEST(CommandHelpTable, EveryTextOfACommandSaysTheSame) {
  struct Case {
    std::vector<std::string> words;
    std::string says;
    std::string never;
  };
  for (const Case& c : std::vector<Case>{
           {{"listing", "copy-urls"}, "support and privacy policy URLs", "marketing"},
           {{"listing", "remove-locales"}, "every locale but en-US", "primary"},
       }) {
    const Command* command = findCommand(c.words);
    ASSERT_NE(command, nullptr);
    const std::string overview = usage();
    const std::string line = overview.substr(overview.find("  cvn " + std::string(command->words) + " "));
    for (std::string text : {helpText(*command), groupHelpText(c.words[0]), command->toolDescription(),
                             line.substr(0, line.find("\n  cvn "))}) {
      // Read as one line, however it is wrapped.
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      EXPECT_THAT(text, HasSubstr(c.says)) << command->words;
      EXPECT_THAT(text, Not(HasSubstr(c.never))) << command->words;
    }
  }
}

// The help of the sales commands states the limits the core keeps (a year of days, the sales
// screen's period and the 14 days around each change), so the numbers it prints are core's own.
TEST(CommandHelpTable, TheSalesHelpStatesTheCoresLimits) {
  using namespace sales::SalesHistory;
  for (const auto& [words, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"sales", "sync"}, fmt::format("1 to {} (default {}:", maxDays, defaultDays + windowDays)},
           {{"sales", "summary"}, fmt::format("(1 to {}; default {})", maxDays, defaultDays)},
       }) {
    const Command* command = findCommand(words);
    ASSERT_NE(command, nullptr);
    EXPECT_THAT(std::regex_replace(helpText(*command), std::regex("\\s+"), " "), HasSubstr(says));
  }
}

// An expired plan that names no command line names the help of the command that makes it: every
// planner's recorded name leads to a command of the tool with help. A line is named only when its
// command makes plans of the plan's name.
TEST(CommandHelpTable, EveryPlannedCommandNamesTheHelpOfTheCommandThatMakesIt) {
  namespace loc = localization;
  for (std::string_view planned :
       {loc::BackfillURLs::command, loc::Carry::command(loc::Carry::Field::whatsNew),
        loc::Carry::command(loc::Carry::Field::promotionalText), loc::SmartUpdate::command, loc::ForceUpdate::command,
        loc::LocaleWrite::command, loc::LocaleAdd::addCommand, loc::LocaleAdd::addAllCommand,
        std::string_view("remove"), std::string_view("set-notifications"), pricing::PPP::kCommand,
        pricing::SubscriptionPricing::kEqualizeCommand, pricing::SubscriptionPricing::kMatchUSCommand,
        pricing::SubscriptionPricing::kClearPendingCommand, release::Submit::command, release::BuildAttach::command,
        release::Versions::createCommand, release::Versions::renameCommand, uploads::ScreenshotUpload::command,
        reviews::ReviewReplies::replyCommand, reviews::ReviewReplies::deleteCommand, std::string_view("add-product"),
        std::string_view("submit-product"), std::string_view("cancel-submission"), std::string_view("add-offer-code"),
        std::string_view("delete-offer-code"), std::string_view("win-back"), std::string_view("win-back-delete")}) {
    const std::optional<std::string> help = replanHelp(planned);
    ASSERT_TRUE(help) << planned;
    const std::vector<std::string> words = split(help->substr(std::string_view("cvn help ").size()));
    const Command* entry = findCommandHelp(words[0], words.size() > 1 ? words[1] : "");
    ASSERT_NE(entry, nullptr) << *help;
    EXPECT_EQ(*help, "cvn help " + std::string(entry->words)) << planned;
  }
  EXPECT_EQ(replanHelp("carry-promo"), "cvn help listing carry");
  EXPECT_EQ(replanHelp("set-notifications"), "cvn help listing notification-urls");
  EXPECT_EQ(replanHelp("no-such-planner"), std::nullopt);

  changes::ChangeSet plan = changes::ChangeSet::create({.command = "ppp-prices", .appID = "1001", .now = {}});
  EXPECT_EQ(replanCommand(plan), std::nullopt);
  plan.arguments = std::vector<std::string>{"ppp-prices", "Quillnote Pro", "--floor", "0.4"};
  EXPECT_EQ(replanCommand(plan), "cvn ppp-prices 'Quillnote Pro' --floor 0.4");
  for (const std::vector<std::string>& other : std::vector<std::vector<std::string>>{
           {}, {"listing", "carry", "Quillnote", "promo"}, {"no-such-command", "Quillnote"}}) {
    plan.arguments = other;
    EXPECT_EQ(replanCommand(plan), std::nullopt) << ::testing::PrintToString(other);
  }
}

// What a run that was cut off may have written is read with a command of the tool.
TEST(CommandHelpTable, EveryCheckCommandIsACommandOfTheTool) {
  EXPECT_EQ(checkCommand("ppp-prices", "1001"), "cvn prices 1001");
  EXPECT_EQ(checkCommand("submit", "1001", "MAC_OS"), "cvn release status --platform mac_os");
  EXPECT_EQ(checkCommand("add-all", "1001", "MAC_OS"), "cvn listing metadata 1001 --platform mac_os");
  EXPECT_EQ(checkCommand("reply", ""), "cvn reviews inbox");
  EXPECT_EQ(checkCommand("upload-screenshots", "1001"), std::nullopt);
  EXPECT_EQ(checkCommand("no-such-planner", "1001"), std::nullopt);
  for (std::string_view planned :
       {"set-locale", "set-notifications", "reply", "ppp-prices", "add-product", "submit", "create-version"}) {
    const std::optional<std::string> command = checkCommand(planned, "1001");
    ASSERT_TRUE(command) << planned;
    const std::vector<std::string> words = split(command->substr(4));
    const Command* help = findCommandHelp(words[0], words.size() > 1 ? words[1] : "");
    ASSERT_NE(help, nullptr) << *command;
    EXPECT_THAT(helpText(*help), StartsWith("Usage:\n  cvn " + std::string(help->words))) << *command;
    EXPECT_THAT(*command, StartsWith("cvn " + std::string(help->words))) << *command;
  }
}

// A reading command that needs more than the app (the product of an offer code) takes it from the
// command line the plan keeps; where the plan does not say, no command line is named.
TEST(CommandHelpTable, ACheckCommandNamesWhatThePlansCommandLineGave) {
  struct Case {
    std::string_view planned;
    std::string_view app;
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"add-offer-code", "1001", {"offer-codes", "add", "Quillnote", "com.x.pro", "SPRING26", "--duration", "ONE_WEEK"},
            "cvn offer-codes list 1001 com.x.pro"},
           {"delete-offer-code", "1001", {"offer-codes", "deactivate", "--", "Quillnote", "com.x pro", "-A"},
            "cvn offer-codes list 1001 'com.x pro'"},
           {"win-back", "1001", {"win-back", "add", "Quillnote", "com.x.pro", "--price", "9.99", "--offer-id", "b", "--name", "n"},
            "cvn win-back list 1001 com.x.pro"},
           {"add-offer-code", "1001", {}, std::nullopt},
           {"win-back-delete", "", {"win-back", "delete", "6477000000"}, std::nullopt},
           {"ppp-prices", "1001", {}, "cvn prices 1001"},
           // A line that printing changes, or kept words that would not be named to plan again.
           {"add-offer-code", "1001", {"offer-codes", "add", "Quillnote", "com.x\npro", "SPRING26"}, std::nullopt},
           {"win-back", "1001", {"win-back", "add", "Quillnote", "com.x.pro", "--price", "9.99", "--offer-id", "b",
                                 "--name", "\u202Eback"}, std::nullopt},
           {"add-offer-code", "1001", {"offer-codes", "add", "Quillnote", "com.x.pro", "S", "--record", "/tmp/c.json"},
            std::nullopt},
           {"ppp-prices", "1001\u200F", {}, std::nullopt},
       }) {
    EXPECT_EQ(checkCommand(c.planned, c.app, "", c.arguments), c.expected) << c.planned;
  }
}

class HelpTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    transport = scripted;
  }
  std::shared_ptr<cvn::testing::ScriptedTransport> scripted = std::make_shared<cvn::testing::ScriptedTransport>();
};

// Every way of asking for one command's help prints it, with an example, and touches nothing.
TEST_F(HelpTest, EveryCommandHasItsOwnHelp) {
  for (const Command& entry : commands()) {
    if (!entry.hasHelp()) continue;
    std::vector<std::string> words = split(entry.words);
    words.push_back("--help");
    ASSERT_EQ(run(words), 0) << entry.words << ": " << err;
    EXPECT_THAT(out, HasSubstr("Examples:\n  cvn ")) << entry.words;
    EXPECT_EQ(out, helpText(entry));
    EXPECT_TRUE(err.empty()) << err;
    words.pop_back();
    words.insert(words.begin(), "help");
    ASSERT_EQ(run(words), 0) << entry.words;
    EXPECT_EQ(out, helpText(entry));
  }
  EXPECT_TRUE(scripted->requests().empty());
  EXPECT_TRUE(keychain->items().empty());
}

TEST_F(HelpTest, GroupsAndUnknownTopics) {
  // A bare group is an incomplete command line: its help on standard error, exit 2.
  std::set<std::string> groups;
  for (const Command& entry : commands()) {
    const std::vector<std::string> words = split(entry.words);
    if (words.size() == 2) groups.insert(words[0]);
  }
  for (const std::string& group : groups) {
    EXPECT_EQ(run({group}), 2) << group;
    EXPECT_THAT(err, HasSubstr("cvn: Missing " + group + " command\n")) << group;
    EXPECT_THAT(err, HasSubstr("cvn help " + group + " <command>")) << group;
    EXPECT_TRUE(out.empty()) << group;
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"help", group},
                                                  std::vector<std::string>{group, "--help"},
                                                  std::vector<std::string>{group, "help"}}) {
      EXPECT_EQ(run(asked), 0) << group;
      EXPECT_THAT(out, HasSubstr("cvn " + group + " ")) << group;
    }
  }
  for (const std::vector<std::string>& unknown :
       {std::vector<std::string>{"help", "bogus"}, std::vector<std::string>{"help", "listing", "bogus"},
        std::vector<std::string>{"bogus", "--help"}, std::vector<std::string>{"changes", "bogus", "--help"}}) {
    EXPECT_EQ(run(unknown), 2) << unknown.back();
    EXPECT_THAT(err, HasSubstr("No help for")) << err;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_THAT(out, StartsWith("cvn 0."));
}

// Every group answers a word that names none of its commands with its own usage error, and its help
// (`<group> --help`, and `<group> help` the same) starts with its heading: each text where the
// group's entry puts it, none shifted into another's place.
TEST_F(HelpTest, EveryGroupHasItsUnknownWordMessageAndItsHeading) {
  constexpr std::string_view kAppUsage = "Usage (<app> is an app ID, bundle ID or name";
  struct Case {
    std::string words;
    std::string unknown;  // for the word "bogus"
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {"account", "Unknown account command \"bogus\"; see `cvn help account`", "Usage:"},
      {"offer-codes", "Unknown offer-codes command \"bogus\"; see `cvn offer-codes help`",
       std::string(kAppUsage) + "; <product ID> a subscription's or in-app purchase's):"},
      {"win-back", "Unknown win-back command \"bogus\"; see `cvn win-back help`", std::string(kAppUsage) + "):"},
      {"changes", "Unknown changes command \"bogus\"; see `cvn help changes`", "Usage:"},
      {"listing", "Unknown listing command \"bogus\"; see `cvn listing help`",
       std::string(kAppUsage) + "; --platform ios|mac_os|tv_os|vision_os, default ios):"},
      {"listing notification-urls",
       "Usage: cvn listing notification-urls list | set <URL template> [--apps <app>,...]", "Usage:"},
      {"reviews", "Unknown reviews command \"bogus\"; see `cvn reviews help`", std::string(kAppUsage) + "):"},
      {"release", "Unknown release command \"bogus\"; see `cvn release help`",
       std::string(kAppUsage) + "; --platform ios (default), mac_os, tv_os, vision_os):"},
      {"screenshots", "Unknown screenshots command \"bogus\"; see `cvn screenshots help`",
       std::string(kAppUsage) + "; --platform ios|mac_os|tv_os|vision_os, default ios):"},
      {"sales", "Unknown sales command \"bogus\"; see `cvn help sales`",
       "Sales (the vendor number of `cvn vendor-number`; read with the account's reports key when it has one)"},
      {"ai", "Unknown ai command \"bogus\"; see `cvn help ai`", "Usage:"},
      {"tools", "Unknown tools command \"bogus\"; see `cvn help tools`", "Usage:"},
      {"demo", "Unknown demo command \"bogus\"; usage: cvn demo reset", "Usage:"},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) covered.insert(c.words);
  for (const CommandGroup& group : commandGroups()) {
    EXPECT_TRUE(covered.contains(std::string(group.words))) << group.words;
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> words = split(c.words);
    words.push_back("bogus");
    EXPECT_EQ(run(words), 2);
    EXPECT_EQ(err, "cvn: " + c.unknown + "\n");
    EXPECT_TRUE(out.empty()) << out;

    words.back() = "--help";
    ASSERT_EQ(run(words), 0) << err;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine);
    EXPECT_THAT(out, Not(HasSubstr("{}")));
    EXPECT_THAT(out, Not(HasSubstr("Unknown ")));

    // The word "help" after the group asks for the same help.
    const std::string help = out;
    words.back() = "help";
    EXPECT_EQ(run(words), 0) << err;
    EXPECT_EQ(out, help);
    EXPECT_TRUE(err.empty()) << err;
  }
}

// Every group's usage shows its commands' usage lines two columns in and what each does six columns
// in: the heading, usage lines, what they do (or a usage line going on) and notes, nothing between;
// a note that is a list item ("- ") goes on two columns in.
TEST(CommandHelpTable, GroupUsagesIndentAlike) {
  std::set<std::string> groups;
  for (const Command& command : commands()) {
    if (!command.groupWord().empty()) groups.insert(std::string(command.groupWord()));
  }
  ASSERT_GT(groups.size(), 10u);
  for (const std::string& group : groups) {
    // Each group has its entry, so that a word naming none of its commands is the group's error.
    EXPECT_NE(findGroup(group), nullptr) << group;
    std::istringstream lines(groupHelpText(group));
    bool inListItem = false;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t indent = line.find_first_not_of(' ');
      if (indent == 2) {
        EXPECT_TRUE(line.starts_with("  cvn ") || inListItem) << group << ": " << line;
      } else {
        EXPECT_TRUE(indent == 0 || indent >= 6) << group << ": " << line;
      }
      if (indent == 0) inListItem = line.starts_with("- ");
    }
  }
}

// Every command a group's usage lists has its own help (`cvn help release states`).
TEST_F(HelpTest, EveryCommandOfAGroupsUsageHasItsHelp) {
  std::set<std::string> groups;
  for (const Command& command : commands()) {
    if (!command.groupWord().empty()) groups.insert(std::string(command.groupWord()));
  }
  for (const std::string& group : groups) {
    std::istringstream lines(groupHelpText(group));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("  cvn ")) continue;
      std::vector<std::string> words = split(line.substr(6));
      // The command's words: the group's word, or a command of the group named by its other word.
      std::vector<std::string> asked = {"help", words[0]};
      if (words[0] == group && words.size() > 1) asked.push_back(words[1]);
      EXPECT_EQ(run(asked), 0) << line << ": " << err;
      EXPECT_THAT(out, StartsWith("Usage:\n  cvn " + words[0])) << line;
    }
  }
}

// The parser knows every option with one kind, and each option a command takes is documented: in
// its help, or in its group's usage where the help leaves it out (--platform in the group's heading).
TEST(CommandTable, EveryOptionHasOneKindAndIsDocumented) {
  std::map<std::string_view, Argument::Kind> kinds;
  for (const Argument& option : globalOptions()) kinds.emplace(option.name, option.kind);
  for (const Command& command : commands()) {
    for (const Argument& argument : command.arguments) {
      if (!argument.isOption()) continue;
      const auto [known, added] = kinds.emplace(argument.name, argument.kind);
      EXPECT_EQ(known->second, argument.kind) << command.words << " --" << argument.name;
      const std::string documented = (command.hasHelp() ? helpText(command) : std::string()) +
                                     (command.groupWord().empty() ? std::string() : groupHelpText(command.groupWord()));
      EXPECT_THAT(documented, HasSubstr("--" + std::string(argument.name))) << command.words;
    }
    if (command.handler == nullptr) {
      EXPECT_TRUE(command.hasHelp() && findGroup(command.words) != nullptr) << command.words << ": a topic needs help";
    }
    EXPECT_TRUE(command.handler != nullptr || command.arguments.empty()) << command.words;
  }
}

// Each command runs only with the options its row lists: any other is refused with the command's
// words, before anything is read; every listed one passes the check.
TEST_F(HelpTest, EveryCommandRefusesTheOptionsItsRowDoesNotList) {
  std::map<std::string_view, Argument::Kind> options;
  for (const Command& command : commands()) {
    for (const Argument& argument : command.arguments) {
      if (argument.isOption()) options.emplace(argument.name, argument.kind);
    }
  }
  for (const Command& command : commands()) {
    if (command.handler == nullptr) continue;
    const std::vector<std::string> words = split(command.words);
    bool refusedOne = false;
    for (const auto& [name, kind] : options) {
      std::vector<std::string> line = words;
      line.push_back("--" + std::string(name));
      if (kind == Argument::Kind::value) line.push_back("x");
      const bool listed = std::any_of(command.arguments.begin(), command.arguments.end(),
                                      [&](const Argument& argument) { return argument.isOption() && argument.name == name; });
      if (listed) {
        EXPECT_NO_THROW(Arguments::parse(line).allowOnly(command)) << command.words << " --" << name;
      } else if (!refusedOne) {
        refusedOne = true;
        EXPECT_EQ(run(line), 2) << command.words;
        EXPECT_THAT(err, HasSubstr("`cvn " + std::string(command.words) + "` takes no option --" + std::string(name)));
      }
    }
  }
  EXPECT_TRUE(scripted->requests().empty());
  EXPECT_TRUE(keychain->items().empty());
}

struct ExitCase {
  std::string name;
  std::vector<std::string> args;
  int status;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitStatusTest : public HelpTest, public ::testing::WithParamInterface<ExitCase> {};

// Usage errors exit 2 whatever part of the command line is wrong; with --json the error is JSON.
TEST_P(ExitStatusTest, HasTheStatusOfItsKindAndAJSONError) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(run(c.args), c.status) << err;
  std::vector<std::string> json = c.args;
  json.push_back("--json");
  EXPECT_EQ(run(json), c.status);
  const api::JSONValue error = api::JSONValue::parse(err);
  ASSERT_NE(error.find("error"), nullptr) << err;
  EXPECT_NE(error.find("error")->find("message"), nullptr);
  EXPECT_EQ(*error.find("error")->find("kind"), api::JSONValue(c.status == 2 ? "usage" : "invalidCredentials")) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ExitStatusTest,
    ::testing::Values(ExitCase{"EmptyPlanID", {"changes", "show", ""}, 2},
                      ExitCase{"MalformedPlanID", {"changes", "apply", "nope"}, 2},
                      ExitCase{"UnknownField", {"listing", "write", "1001", "de-DE", "--fields", R"({"nme":"x"})"}, 2},
                      ExitCase{"UnknownHelpTopic", {"help", "bogus"}, 2},
                      ExitCase{"NoAccount", {"apps"}, 1}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// One row of the key table in docs/cli.md: a command line and the keys of its --json report.
struct KeyRow {
  std::vector<std::string> args;
  bool array = false;
  std::vector<std::string> keys;
};

std::vector<KeyRow> documentedKeys() {
  std::vector<KeyRow> rows;
  const std::optional<std::string> docs = platform::readFile(CVN_CLI_DOCS);
  if (!docs) return rows;
  std::istringstream lines(*docs);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("### The keys of each command")) inTable = true;
    if (!inTable || !line.starts_with("| `")) continue;
    const std::size_t commandEnd = line.find('`', 3);
    const std::size_t keysStart = line.find('`', commandEnd + 1);
    const std::size_t keysEnd = line.find('`', keysStart + 1);
    KeyRow row;
    row.args = split(line.substr(3, commandEnd - 3));
    std::string keys = line.substr(keysStart + 1, keysEnd - keysStart - 1);
    row.array = keys.starts_with("[");
    if (row.array) keys = keys.substr(1, keys.size() - 2);
    std::istringstream names(keys);
    for (std::string name; std::getline(names, name, ',');) {
      row.keys.push_back(name.substr(name.find_first_not_of(' ')));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether `keys` are `documented` with some left out, in the documented order.
bool inDocumentedOrder(const std::vector<std::string>& keys, const std::vector<std::string>& documented) {
  auto next = documented.begin();
  for (const std::string& key : keys) {
    next = std::find(next, documented.end(), key);
    if (next == documented.end()) return false;
    ++next;
  }
  return true;
}

std::vector<std::string> keysOf(const api::JSONValue& object, const std::string& text) {
  // JSONValue sorts its members: the printed order is read from the text.
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [key, value] : *object.ifObject()) {
    found.emplace_back(text.find("\n  \"" + key + "\": "), key);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> keys;
  for (const auto& [at, key] : found) keys.push_back(key);
  return keys;
}

class JSONKeysTest : public DemoCliTest {
 protected:
  void SetUp() override {
    DemoCliTest::SetUp();
    environment["EXCHANGE_RATES_PATH"] = CVN_DEMO_RATES;
  }
};

// Every command's --json report keeps the keys docs/cli.md gives it, on the demo account.
TEST_F(JSONKeysTest, EveryCommandPrintsTheKeysItsDocumentationNames) {
  const std::vector<KeyRow> rows = documentedKeys();
  ASSERT_GT(rows.size(), 40u) << "the key table of " << CVN_CLI_DOCS;
  // The demo has no AI service: `ai test` asks a model that answers every batch.
  environment["CVN_AI_BACKEND"] = "anthropic";
  environment["ANTHROPIC_API_KEY"] = "sk-ant-test";
  transport = std::make_shared<ModelAndStore>(demo.server);
  std::string lastPlan;
  for (const KeyRow& row : rows) {
    std::vector<std::string> args = row.args;
    std::replace(args.begin(), args.end(), std::string("<id>"), lastPlan);
    args.push_back("--json");
    const std::string line = row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : "");
    if (run(args) != 0) {
      ADD_FAILURE() << line << ": " << err;
      continue;
    }
    const api::JSONValue json = api::JSONValue::parse(out);
    if (row.array) {
      ASSERT_TRUE(json.isArray()) << line;
      std::set<std::string> undocumented;
      for (const api::JSONValue& element : *json.ifArray()) {
        ASSERT_TRUE(element.isObject()) << line;
        for (const auto& [key, value] : *element.ifObject()) {
          if (std::find(row.keys.begin(), row.keys.end(), key) == row.keys.end()) undocumented.insert(key);
        }
      }
      EXPECT_TRUE(undocumented.empty()) << line << ": " << ::testing::PrintToString(undocumented);
      continue;
    }
    ASSERT_TRUE(json.isObject()) << line;
    const std::vector<std::string> keys = keysOf(json, out);
    EXPECT_TRUE(inDocumentedOrder(keys, row.keys)) << line << ": " << ::testing::PrintToString(keys);
    if (const api::JSONValue* id = json.find("changeset_id"); id != nullptr && id->isString()) lastPlan = *id->ifString();
  }
  EXPECT_FALSE(lastPlan.empty()) << "no row made a plan";
}

// `price-ladders` names the first territory whose read failed in `error`, after the keys it always
// prints, as its row documents.
TEST_F(JSONKeysTest, APriceLadderThatCouldNotBeReadIsTheReportsError) {
  auto refusing = std::make_shared<cvn::testing::ScriptedTransport>();
  refusing->otherwise(cvn::testing::ScriptedAnswer(
      [server = demo.server](const client::HTTPRequest& request, std::stop_token stop) {
        if (request.url.find("/appPricePoints?") == std::string::npos) return server->send(request, stop);
        return cvn::testing::ScriptedAnswer::apiError(403, "FORBIDDEN_ERROR",
                                                      "The API key in use does not allow this request")(request, stop);
      }));
  transport = refusing;
  const std::vector<KeyRow> rows = documentedKeys();
  const auto row = std::find_if(rows.begin(), rows.end(), [](const KeyRow& r) { return r.args[0] == "price-ladders"; });
  ASSERT_NE(row, rows.end());
  std::vector<std::string> args = row->args;
  args.push_back("--json");
  ASSERT_EQ(run(args), 1) << err;
  const api::JSONValue json = api::JSONValue::parse(out);
  const std::vector<std::string> keys = keysOf(json, out);
  EXPECT_TRUE(inDocumentedOrder(keys, row->keys)) << ::testing::PrintToString(keys);
  EXPECT_EQ(json["error"], api::JSONValue("USA: The API key in use does not allow this request"));
}

// The words of an example as a shell reads them: quotes taken off; a leading NAME=value goes into
// `environment`; "< file" is left out, so standard input stays closed.
std::vector<std::string> exampleWords(std::string_view line, platform::Environment& environment) {
  std::vector<std::string> words = shellWords(line);
  for (auto it = words.begin(); it != words.end();) {
    it = *it == "<" ? words.erase(it, std::min(it + 2, words.end())) : it + 1;
  }
  while (!words.empty() && words.front() != "cvn" && words.front().find('=') != std::string::npos) {
    const std::size_t equals = words.front().find('=');
    environment[words.front().substr(0, equals)] = words.front().substr(equals + 1);
    words.erase(words.begin());
  }
  return words;
}

class ExamplesTest : public JSONKeysTest {
 protected:
  void SetUp() override {
    JSONKeysTest::SetUp();
    // No Claude Code of this machine answers a translation.
    environment["CVN_CLAUDE_PATH"] = (home / "no-claude").string();
  }
};

// Every example of every command's help runs as written on the demo account, with standard input
// closed: none is a usage error. Examples that need what the demo lacks (an AI service, a file of
// the reader's own) may fail with status 1.
TEST_F(ExamplesTest, EveryExampleRunsWithoutAUsageError) {
  std::size_t ran = 0;
  for (const Command& entry : commands()) {
    std::istringstream lines{std::string(entry.examples)};
    for (std::string line; std::getline(lines, line);) {
      const platform::Environment saved = environment;
      std::vector<std::string> words = exampleWords(line, environment);
      ASSERT_FALSE(words.empty()) << line;
      ASSERT_EQ(words.front(), "cvn") << line;
      words.erase(words.begin());
      EXPECT_NE(run(words), kExitUsage) << line << ": " << err;
      environment = saved;
      ++ran;
    }
  }
  EXPECT_GT(ran, 100u);
  EXPECT_TRUE(keychain->items().empty());
}

// The printed records keep a key written as null apart from one left out: a planner that plans
// nothing prints a null changeset_id and neither expires nor items, and the plan view writes the
// version members of a plan made without a version as null and leaves out the report it lacks.
TEST_F(JSONKeysTest, NullAndAbsentKeysStayApart) {
  ASSERT_EQ(run({"release", "set-version", "Quillnote", "2.5", "--json"}), 0) << err;
  EXPECT_EQ(out, "{\n  \"changeset_id\": null,\n  \"notes\": [\n    \"The newest version is 2.5 already.\"\n  ]\n}\n");

  ASSERT_EQ(run({"listing", "notification-urls", "set", "https://example.com/n?app={suffix}", "--json"}), 0) << err;
  const api::JSONValue planned = api::JSONValue::parse(out);
  const api::JSONValue* id = planned.find("changeset_id");
  ASSERT_TRUE(id != nullptr && id->isString()) << out;
  ASSERT_EQ(run({"changes", "show", *id->ifString(), "--json"}), 0) << err;
  const api::JSONValue shown = api::JSONValue::parse(out);
  for (const char* key : {"version", "version_id", "version_state"}) {
    const api::JSONValue* value = shown.find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_TRUE(value->isNull()) << key << ": " << value->serialized();
  }
  EXPECT_EQ(shown.find("report"), nullptr);
  EXPECT_EQ(shown.find("clean"), nullptr);
}

}  // namespace
}  // namespace cvn::cli::test
