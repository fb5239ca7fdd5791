#include "cli/command_help.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "core/platform/printable.h"
#include "core/platform/text.h"
#include "core/reports/error_reporter.h"

namespace cvn::cli {
namespace {

using platform::printable;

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

// The row's argument that takes the operand at `index`: its operands in order, one of any number
// taking the rest; null past them.
const Argument* operandArgument(const Command& command, std::size_t index) {
  std::size_t place = 0;
  for (const Argument& argument : command.arguments) {
    if (argument.isOption()) continue;
    if (argument.kind == Argument::Kind::repeated || place == index) return &argument;
    ++place;
  }
  return nullptr;
}

// The word that the command line `words` of the row `command` gave for its operand `name`, or
// nullopt (no such operand, or a line of another command or one that does not parse).
std::optional<std::string> operandGiven(const Command& command, std::span<const std::string> words,
                                        std::string_view name) {
  if (words.empty()) return std::nullopt;
  try {
    const Arguments given = Arguments::parse(std::vector<std::string>(words.begin(), words.end()));
    const std::vector<std::string>& positional = given.positional();
    if (findCommand(positional) != &command) return std::nullopt;
    const std::size_t commandWords = spaceSeparatedWords(command.words).size();
    for (std::size_t i = commandWords; i < positional.size(); ++i) {
      const Argument* argument = operandArgument(command, i - commandWords);
      if (argument != nullptr && argument->name == name) return positional[i];
    }
  } catch (const UsageError&) {
  }
  return std::nullopt;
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

std::optional<std::vector<std::string>> replanArguments(const Arguments& arguments) {
  using Input = Argument::Input;
  const std::vector<std::string>& positional = arguments.positional();
  const Command* command = findCommand(positional);
  if (command == nullptr) return std::nullopt;
  // Whether a word given for `argument` is read the same way again: standard input and files named
  // by their text are not, nor a path relative to the working folder of the run that planned.
  const auto sameAgain = [](const Argument& argument, const std::string& word) {
    switch (argument.input) {
      case Input::text: return true;
      case Input::path: return std::filesystem::path(word).is_absolute();
      case Input::textOrStandardInput: return word != "-";
      case Input::textFileOrStandardInput: return word != "-" && !word.starts_with("@");
    }
    return false;
  };

  // The operands, each read as the row's operand in its place.
  const std::size_t commandWords = spaceSeparatedWords(command->words).size();
  const std::vector<std::string> operands(positional.begin() + static_cast<std::ptrdiff_t>(commandWords),
                                          positional.end());
  bool optionLike = false;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const Argument* argument = operandArgument(*command, i);
    if (argument != nullptr && !sameAgain(*argument, operands[i])) return std::nullopt;
    optionLike = optionLike || operands[i].starts_with("-");
  }

  // The options given, in the order of the row and then of the global options, each once.
  std::vector<std::string> options;
  std::set<std::string_view> named;
  const auto take = [&](const Argument& argument) {
    if (!argument.isOption() || !argument.replayed || !named.insert(argument.name).second) return true;
    const std::string name(argument.name);
    if (std::optional<std::string> value = arguments.value(name)) {
      if (!sameAgain(argument, *value)) return false;
      options.insert(options.end(), {"--" + name, *value});
    } else if (arguments.flag(name)) {
      options.push_back("--" + name);
    }
    return true;
  };
  for (const Argument& argument : command->arguments) {
    if (!take(argument)) return std::nullopt;
  }
  for (const Argument& argument : globalOptions()) {
    if (!take(argument)) return std::nullopt;
  }

  // The command words, the operands, then the options; where an operand starts with "-", the
  // options come first and "--" ends them, so that no operand is read as an option.
  std::vector<std::string> line(positional.begin(), positional.begin() + static_cast<std::ptrdiff_t>(commandWords));
  if (optionLike) {
    line.insert(line.end(), options.begin(), options.end());
    line.emplace_back("--");
    line.insert(line.end(), operands.begin(), operands.end());
  } else {
    line.insert(line.end(), operands.begin(), operands.end());
    line.insert(line.end(), options.begin(), options.end());
  }
  return line;
}

namespace {

// Whether the words a plan keeps may be named as a command line: each prints as it is, and they are
// the words cvn itself keeps for that command line.
bool keptWordsRunAsPrinted(std::span<const std::string> words) {
  // A word that printing escapes would be printed as another word: the line shown would plan
  // something else ("\n" for a line break) or nothing at all.
  if (std::any_of(words.begin(), words.end(), [](const std::string& word) { return printable(word) != word; })) {
    return false;
  }
  // Words that cvn would not keep for themselves (a hand-edited plan's --record, a second --replay)
  // are not known to plan the same again.
  try {
    const std::vector<std::string> given(words.begin(), words.end());
    return replanArguments(Arguments::parse(given)) == given;
  } catch (const UsageError&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> replanCommand(const changes::ChangeSet& plan) {
  if (!plan.arguments || plan.arguments->empty()) return std::nullopt;
  // Words whose command does not make plans of this name do not make this one again.
  const auto [command, planned] = findPlanned(plan.command);
  if (command == nullptr || findCommand(*plan.arguments) != command) return std::nullopt;
  if (!keptWordsRunAsPrinted(*plan.arguments)) return std::nullopt;
  std::string line = "cvn";
  for (const std::string& word : *plan.arguments) line += " " + shellWord(word);
  return line;
}

std::optional<std::string> replanHelp(std::string_view plannedCommand) {
  const Command* command = findPlanned(plannedCommand).first;
  if (command == nullptr) return std::nullopt;
  // A form of a topic ("listing notification-urls set") has the topic's help.
  const std::string_view words =
      command->hasHelp() ? command->words : command->words.substr(0, command->words.rfind(' '));
  return "cvn help " + std::string(words);
}

std::optional<std::string> checkCommand(std::string_view plannedCommand, std::string_view appID,
                                        std::string_view platform, std::span<const std::string> arguments) {
  const auto [command, planned] = findPlanned(plannedCommand);
  if (command == nullptr || planned->check.empty()) return std::nullopt;
  // Operands are read from the kept words only where those would be named to plan again.
  if (!keptWordsRunAsPrinted(arguments)) arguments = {};
  // Each placeholder filled: <app> with the plan's app, any other with what the planning command
  // line gave for the operand of that name ("<product ID>": product_id). A line with one left
  // would not run as printed.
  std::string line(planned->check);
  for (std::size_t open = line.find('<'); open != std::string::npos; open = line.find('<', open)) {
    const std::size_t close = line.find('>', open);
    if (close == std::string::npos) return std::nullopt;
    std::string name = platform::lowercased(line.substr(open + 1, close - open - 1));
    std::replace(name.begin(), name.end(), ' ', '_');
    std::optional<std::string> word = name == "app" && !appID.empty() ? std::optional<std::string>(appID)
                                                                      : operandGiven(*command, arguments, name);
    if (!word) return std::nullopt;
    const std::string quoted = shellWord(*word);
    line.replace(open, close - open + 1, quoted);
    open += quoted.size();
  }
  // The reading command's own row says whether it takes the platform.
  line += platformOperand(commandOfLine(planned->check), platform);
  // A line that printing changes would not run as shown.
  if (printable(line) != line) return std::nullopt;
  return line;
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
