#include "cli/command_help.h"

#include "cli/commands.h"
#include "core/platform/text.h"
#include "core/reports/error_reporter.h"

namespace cvn::cli {
namespace {

void appendIndented(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.append("  ").append(text.substr(start, end - start)).append("\n");
    start = end + 1;
  }
}

// Whether `words` are `first` followed by more words.
bool startsWithWord(std::string_view words, std::string_view first) {
  return words.size() > first.size() && words.starts_with(first) && words[first.size()] == ' ';
}

// `line` without its optional parts: every bracketed group (nested ones within it) and the blank
// before it.
std::string withoutOptionalParts(std::string_view line) {
  std::string out;
  int depth = 0;
  for (char c : line) {
    if (c == '[') {
      if (depth++ == 0) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
      }
      continue;
    }
    if (c == ']' && depth > 0) {
      --depth;
      continue;
    }
    if (depth == 0) out += c;
  }
  return out;
}

// " --platform mac_os" for a command whose usage takes --platform, when the plan was made for
// another platform than the default (iOS); else nothing.
std::string platformOperand(std::string_view usage, std::string_view platform) {
  if (platform.empty() || platform == "IOS" || usage.find("--platform") == std::string_view::npos) return {};
  return " --platform " + platform::lowercased(platform);
}

// The row that saves plans named `plannedCommand`, and its entry for them.
std::pair<const Command*, const Planned*> findPlanned(std::string_view plannedCommand) {
  for (const Command& command : commands()) {
    for (const Planned& planned : command.planned) {
      if (planned.name == plannedCommand) return {&command, &planned};
    }
  }
  return {nullptr, nullptr};
}

}  // namespace

std::string usage() {
  std::string out(overviewIntro());
  for (const OverviewSection& section : overviewSections()) {
    out.append("\n").append(section.heading).append("\n");
    for (const Command& command : commands()) {
      if (command.section == section.heading) appendIndented(out, command.overview);
    }
    appendIndented(out, section.lines);
  }
  return out;
}

std::optional<std::string> replanCommand(std::string_view plannedCommand, std::string_view appID,
                                         std::string_view platform) {
  const auto [command, planned] = findPlanned(plannedCommand);
  if (command == nullptr) return std::nullopt;
  // The help of the command, or of the topic whose form it is.
  const std::string_view words = command->words;
  const std::size_t first = words.find(' ');
  const std::size_t second = words.find(' ', first + 1);
  const Command* help = command->hasHelp() || first == std::string_view::npos
                            ? command
                            : findCommandHelp(words.substr(0, first), words.substr(first + 1, second - first - 1));
  if (help == nullptr || !help->hasHelp()) return std::nullopt;
  // The first usage line with the plan's app in place of <app>; the entry's own operands, when it
  // has them, after the app; then what the user would leave out taken out, and the plan's platform
  // named where it is not the default, so that the line runs as it stands.
  const std::string_view usage = help->synopsis.substr(0, help->synopsis.find('\n'));
  std::string line(usage);
  const std::size_t app = line.find("<app>");
  if (app != std::string::npos && !appID.empty()) line.replace(app, 5, appID);
  if (!planned->operands.empty()) {
    const std::size_t end = app == std::string::npos ? 4 + help->words.size() : app + (appID.empty() ? 5 : appID.size());
    line = line.substr(0, end) + " " + std::string(planned->operands);
  }
  return withoutOptionalParts(line) + platformOperand(usage, platform);
}

std::optional<std::string> checkCommand(std::string_view plannedCommand, std::string_view appID,
                                        std::string_view platform) {
  const auto [command, planned] = findPlanned(plannedCommand);
  if (command == nullptr || planned->check.empty()) return std::nullopt;
  // The reading command's own row (its first one or two words after "cvn ") says whether it takes
  // the platform.
  const std::string_view words = planned->check.substr(4);
  const std::size_t space = words.find(' ');
  const std::string_view firstWord = words.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
  const Command* help = findCommandHelp(firstWord, rest.substr(0, rest.find(' ')));
  std::string line(planned->check);
  const std::size_t app = line.find("<app>");
  if (app != std::string::npos && !appID.empty()) line.replace(app, 5, appID);
  return help != nullptr ? line + platformOperand(help->synopsis.substr(0, help->synopsis.find('\n')), platform) : line;
}

const Command* findCommandHelp(std::string_view first, std::string_view second) {
  if (!second.empty()) {
    for (const Command& command : commands()) {
      const std::string_view words = command.words;
      if (command.hasHelp() && words.size() == first.size() + 1 + second.size() && startsWithWord(words, first) &&
          words.ends_with(second)) {
        return &command;
      }
    }
  }
  for (const Command& command : commands()) {
    if (command.hasHelp() && command.words == first) return &command;
  }
  return nullptr;
}

bool isCommandGroup(std::string_view word) {
  for (const Command& command : commands()) {
    if (startsWithWord(command.words, word)) return true;
  }
  return false;
}

std::string helpText(const Command& entry) {
  std::string out = "Usage:\n";
  appendIndented(out, entry.synopsis);
  out += "\n";
  out.append(entry.summary).append("\n\nExamples:\n");
  appendIndented(out, entry.examples);
  return out;
}

std::string groupHelpText(std::string_view group) {
  const CommandGroup* record = findGroup(group);
  std::string out(record != nullptr && !record->heading.empty() ? record->heading : "Usage:");
  out += "\n";
  for (const Command& command : commands()) {
    if (command.handler == nullptr || command.groupWord() != group) continue;
    if (!command.groupUsage.empty()) {
      appendIndented(out, command.groupUsage);
      continue;
    }
    // What it does below its usage lines, 6 columns in as in every group's usage.
    appendIndented(out, command.synopsis);
    std::string summary;
    appendIndented(summary, command.summary);
    std::string twice;
    appendIndented(twice, summary);
    appendIndented(out, twice);
  }
  if (record != nullptr) out.append(record->notes);
  out.append("`cvn help ").append(group).append(" <command>` shows one command with examples.\n");
  return out;
}

std::string versionText() { return "cvn " + reports::ErrorReporter::appVersion() + "\n"; }

}  // namespace cvn::cli
