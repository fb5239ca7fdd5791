#pragma once
// The one table of `cvn`'s commands, one row per command. A row holds everything about its command:
// its words, its help (synopsis, summary, examples), its lines in the usage overview and in its
// group's usage, the arguments it takes (options with their kinds, and the operands its MCP tool
// passes), the plans it saves, its handler and its MCP tool. Dispatch (commands.cpp), help, the
// overview and the group usages (command_help.cpp), the option checks (Arguments) and the MCP tools
// with their input schemas (mcp_server.cpp) are all read from it. Adding a command is adding its
// row in command_table.cpp and writing its handler (docs/architecture.md shows one).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::cli {

class Session;

// One argument of a command: an option, or an operand that its MCP tool passes.
struct Argument {
  enum class Kind {
    operand,   // one word after the command words
    repeated,  // any number of words after the command words (an array in the tool)
    value,     // --<name> <value>
    flag,      // --<name>
  };
  Kind kind = Kind::operand;
  // An option's name ("max-level"); an operand's property in the tool ("app").
  std::string_view name = {};
  // The JSON Schema type in the tool: "string", "number", "integer", "object", "boolean", "array".
  std::string_view type = {};
  // What the tool's schema says of it; empty: the tool does not pass it.
  std::string_view description = {};
  bool required = false;  // a call of the tool must give it

  bool isOption() const { return kind == Kind::value || kind == Kind::flag; }
  bool inTool() const { return !description.empty(); }
  // The tool's property: an option's name with "_" for "-" ("max_level"); an operand's name.
  std::string property() const;
};

// A name under which a saved plan records the command that made it (the planner's own name,
// "backfill-urls"), with the command's operands after the app where one planner serves several
// forms ("promo").
struct Planned {
  std::string_view name = {};
  std::string_view operands = {};
  // The command that reads what such a plan writes, to see what a run that was cut off wrote
  // (<app> stands for the plan's app); empty where no command reads it.
  std::string_view check = {};
};

struct Command {
  using Handler = int (*)(Session&);

  // The command words: "apps", "listing copy-urls", "listing notification-urls set".
  std::string_view words = {};
  // Runs the command once its options have been checked; returns the exit status and throws
  // UsageError or the core's errors. Null for a help topic whose forms are the rows after it
  // ("listing notification-urls"): a command line that names none of them is a usage error.
  Handler handler = nullptr;

  // Its help (`cvn help <words>`, `cvn <words> --help`): the usage lines, each starting "cvn ";
  // what it does, its options and notes, in lines without indentation; one example a line, each
  // starting "cvn ". Empty for a form of the topic before it and for a command kept out of the
  // help (the release diagnostics that only its group's usage names).
  std::string_view synopsis = {};
  std::string_view summary = {};
  std::string_view examples = {};

  // Every option it takes besides the global ones (globalOptions()), and the operands its MCP tool
  // passes, in the tool's order.
  std::vector<Argument> arguments = {};
  // The names its saved plans record; empty: it saves no plan.
  std::vector<Planned> planned = {};

  // Its MCP tool: what the tool does, and its name when that is not the words with "_" for " "
  // and "-" ("listing_copy_urls"). Empty description: no tool. A tool that plans answers with
  // the change set; every other answers with the command's --json output.
  std::string_view tool = {};
  std::string_view toolName = {};

  // In `cvn --help`: the heading of its section and its lines there (no indentation of their
  // own); empty lines: the command is not listed by itself.
  std::string_view section = {};
  std::string_view overview = {};
  // Its lines in its group's usage (`cvn help <group>`) when they are not its synopsis with its
  // summary below, and the group that lists it when that is not its first word.
  std::string_view groupUsage = {};
  std::string_view group = {};

  bool plans() const { return !planned.empty(); }
  bool hasHelp() const { return !synopsis.empty(); }
  // The group whose usage lists it; empty for a command of one word outside any group.
  std::string_view groupWord() const;
  std::string toolNameOrWords() const;
};

// A group of commands sharing a first word ("listing"), or the words of a help topic with forms
// ("listing notification-urls").
struct CommandGroup {
  std::string_view words = {};
  // The first line of its usage; empty: "Usage:".
  std::string_view heading = {};
  // Lines after its commands in its usage.
  std::string_view notes = {};
  // The usage error for a word that names none of its commands; "{}" stands for the word.
  std::string_view unknown = {};
};

// A section of `cvn --help`: its heading, and lines after its commands' lines.
struct OverviewSection {
  std::string_view heading = {};
  std::string_view lines = {};
};

// Every command, grouped as the overview groups them.
std::span<const Command> commands();
// The options every command takes: --account, --json, --help, --version, --record, --replay.
std::span<const Argument> globalOptions();
std::span<const CommandGroup> commandGroups();
std::span<const OverviewSection> overviewSections();
// The start of `cvn --help`, before its sections.
std::string_view overviewIntro();

// The command whose words begin `words` (the most words that match), or null.
const Command* findCommand(std::span<const std::string> words);
// The group of exactly these words, or null.
const CommandGroup* findGroup(std::string_view words);

}  // namespace cvn::cli
