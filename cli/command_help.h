#pragma once
// The help of every `cvn` command, read from the command table (command_table.h), and the rules
// every command keeps. The tests check that every command of the overview has its help with an
// example, run each command's --help, and check the table itself.
//
// The rules (docs/cli.md holds them with the shared JSON key names):
// - Help: `cvn help <command>`, `cvn <command> --help` and `cvn <group> <command> --help` print
//   the entry on standard output and exit 0; `cvn help <group>` and `cvn <group> --help` the
//   group's entries. An unknown help topic is a usage error; a bare group (`cvn listing`) prints
//   the group's help on standard error and exits 2.
// - Exit status: 0 only when the command did what it says (a planner with nothing to change
//   included: "Nothing to change; no plan was saved."); 1 when it ran and failed (CommandError and
//   the core's errors, an apply or a check that was not clean); 2 for every usage error
//   (UsageError: a wrong command line, a malformed option value, an unknown topic).
// - --json: the report on standard output with snake_case keys named as in docs/cli.md (the plan
//   ID is always "changeset_id"); an error is also printed as {"error": {"message": ..., "kind":
//   ...}} on standard error, with the same exit status.
// - A message that names a fix names a command that exists.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "core/changes/change_set.h"

namespace cvn::cli {

class Arguments;

// The command with help of `words` (one or two command words), when there is one.
const Command* findCommandHelp(std::string_view first, std::string_view second = {});
// Whether `word` is a group: a first word of commands of two words ("listing", "changes").
bool isCommandGroup(std::string_view word);

// The printed help of one command, and of a whole group (its usage: its heading, each command's
// usage lines with what it does, its notes, then a line naming `cvn help <group> <command>`).
std::string helpText(const Command& entry);
std::string groupHelpText(std::string_view group);

// The words after `cvn` that make the plan of the command line `arguments` again as they stand,
// kept in the saved plan: the command words, the operands and the options that decide what is
// planned (--account and --replay among them; --json and --record are left out), as separate words
// ("--platform", "mac_os"), with "--" before the operands when one starts with "-". nullopt when
// planning read standard input ("-"), a "@<file>" or a path relative to the working folder, which
// a later run could find changed, or for a line of no command.
std::optional<std::vector<std::string>> replanArguments(const Arguments& arguments);
// The `cvn` command line that makes a saved plan again ("cvn release create-version Quillnote 2.6
// --platform mac_os"): the plan's kept words, each quoted for the shell where it needs it. nullopt
// for a plan without them (the desktop program's, an older file, one planned from standard input
// or a file), whose words are not of a command that makes plans of its name, hold a word that
// printing shows escaped (a line break, a tab, a bidi mark, a byte that is not UTF-8: the line
// printed would plan something else), or are not what replanArguments keeps for them (a
// hand-edited plan's added --record or second --replay). The plan file keeps its words as they are.
std::optional<std::string> replanCommand(const changes::ChangeSet& plan);
// "cvn help add-product": the help of the command that makes plans named `plannedCommand` (the
// planner's own name), for a plan that names no command line; nullopt for a name no command plans.
std::optional<std::string> replanHelp(std::string_view plannedCommand);

// The `cvn` command that reads what such a plan writes, to see what a run that was cut off wrote
// ("cvn prices 1001", "cvn listing metadata 1001 --platform mac_os"), as a line that runs as it
// stands: the plan's app, and the operands it needs beyond the app from `arguments`, the plan's
// kept command line ("cvn offer-codes list 1001 com.example.pro"). nullopt where no command reads
// it (screenshots), where an operand it needs is not known (a plan without a command line, a
// win-back offer deleted by its ID) or for a name no command plans. `arguments` are read only where
// replanCommand would name them, and a line that printing would show escaped is not named either.
std::optional<std::string> checkCommand(std::string_view plannedCommand, std::string_view appID,
                                        std::string_view platform = {}, std::span<const std::string> arguments = {});

// "cvn 0.1.0 (57)": the version and build of this program.
std::string versionText();

}  // namespace cvn::cli
