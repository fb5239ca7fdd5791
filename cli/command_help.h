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

#include "cli/command_table.h"
#include "core/changes/change_set.h"

namespace cvn::cli {

// The command with help of `words` (one or two command words), when there is one.
const Command* findCommandHelp(std::string_view first, std::string_view second = {});
// Whether `word` is a group: a first word of commands of two words ("listing", "changes").
bool isCommandGroup(std::string_view word);

// The printed help of one command, and of a whole group (its usage: its heading, each command's
// usage lines with what it does, its notes, then a line naming `cvn help <group> <command>`).
std::string helpText(const Command& entry);
std::string groupHelpText(std::string_view group);

// The `cvn` command that makes a plan like one saved with the command name `plannedCommand`
// (the planner's own name, "backfill-urls") for the app `appID` on `platform` (the plan's raw
// platform, "MAC_OS"; empty or "IOS" for the default): its first usage line with the app filled
// in, without the optional parts, and with --platform where the planning command takes one and
// the platform is not the default ("cvn listing copy-urls 1001 --platform mac_os"); nullopt for a
// name no command plans. A planner whose row's operands hold <locale>... is given `locales`, the
// plan's own ("cvn listing remove-locales 1001 de-DE ja"). Operands the plan does not record (a
// review ID, a version) stay as placeholders.
std::optional<std::string> replanCommand(std::string_view plannedCommand, std::string_view appID,
                                         std::string_view platform = {}, std::span<const std::string> locales = {});
// The same for a saved plan: its command name, app and platform, and the locales of its items.
std::optional<std::string> replanCommand(const changes::ChangeSet& plan);

// The `cvn` command that reads what such a plan writes, to see what a run that was cut off wrote
// ("cvn prices 1001", "cvn listing metadata 1001 --platform mac_os"); nullopt where no command
// reads it (screenshots) or for a name no command plans.
std::optional<std::string> checkCommand(std::string_view plannedCommand, std::string_view appID,
                                        std::string_view platform = {});

// "cvn 0.1.0 (57)": the version and build of this program.
std::string versionText();

}  // namespace cvn::cli
