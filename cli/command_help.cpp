#include "cli/command_help.h"

#include <algorithm>
#include <vector>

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

// `text` in lines of at most `width` characters, broken at spaces (a longer word has a line of its
// own), each line ended.
std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t length = out.size() - lineStart;
    if (length > 0 && length + 1 + (end - at) > width) {
      out += '\n';
      lineStart = out.size();
    } else if (length > 0) {
      out += ' ';
    }
    out.append(text.substr(at, end - at));
    at = end + 1;
  }
  if (!out.empty()) out += '\n';
  return out;
}

// The forms of a topic ("listing notification-urls list" and "... set"), in table order.
std::vector<const Command*> formsOf(const Command& topic) {
  std::vector<const Command*> forms;
  for (const Command& command : commands()) {
    const std::string_view words = command.words;
    if (command.handler != nullptr && words.size() > topic.words.size() && words.starts_with(topic.words) &&
        words[topic.words.size()] == ' ') {
      forms.push_back(&command);
    }
  }
  return forms;
}

// A brief as the overview shows it: lower case where it starts with an ordinary word.
std::string overviewBrief(std::string brief) {
  if (brief.size() > 1 && brief[0] >= 'A' && brief[0] <= 'Z' && brief[1] >= 'a' && brief[1] <= 'z') {
    brief[0] = static_cast<char>(brief[0] - 'A' + 'a');
  }
  return brief;
}

// A command's lines in the overview: its usage lines, then what it does from column 40 (beside a
// usage of one line when that leaves room, else below it).
std::string overviewLines(const Command& command) {
  constexpr std::size_t kColumn = 40;
  constexpr std::size_t kWidth = 100;
  std::string out(command.overview);
  const std::string brief = command.brief();
  if (brief.empty()) return out;
  const std::size_t lastLine = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
  const std::string lines = wrapped(overviewBrief(brief), kWidth - kColumn);
  std::size_t start = 0;
  if (out.find('\n') == std::string::npos && lastLine + 2 <= kColumn) {
    const std::size_t end = lines.find('\n');
    out.append(kColumn - lastLine, ' ').append(lines, 0, end);
    start = end + 1;
  }
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    out.append("\n").append(kColumn, ' ').append(lines, start, end - start);
    start = end + 1;
  }
  return out;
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

// " --platform mac_os" for a command whose row takes --platform, when the plan was made for
// another platform than the default (iOS); else nothing.
std::string platformOperand(const Command* command, std::string_view platform) {
  if (command == nullptr || platform.empty() || platform == "IOS") return {};
  const bool takesPlatform = std::any_of(command->arguments.begin(), command->arguments.end(), [](const Argument& a) {
    return a.isOption() && a.name == "platform";
  });
  return takesPlatform ? " --platform " + platform::lowercased(platform) : std::string();
}

// `word` as one shell word: as it is when it holds only letters, digits and "._-", else in single
// quotes.
std::string shellWord(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command words at the start of a `cvn` command line ("cvn release status" -> the row
// "release status"), or null.
const Command* commandOfLine(std::string_view line) {
  return findCommand(spaceSeparatedWords(line.substr(line.find(' ') + 1)));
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
      if (command.section == section.heading && !command.overview.empty()) {
        appendIndented(out, overviewLines(command));
      }
    }
    appendIndented(out, section.lines);
  }
  return out;
}

std::optional<std::string> replanCommand(std::string_view plannedCommand, std::string_view appID,
                                         std::string_view platform, std::span<const std::string> locales) {
  const auto [command, planned] = findPlanned(plannedCommand);
  if (command == nullptr || command->synopsis.empty()) return std::nullopt;
  // The first usage line with the plan's app in place of <app>; the entry's own operands, when it
  // has them, after the app (the plan's locales in place of <locale>...); then what the user would
  // leave out taken out, and the plan's platform named where the planning command takes one and it
  // is not the default, so that the line runs as it stands.
  const std::string_view usage = command->synopsis.substr(0, command->synopsis.find('\n'));
  std::string line(usage);
  const std::size_t app = line.find("<app>");
  if (app != std::string::npos && !appID.empty()) line.replace(app, 5, appID);
  if (!planned->operands.empty()) {
    const std::size_t end =
        app == std::string::npos ? 4 + command->words.size() : app + (appID.empty() ? 5 : appID.size());
    std::string operands(planned->operands);
    if (const std::size_t at = operands.find(kPlannedLocales); at != std::string::npos && !locales.empty()) {
      std::string given;
      for (const std::string& locale : locales) given += (given.empty() ? "" : " ") + shellWord(locale);
      operands.replace(at, kPlannedLocales.size(), given);
    }
    line = line.substr(0, end) + " " + operands;
  }
  return withoutOptionalParts(line) + platformOperand(command, platform);
}

std::optional<std::string> replanCommand(const changes::ChangeSet& plan) {
  std::vector<std::string> locales;
  for (const changes::ChangeItem& item : plan.items) {
    if (item.locale && std::find(locales.begin(), locales.end(), *item.locale) == locales.end()) {
      locales.push_back(*item.locale);
    }
  }
  return replanCommand(plan.command, plan.appID, plan.platform, locales);
}

std::optional<std::string> checkCommand(std::string_view plannedCommand, std::string_view appID,
                                        std::string_view platform) {
  const auto [command, planned] = findPlanned(plannedCommand);
  if (command == nullptr || planned->check.empty()) return std::nullopt;
  // The reading command's own row says whether it takes the platform.
  std::string line(planned->check);
  const std::size_t app = line.find("<app>");
  if (app != std::string::npos && !appID.empty()) line.replace(app, 5, appID);
  return line + platformOperand(commandOfLine(planned->check), platform);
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
  constexpr std::size_t kWidth = 100;
  // A topic's usage and summary are its forms'.
  std::vector<const Command*> parts{&entry};
  if (entry.handler == nullptr) parts = formsOf(entry);
  std::string out = "Usage:\n";
  for (const Command* part : parts) appendIndented(out, part->synopsis);
  out += "\n";
  for (const Command* part : parts) out.append(wrapped(part->summary, kWidth));
  out.append("\nExamples:\n");
  appendIndented(out, entry.examples);
  return out;
}

std::string groupHelpText(std::string_view group) {
  const CommandGroup* record = findGroup(group);
  std::string out(record != nullptr && !record->heading.empty() ? record->heading : "Usage:");
  out += "\n";
  for (const Command& command : commands()) {
    if (command.handler == nullptr || command.groupWord() != group) continue;
    // What it does below its usage lines, 6 columns in as in every group's usage.
    appendIndented(out, command.synopsis);
    std::string summary;
    appendIndented(summary, wrapped(command.summary, 94));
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
