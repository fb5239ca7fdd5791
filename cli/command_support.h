#pragma once
// What the command groups of `cvn` share: the parsed command line, the usage error, the account
// and client of a command, and the ordered JSON of `--json` output. Every printed object is a
// record whose field table (core/api/json_fields.h) holds its keys, written by api::encode: a core
// record, or a small printed record declared beside its command (snake_case keys, in the order of
// the table; an optional member is left out while absent, or written as null when its field has the
// default std::nullopt). Not thread-safe: one command runs at a time on one Context.
// UsageError is thrown for a wrong command line; everything else is the core's errors.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "core/ai/translator.h"
#include "core/api/asc_error.h"
#include "core/api/json_value.h"
#include "core/api/ordered_json.h"
#include "core/api/version_state.h"
#include "core/client/account.h"
#include "core/client/app_resolver.h"
#include "core/client/asc_client.h"
#include "core/client/credential_store.h"
#include "core/client/key_file.h"
#include "core/platform/preferences.h"
#include "core/products/product_lookup.h"

namespace cvn::cli {

struct Command;

// A command line that cannot be run as given; the message names the fix. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that ran and failed; the message is shown as it is. Exit status 1.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line after the options were taken out. Options are "--name value", "--name=value"
// or flags ("--json"); "--" ends the options. Which options take a value is fixed for the whole
// tool (the options of the command table), so a command line parses the same way whatever the
// command.
class Arguments {
 public:
  // Throws UsageError for an unknown option, or a missing or empty option value.
  static Arguments parse(const std::vector<std::string>& args);

  const std::vector<std::string>& positional() const { return positional_; }
  std::optional<std::string> value(const std::string& name) const;
  bool flag(const std::string& name) const { return flags_.contains(name); }
  bool json() const { return flag("json"); }
  bool help() const { return flag("help"); }
  std::optional<std::string> account() const { return value("account"); }

  // Throws UsageError naming `command` when an option other than the global ones and `allowed`
  // was given; for a command of the table, its options.
  void allowOnly(std::string_view command, std::span<const std::string_view> allowed) const;
  void allowOnly(const Command& command) const;
  // The positional arguments after the first `skip` (the command words), at least `min` and at
  // most `max` of them, none empty but the one at index `mayBeEmpty` (among the operands), whose
  // "" stands for a default; UsageError showing `synopsis` otherwise.
  std::vector<std::string> operands(std::size_t skip, std::size_t min, std::size_t max, std::string_view synopsis,
                                    std::optional<std::size_t> mayBeEmpty = std::nullopt) const;
  // The value of a required option; UsageError showing `synopsis` otherwise.
  std::string required(const std::string& name, std::string_view synopsis) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

// One running command: the Context, the parsed arguments and what several commands need.
class Session {
 public:
  Session(Context& context, const Arguments& arguments) : context_(context), arguments_(arguments) {}

  Context& context() { return context_; }
  const Arguments& arguments() const { return arguments_; }
  std::ostream& out() { return *context_.out; }
  std::ostream& err() { return *context_.err; }
  std::stop_token stop() const { return context_.stop; }
  std::chrono::system_clock::time_point now() const { return context_.now(); }
  bool demo() const;
  // Demo mode's first-run walk-through (CVN_DEMO_ONBOARDING=1 besides CVN_DEMO=1).
  bool demoOnboarding() const;

  // The context's store, else the demo account's store in demo mode, else the keychain's.
  client::CredentialStore& store();
  platform::Preferences preferences() const;
  // The account chosen by --account, the environment, the default or the only account.
  client::Account account();
  // A client for `credentials` over the context's transport, clock and sleep.
  std::shared_ptr<client::ASCClient> client(const client::ASCCredentials& credentials) const;
  // The retry policy of every client and verification: the standard numbers over the sleep.
  client::RetryPolicy retryPolicy() const;

 private:
  Context& context_;
  const Arguments& arguments_;
  std::shared_ptr<client::CredentialStore> store_;
};

// A key file that could not be read: the core's description of what is wrong with `file` (its path,
// or "standard input"), then `fix`, which names the option or variable to give the .p8 file with
// ("pass the .p8 key file ... with --p8").
CommandError keyFileError(const client::KeyFile::Error& error, const std::string& file, std::string_view fix);

// Runs `check`, one of the core's checks of the values of a command line that it makes before
// anything is read, and returns what it returns; its refusal (api::ASCError) is a usage error in
// the same words.
template <typename Check>
decltype(auto) usageChecked(Check&& check) {
  try {
    return std::forward<Check>(check)();
  } catch (const api::ASCError& error) {
    throw UsageError(error.errorDescription());
  }
}

// The --platform option read by api::parsePlatform (the API's values in any case: ios, mac_os,
// tv_os, vision_os); iOS when absent. UsageError for another value.
api::Platform platformOption(const Arguments& arguments);

// The account, its client and the app that `appQuery` (an app ID, bundle ID or name) names.
struct AppTarget {
  client::Account account;
  std::shared_ptr<client::ASCClient> client;
  client::AppRef app;
};
AppTarget appTarget(Session& session, const std::string& appQuery);

// The translator of the listing commands and `cvn ai test`: the backend of the saved AI choice and
// the environment, 8 locales a call, 4 calls at once and the saved dash rule. Throws the backend
// resolver's AIError (and what the keychain throws).
ai::Translator makeTranslator(Session& session);

// Printed JSON keeps the order of the records' field tables.
using OutJSON = api::OrderedJSON;

// A count and its noun in the number the count takes: "1 set", "5 sets", "0 sets".
std::string counted(std::int64_t count, std::string_view one, std::string_view many);

// An instant as ISO 8601 in UTC without fractions ("2026-12-16T06:00:00Z").
std::string isoTime(std::chrono::system_clock::time_point time);
// The same for a date in whole seconds (a plan's): any year from 1 to 9999.
std::string isoTime(std::chrono::sys_seconds time);

// The handlers of the command table (command_table.cpp), one per command, in their group files
// (cli/<group>_commands.cpp). Each runs once the command line's options are ones its row lists,
// returns the exit status and throws UsageError or the core's errors.
int accountListCommand(Session& session);
int accountAddCommand(Session& session);
int accountReportsKeyCommand(Session& session);
int accountRemoveCommand(Session& session);
int accountSetDefaultCommand(Session& session);
int accountCheckCommand(Session& session);
int vendorNumberCommand(Session& session);
int appsCommand(Session& session);
int lookupCommand(Session& session);
int platformsCommand(Session& session);
int productsCommand(Session& session);
int productCommand(Session& session);
int addProductCommand(Session& session);
int submitProductCommand(Session& session);
int cancelSubmissionCommand(Session& session);
int offerCodesListCommand(Session& session);
int offerCodesAddCommand(Session& session);
int offerCodesDeactivateCommand(Session& session);
int winBackListCommand(Session& session);
int winBackAddCommand(Session& session);
int winBackDeleteCommand(Session& session);
int changesListCommand(Session& session);
int changesShowCommand(Session& session);
int changesApplyCommand(Session& session);
int listingWriteCommand(Session& session);
int listingCopyURLsCommand(Session& session);
int listingCarryCommand(Session& session);
// `cvn listing add` (the locales given) and, with `all`, `cvn listing add-all`.
int listingAddLocales(Session& session, bool all);
int listingSyncLocalesCommand(Session& session);
int listingForceUpdateCommand(Session& session);
int listingMetadataCommand(Session& session);
int listingRemoveLocalesCommand(Session& session);
int listingAuditCommand(Session& session);
int listingNotificationURLsListCommand(Session& session);
int listingNotificationURLsSetCommand(Session& session);
int localesCommand(Session& session);
int reviewsListCommand(Session& session);
int reviewsInboxCommand(Session& session);
int reviewsReplyCommand(Session& session);
int reviewsDeleteReplyCommand(Session& session);
int pricesCommand(Session& session);
int priceItemsCommand(Session& session);
int priceLaddersCommand(Session& session);
int priceLevelsCommand(Session& session);
int ratesCommand(Session& session);
int pppPricesCommand(Session& session);
int equalizePricesCommand(Session& session);
int matchUSPricesCommand(Session& session);
int pppClearSubsCommand(Session& session);
int verifyPricesCommand(Session& session);
int releaseCheckCommand(Session& session);
int releaseBuildsCommand(Session& session);
int releaseNextBuildCommand(Session& session);
int releaseAttachBuildCommand(Session& session);
int releaseSubmitCommand(Session& session);
int releaseCreateVersionCommand(Session& session);
int releaseSetVersionCommand(Session& session);
int releaseWaitVersionCommand(Session& session);
int releaseStatusCommand(Session& session);
int releaseStatesCommand(Session& session);
int releaseFieldsCommand(Session& session);
int releaseReviewStatesCommand(Session& session);
int screenshotsUploadCommand(Session& session);
int salesUnitsCommand(Session& session);
int salesSyncCommand(Session& session);
int salesSummaryCommand(Session& session);
int aiStatusCommand(Session& session);
int aiSetKeyCommand(Session& session);
int aiRemoveKeyCommand(Session& session);
int aiUseCommand(Session& session);
int aiDashesCommand(Session& session);
int aiTestCommand(Session& session);
int toolsStatusCommand(Session& session);
int toolsConnectCommand(Session& session);
int toolsSnippetCommand(Session& session);
int mcpCommand(Session& session);
int demoResetCommand(Session& session);

// The line after a plan applied in demo mode: what the demo keeps of it.
extern const std::string_view kDemoApplyNote;

}  // namespace cvn::cli
