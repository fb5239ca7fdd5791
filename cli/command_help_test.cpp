// The rules every `cvn` command keeps: help per command, exit statuses and JSON errors.

#include "cli/command_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "testing/scripted_transport.h"

namespace cvn::cli::test {
namespace {

using ::testing::HasSubstr;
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
    const CommandHelp* entry = findCommandHelp(words[0], words.size() > 1 ? words[1] : "");
    EXPECT_TRUE(entry != nullptr && entry->command == command) << "no help entry: " << command;
  }
  std::set<std::string_view> seen;
  for (const CommandHelp& entry : commandHelp()) {
    EXPECT_TRUE(seen.insert(entry.command).second) << "twice: " << entry.command;
    EXPECT_THAT(std::string(entry.usage), StartsWith("cvn " + std::string(entry.command))) << entry.command;
    EXPECT_THAT(std::string(entry.examples), StartsWith("cvn ")) << entry.command;
    EXPECT_FALSE(entry.about.empty()) << entry.command;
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
  for (const CommandHelp& entry : commandHelp()) {
    std::vector<std::string> words = split(entry.command);
    words.push_back("--help");
    ASSERT_EQ(run(words), 0) << entry.command << ": " << err;
    EXPECT_THAT(out, HasSubstr("Examples:\n  cvn ")) << entry.command;
    EXPECT_EQ(out, helpText(entry));
    EXPECT_TRUE(err.empty()) << err;
    words.pop_back();
    words.insert(words.begin(), "help");
    ASSERT_EQ(run(words), 0) << entry.command;
    EXPECT_EQ(out, helpText(entry));
  }
  EXPECT_TRUE(scripted->requests().empty());
  EXPECT_TRUE(keychain->items().empty());
}

TEST_F(HelpTest, GroupsAndUnknownTopics) {
  // A bare group is an incomplete command line: its help on standard error, exit 2.
  std::set<std::string> groups;
  for (const CommandHelp& entry : commandHelp()) {
    const std::vector<std::string> words = split(entry.command);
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

}  // namespace
}  // namespace cvn::cli::test
