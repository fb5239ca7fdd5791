/*
 * Turns the words of a command line into options and operands, and builds from them and the
 * session's context what a command works with: credential store, account, App Store Connect client
 * and app. Parsing knows the options of every command at once, so it must be followed by
 * allowOnly, which refuses those that belong to another command, and by operands, which counts the
 * positional words. Session finds the store on first use and reads the account through it;
 * appTarget chains account, client and app lookup in that order. Wrong input surfaces as
 * UsageError, with a synopsis or a pointer to the help.
 */
#include "cli/command_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <istream>
#include <mutex>
#include <ostream>

#include "cli/command_table.h"
#include "cli/plan_output.h"
#include "core/api/iso_date.h"
#include "core/client/account_selection.h"
#include "core/client/key_file.h"
#include "core/client/demo_mode.h"
#include "core/client/keychain_credential_store.h"
#include "core/demo/demo_account.h"
#include "core/platform/printable.h"
#include "core/pricing/price_kind.h"

namespace cvn::cli {

namespace {

// The options of one kind (value or flag) of every command in the command table, with the global
// ones. One set serves every command, so that a value is never mistaken for a command word.
std::set<std::string, std::less<>> optionNames(Argument::Kind kind) {
  // An option shared by several commands collapses into one entry, since a set keeps one copy of
  // equal names.
  std::set<std::string, std::less<>> names;
  for (const Argument& option : globalOptions()) {
    if (option.kind == kind) names.emplace(option.name);
  }
  for (const Command& command : commands()) {
    for (const Argument& argument : command.arguments) {
      if (argument.kind == kind) names.emplace(argument.name);
    }
  }
  return names;
}

// Options that take a value; every other option is a flag.
const std::set<std::string, std::less<>>& valueOptions() {
  // Built on the first call and kept for the life of the process; later calls only look names up.
  static const std::set<std::string, std::less<>> names = optionNames(Argument::Kind::value);
  return names;
}

const std::set<std::string, std::less<>>& flagOptions() {
  static const std::set<std::string, std::less<>> names = optionNames(Argument::Kind::flag);
  return names;
}

}  // namespace

// Reads the words left to right in one pass and throws UsageError at the first bad one. An option
// given twice keeps its last value. Whether an option suits the command is not decided here, since
// the command is not looked at.
Arguments Arguments::parse(const std::vector<std::string>& args) {
  Arguments result;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand, and so does every word after "--", even one that starts
    // with a dash.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      result.positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h") {
      result.flags_.insert("help");
      continue;
    }
    if (!arg.starts_with("--")) {
      throw UsageError(fmt::format("Unknown option {}; options are written --name; see `cvn --help`", arg));
    }
    std::string name = arg.substr(2);
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign only, so --name=a=b gives the name "name" and the value
    // "a=b". The value is copied out before resize cuts it off.
    if (auto equals = name.find('='); equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    // Value options are tested first, so a name that one command uses as a value and another as a
    // flag is parsed as taking a value.
    if (valueOptions().contains(name)) {
      if (inlineValue) {
        result.values_[name] = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, even with a leading dash, and the
        // increment keeps the loop from reading it again as an operand or option.
        result.values_[name] = args[++i];
      } else {
        throw UsageError(fmt::format("Option --{} needs a value; see `cvn --help`", name));
      }
      // An empty value names nothing, as an empty operand does: refused for every option, before
      // any command reads it.
      if (result.values_[name].empty()) {
        throw UsageError(fmt::format("Empty value \"\" for --{}; see `cvn --help`", name));
      }
    } else if (flagOptions().contains(name)) {
      if (inlineValue) throw UsageError(fmt::format("Option --{} takes no value; see `cvn --help`", name));
      result.flags_.insert(name);
    } else {
      throw UsageError(fmt::format("Unknown option --{}; see `cvn --help`", name));
    }
  }
  return result;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Global options pass for every command; any other name must be in the allowed list. Values and
// flags are stored apart, so both are checked.
void Arguments::allowOnly(std::string_view command, std::span<const std::string_view> allowed) const {
  auto permitted = [&](std::string_view name) {
    for (const Argument& global : globalOptions()) {
      if (name == global.name) return true;
    }
    for (std::string_view option : allowed) {
      if (name == option) return true;
    }
    return false;
  };
  for (const auto& [name, value] : values_) {
    if (!permitted(name)) {
      throw UsageError(fmt::format("`cvn {}` takes no option --{}; see `cvn help`", command, name));
    }
  }
  for (const std::string& name : flags_) {
    if (!permitted(name)) {
      throw UsageError(fmt::format("`cvn {}` takes no option --{}; see `cvn help`", command, name));
    }
  }
}

// Collects the command's option names, leaving out its operands, and hands them to the overload
// above. The views are used only during that call, while the command is alive.
void Arguments::allowOnly(const Command& command) const {
  std::vector<std::string_view> allowed;
  for (const Argument& argument : command.arguments) {
    if (argument.isOption()) allowed.push_back(argument.name);
  }
  allowOnly(command.words, allowed);
}

// Drops the first skip positional words, then holds the rest to min and max, both inclusive. With
// skip 2, the words "a b x" leave one operand, "x". A skip beyond the end leaves none, which fails
// only if min is above zero.
std::vector<std::string> Arguments::operands(std::size_t skip, std::size_t min, std::size_t max,
                                             std::string_view synopsis, std::optional<std::size_t> mayBeEmpty) const {
  std::vector<std::string> result;
  for (std::size_t i = skip; i < positional_.size(); ++i) result.push_back(positional_[i]);
  if (result.size() < min) throw UsageError(fmt::format("Missing arguments; usage: {}", synopsis));
  if (result.size() > max) {
    // The extra words are not repeated: one of them may be a key typed in the wrong place.
    throw UsageError(fmt::format("Too many arguments; usage: {}", synopsis));
  }
  // An empty app, ID or word names nothing: refused here, before any command asks the core.
  for (std::size_t i = 0; i < result.size(); ++i) {
    // The index counts from after the skipped words. When mayBeEmpty is unset it differs from
    // every index, so no operand may be empty.
    if (result[i].empty() && i != mayBeEmpty) {
      throw UsageError(fmt::format("Empty argument \"\"; usage: {}", synopsis));
    }
  }
  return result;
}

std::string Arguments::required(const std::string& name, std::string_view synopsis) const {
  std::optional<std::string> given = value(name);
  if (!given || given->empty()) throw UsageError(fmt::format("Missing --{}; usage: {}", name, synopsis));
  return *given;
}

bool Session::demo() const { return client::DemoMode::isEnabledIn(context_.environment); }

bool Session::demoOnboarding() const { return client::DemoMode::isOnboardingIn(context_.environment); }

// A store supplied by the context wins; otherwise one is chosen from the environment and keychain.
// The choice is kept in store_, so later calls return the same store.
client::CredentialStore& Session::store() {
  if (!store_) {
    store_ = context_.credentialStore ? context_.credentialStore
                                      : demo::CredentialStores::current(context_.environment, context_.keychain);
  }
  return *store_;
}

platform::Preferences Session::preferences() const { return platform::Preferences::shared(context_.folders); }

client::Account Session::account() {
  try {
    return client::AccountSelection::resolve(arguments_.account(), store(), context_.environment);
  } catch (const client::KeyFile::Error& error) {
    // The key file of the environment's account (CVN_P8_PATH): named with the variable to fix.
    const std::optional<client::AccountSelection::EnvironmentKeyFile> keyFile =
        client::AccountSelection::environmentKeyFile(context_.environment);
    // No key file comes from the environment, so the original exception goes on unchanged, with
    // its own type.
    if (!keyFile) throw;
    throw keyFileError(error, keyFile->path.string(),
                       "set " + keyFile->variable + " to the .p8 key file downloaded from App Store Connect");
  }
}

// Starts from the standard policy and replaces the pause function only if the context supplies
// one.
client::RetryPolicy Session::retryPolicy() const {
  client::RetryPolicy policy = client::RetryPolicy::standard();
  if (context_.sleep) policy.sleep = context_.sleep;
  // Nobody should stare at a silent terminal: every pause says why, one line each.
  std::ostream* err = context_.err;
  // The mutex is shared because the policy may be copied: all copies of this notice then take the
  // same lock, and their lines don't mix. The stream is held by plain pointer and must outlive
  // them.
  auto lock = std::make_shared<std::mutex>();
  policy.notice = [err, lock](const client::RetryNotice& notice) {
    // Dividing by 1000.0 keeps fractions: 1500 ms prints as 1.5 and 2000 ms as 2.
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(notice.pause).count() / 1000.0;
    const std::string line = fmt::format("cvn: retrying {} {} ({}/{}) in {:g} s: {}\n", notice.method, notice.path,
                                         notice.nextAttempt, notice.maxAttempts, seconds, printable(notice.reason));
    std::lock_guard guard(*lock);
    *err << line << std::flush;
  };
  return policy;
}

std::shared_ptr<client::ASCClient> Session::client(const client::ASCCredentials& credentials) const {
  return std::make_shared<client::ASCClient>(credentials, context_.transport, retryPolicy(), context_.now,
                                             context_.clientOptions);
}

CommandError keyFileError(const client::KeyFile::Error& error, const std::string& file, std::string_view fix) {
  return CommandError(error.description(file) + "; " + std::string(fix));
}

// Defaults to iOS when the option is absent; text that parsePlatform doesn't recognise is an
// error, not a fallback.
api::Platform platformOption(const Arguments& arguments) {
  std::optional<std::string> text = arguments.value("platform");
  if (!text) return api::Platform::iOS;
  if (std::optional<api::Platform> platform = api::parsePlatform(*text)) return *platform;
  throw UsageError(fmt::format("Unknown platform \"{}\"; use ios, mac_os, tv_os or vision_os", platform::printable(*text)));
}

// The members are filled in order because each needs the one before: the client takes the
// account's credentials, and the app is resolved through that client. An exception at any step
// leaves no partial target.
AppTarget appTarget(Session& session, const std::string& appQuery) {
  AppTarget result{session.account(), nullptr, {}};
  result.client = session.client(result.account.credentials);
  result.app = client::AppResolver::resolve(appQuery, *result.client, session.stop());
  return result;
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Rounds down to the whole second, so 12:00:00.900 becomes 12:00:00; times before 1970 also go to
// the earlier second.
std::string isoTime(std::chrono::system_clock::time_point time) {
  return api::formatISODate(std::chrono::floor<std::chrono::seconds>(time));
}

std::string isoTime(std::chrono::sys_seconds time) { return api::formatISODate(time); }

}  // namespace cvn::cli
