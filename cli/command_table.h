#pragma once
// The one table of `cvn`'s commands, one row per command. A row holds everything about its command:
// its words, its usage and what it does (said once, in its summary), its examples, its usage in the
// overview, the arguments it takes (options with their kinds, and the operands its MCP tool
// passes), the plans it saves, its handler and whether it is an MCP tool. Dispatch (commands.cpp),
// help, the overview and the group usages (command_help.cpp), the option checks (Arguments), the
// command line a saved plan keeps (replanArguments) and the MCP tools with their descriptions and
// input schemas (mcp_server.cpp) are all read from it: each
// text that says what a command does is its summary or the summary's first sentence. Adding a
// command is adding its row in command_table.cpp and writing its handler (docs/architecture.md
// shows one).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::cli {

class Session;

// One argument of a command: an option, or an operand that its MCP tool passes (a planner's
// operands are all listed, in their order, so that what each word names is known).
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
  // What a word given for it names, which decides whether the command line makes a plan again.
  enum class Input {
    text,                     // the word itself
    path,                     // a file or folder: read again only when the path is absolute
    textOrStandardInput,      // the word itself; "-": standard input
    textFileOrStandardInput,  // the word itself; "@<file>": that file's text; "-": standard input
  };
  Input input = Input::text;
  // Whether the command line that makes a plan again keeps it: not an option that changes only
  // what is printed or recorded beside the run (--json, --record), or one that no command sees.
  bool replayed = true;

  bool isOption() const { return kind == Kind::value || kind == Kind::flag; }
  bool inTool() const { return !description.empty(); }
  // The tool's property: an option's name with "_" for "-" ("max_level"); an operand's name.
  std::string property() const;
};

// A name under which a saved plan records the command that made it (the planner's own name,
// "backfill-urls").
struct Planned {
  std::string_view name = {};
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

  // Its usage lines, each starting "cvn "; empty for a topic, whose usage is its forms'.
  std::string_view synopsis = {};
  // What it does, its options and notes, in sentences without line breaks (they are wrapped where
  // shown): its help and its group's usage show all of it, the overview and its MCP tool the first
  // sentence (brief()). Empty for a topic, whose forms say what each does.
  std::string_view summary = {};
  // Its examples, one a line, each starting "cvn "; empty for a form of a topic, whose help is the
  // topic's.
  std::string_view examples = {};

  // Every option it takes besides the global ones (globalOptions()), and the operands its MCP tool
  // passes, in the tool's order.
  std::vector<Argument> arguments = {};
  // The names its saved plans record; empty: it saves no plan.
  std::vector<Planned> planned = {};

  // Whether it is an MCP tool (toolDescription() says what the tool does), and the tool's name when
  // that is not the words with "_" for " " and "-" ("listing_copy_urls"). A tool that plans
  // answers with the change set; every other answers with the command's --json output.
  bool tool = false;
  std::string_view toolName = {};

  // In `cvn --help`: the heading of its section and its usage lines there (no indentation of their
  // own), which the first sentence of its summary follows; empty lines: the command is not listed
  // by itself.
  std::string_view section = {};
  std::string_view overview = {};
  // The group whose usage lists it when that is not its first word.
  std::string_view group = {};

  bool plans() const { return !planned.empty(); }
  // Whether `cvn help <words>` shows it: every command but the forms of a topic.
  bool hasHelp() const { return !examples.empty(); }
  // The first sentence of its summary, without its full stop ("Plans copying the en-US support and
  // privacy policy URLs into every locale without one").
  std::string brief() const;
  // What its MCP tool does: brief(), and for a planner that the plan is saved for review.
  std::string toolDescription() const;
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

// The words of `text` that single spaces part ("listing copy-urls" -> "listing", "copy-urls").
std::vector<std::string> spaceSeparatedWords(std::string_view text);
// The command whose words begin `words` (the most words that match), or null.
const Command* findCommand(std::span<const std::string> words);
// The group of exactly these words, or null.
const CommandGroup* findGroup(std::string_view words);

}  // namespace cvn::cli
