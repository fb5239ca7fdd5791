// `cvn account ...` and `cvn vendor-number`: the accounts kept in the keychain, their keys'
// verification and access check, and the vendor number of each key.

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include <istream>
#include <iterator>
#include <ostream>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/asc_error.h"
#include "core/api/encoding.h"
#include "core/client/account_add.h"
#include "core/client/account_selection.h"
#include "core/client/account_verifier.h"
#include "core/client/key_access.h"
#include "core/client/key_file.h"
#include "core/client/vendor_numbers.h"
#include "core/platform/text.h"

namespace cvn::cli {

namespace {

// Runs the account and vendor number commands. Each command reads its operands and options from
// the session, judges them, finds its account in the session's store and then writes to the store,
// the preferences or the output. Checks run from cheap to costly: the command line first, then key
// files, then the stored accounts, then requests with the key, and a save comes last, so a refusal
// on the way leaves the stored account as it was. Refusals travel as exceptions, with UsageError
// for a wrong command line; a returned code other than kExitOK comes only from the access check.
constexpr std::string_view kAddSynopsis =
    "cvn account add --name <name> --key-id <key ID> --issuer-id <issuer ID> --p8 <file>";

// The text of a .p8 key file ("-": standard input), read by the core's rules. Never echoes the content.
std::string readKeyFile(Session& session, const std::string& path, std::string_view option) {
  // Built before the path is looked at because both ways of reading can fail with it. It names the
  // option the path came from: "reports-p8" makes it end in "with --reports-p8".
  const std::string fix = fmt::format("pass the .p8 key file downloaded from App Store Connect with --{}", option);
  if (path == "-") {
    try {
      return client::KeyFile::read(*session.context().in, "standard input");
    } catch (const client::KeyFile::Error& error) {
      throw keyFileError(error, "standard input", fix);
    }
  }
  // Errors below name the expanded path, so the user sees which file was really tried. The home
  // folder comes from the session's context, not straight from the environment.
  const std::filesystem::path file = client::KeyFile::expandHome(path, session.context().folders.home);
  try {
    return client::KeyFile::read(file);
  } catch (const client::KeyFile::Error& error) {
    throw keyFileError(error, file.string(), fix);
  }
}

// An issuer ID given on the command line, checked as the account form checks it.
std::string checkedIssuerID(std::string issuerID) {
  // The core reports a bad ID as an ASCError; it is rethrown as a UsageError because here the
  // cause is a mistyped option. The ID comes back as it was passed in, so callers trim it first.
  try {
    client::AccountAdd::checkIssuerID(issuerID);
  } catch (const api::ASCError& error) {
    throw UsageError(error.errorDescription());
  }
  return issuerID;
}

// Reads an option that must hold something besides blanks: `--key-id " "` trims to an empty string
// and is refused with the same usage line. The trimmed value is what gets stored.
std::string requiredID(const Arguments& arguments, const std::string& name) {
  std::string value = platform::trimSpacesAndTabs(arguments.required(name, kAddSynopsis));
  if (value.empty()) throw UsageError(fmt::format("Missing --{}; usage: {}", name, kAddSynopsis));
  return value;
}

// Verification goes through the context's transport, clock and sleep.
client::AccountVerifier::Options verifierOptions(Session& session) {
  client::AccountVerifier::Options options;
  options.retry = session.retryPolicy();
  options.now = session.context().now;
  options.client = session.context().clientOptions;
  return options;
}

// The stored account that `selector` names; the fix is named when there is none.
client::Account matchAccount(Session& session, const std::string& selector) {
  // The caller gets a copy of the account. Changing that copy changes nothing in the keychain
  // until it is handed to the store's save.
  std::optional<client::Account> account = client::AccountSelection::match(selector, session.store());
  if (!account) {
    throw api::ASCError::notFound("No account named \"" + selector + "\"; run `cvn account list`");
  }
  return *account;
}

// Demo mode has its one account: commands that change accounts refuse, except in the walk-through.
void refuseInDemo(Session& session) {
  if (session.demo() && !session.demoOnboarding()) {
    throw CommandError("Demo mode has only the demo account; unset CVN_DEMO to manage your own accounts");
  }
}

}  // namespace

int accountListCommand(Session& session) {
  // The numbers are the command's own words ("account list" is 2), then the fewest and the most
  // operands allowed after them.
  session.arguments().operands(2, 0, 0, "cvn account list");
  std::vector<client::AccountSummary> summaries = client::AccountSummary::list(session.store());
  // Comes before the empty check, so that with no accounts a script still gets an encoded empty
  // list and not the hint meant for people.
  if (session.arguments().json()) {
    session.out() << api::encode(summaries).pretty() << '\n';
    return kExitOK;
  }
  if (summaries.empty()) {
    session.out() << "No accounts; run `cvn account add`\n";
    return kExitOK;
  }
  for (const client::AccountSummary& summary : summaries) {
    session.out() << (summary.isDefault ? "* " : "  ") << printable(summary.name) << "  key "
                  << printable(summary.keyID) << "  issuer " << printable(summary.issuerID);
    if (summary.reportsKeyID) session.out() << "  reports key " << printable(*summary.reportsKeyID);
    session.out() << '\n';
  }
  return kExitOK;
}

// Adds an account, with an optional second key for reports, or updates a stored one. The options
// are gathered and judged first, then the key files are read, then the name is compared with the
// stored accounts, and only then does AccountAdd::add get the store and the transport.
int accountAddCommand(Session& session) {
  refuseInDemo(session);
  const Arguments& arguments = session.arguments();
  arguments.operands(2, 0, 0, kAddSynopsis);
  const std::string& givenName = arguments.required("name", kAddSynopsis);
  // Trimmed only for this test. The name as given goes on to checkedName, whose result is the name
  // that is stored.
  if (platform::trimWhitespace(givenName).empty()) throw UsageError(fmt::format("Missing --name; usage: {}", kAddSynopsis));
  client::Account account;
  account.credentials.keyID = requiredID(arguments, "key-id");
  account.credentials.issuerID = checkedIssuerID(requiredID(arguments, "issuer-id"));
  // The name rules first, so that a refused name costs no key reading and no request.
  try {
    account.name = client::AccountAdd::checkedName(givenName);
  } catch (const api::ASCError& error) {
    throw UsageError(error.errorDescription());
  }
  std::string keyPath = arguments.required("p8", kAddSynopsis);

  // These three options depend on each other: a key ID or an issuer ID without a file is refused,
  // and so is a file without a key ID. Past both checks, a reports path implies a reports key ID,
  // which the dereference of reportsKeyID further down relies on. The issuer ID stays optional.
  std::optional<std::string> reportsKeyID = arguments.value("reports-key-id");
  std::optional<std::string> reportsPath = arguments.value("reports-p8");
  std::optional<std::string> reportsIssuer = arguments.value("reports-issuer-id");
  if ((reportsKeyID || reportsIssuer) && !reportsPath) {
    throw UsageError("A reports key needs its key file; add --reports-p8 <file>");
  }
  if (reportsPath && !reportsKeyID) throw UsageError("A reports key needs its key ID; add --reports-key-id <key ID>");
  // Standard input can be read through only once: the first key would use it up and leave nothing
  // for the second.
  if (keyPath == "-" && reportsPath && *reportsPath == "-") {
    throw UsageError("Only one key file can come from standard input; pass the other as a file");
  }

  account.credentials.privateKeyPEM = readKeyFile(session, keyPath, "p8");
  if (reportsPath) {
    client::ASCCredentials reports;
    reports.keyID = platform::trimSpacesAndTabs(*reportsKeyID);
    // Without --reports-issuer-id the reports key takes the issuer ID of the main key, which was
    // checked above.
    reports.issuerID =
        reportsIssuer ? checkedIssuerID(platform::trimSpacesAndTabs(*reportsIssuer)) : account.credentials.issuerID;
    // Catches values that were given but blank: `--reports-key-id " "` passes the presence checks
    // above and is empty only after trimming.
    if (reports.keyID.empty() || reports.issuerID.empty()) {
      throw UsageError("The reports key needs a key ID and an issuer ID; see `cvn help account`");
    }
    reports.privateKeyPEM = readKeyFile(session, *reportsPath, "reports-p8");
    account.reportsCredentials = std::move(reports);
  }
  // What was given is checked in full before the keychain is touched: a wrong file (a public key,
  // say) gets its own message also where no keychain can be reached.
  account.credentials.validate();
  if (account.reportsCredentials) account.reportsCredentials->validate();
  const std::vector<client::Account> stored = session.store().accounts();
  // A name clash is a mistake on the command line, so it becomes a UsageError, and it is found
  // before the call below that is handed the transport.
  try {
    client::AccountAdd::checkNameIsFree(account.name, account.credentials.keyID, stored);
  } catch (const api::ASCError& error) {
    throw UsageError(error.errorDescription());
  }

  const client::AccountAdd::Result added = client::AccountAdd::add(account, session.store(), session.context().transport,
                                                                   verifierOptions(session), session.stop());
  const client::AccountSummary& summary = added.summary;
  // Prints one summary object, of the same type as the elements of the list that `cvn account list
  // --json` prints.
  if (arguments.json()) {
    session.out() << api::encode(summary).pretty() << '\n';
    return kExitOK;
  }
  session.out() << (added.replaced ? "Updated" : "Added") << " account \"" << printable(account.name) << "\" (key "
                << account.credentials.keyID << ")" << (summary.isDefault ? ", the default account" : "") << ".\n";
  return kExitOK;
}

// Sets or removes the reports key of a stored account. The optional `reports` carries the choice
// through the whole command: filled, it is a new key to verify and save; empty, it means --clear,
// and assigning it to the account drops the old key.
int accountReportsKeyCommand(Session& session) {
  refuseInDemo(session);
  constexpr std::string_view synopsis =
      "cvn account reports-key <name or key ID> --key-id <key ID> --p8 <file> [--issuer-id <issuer ID>] | --clear";
  const Arguments& arguments = session.arguments();
  std::string selector = arguments.operands(2, 1, 1, synopsis)[0];
  bool clear = arguments.flag("clear");
  if (clear && (arguments.value("key-id") || arguments.value("p8") || arguments.value("issuer-id"))) {
    throw UsageError("Give --clear alone, or a new key with --key-id and --p8");
  }
  // What was given is judged in full (the key ID, the issuer ID, the key file) before the keychain
  // is asked for the account, as `account add` does.
  std::optional<client::ASCCredentials> reports;
  // Kept apart from `reports` because the fallback, the account's own issuer ID, is known only
  // once the account has been looked up further down.
  std::optional<std::string> issuer;
  if (!clear) {
    reports.emplace();
    reports->keyID = platform::trimSpacesAndTabs(arguments.required("key-id", synopsis));
    if (reports->keyID.empty()) throw UsageError(fmt::format("Missing --key-id; usage: {}", synopsis));
    const std::string keyPath = arguments.required("p8", synopsis);
    if (std::optional<std::string> given = arguments.value("issuer-id")) {
      issuer = checkedIssuerID(platform::trimSpacesAndTabs(*given));
    }
    reports->privateKeyPEM = readKeyFile(session, keyPath, "p8");
    (void)reports->privateKey();  // a file that holds no usable key is named before the keychain is asked
  }
  client::Account account = matchAccount(session, selector);
  if (reports) {
    reports->issuerID = issuer.value_or(account.credentials.issuerID);
    // Reached with an empty ID when no --issuer-id was given and the stored account has none to
    // lend.
    if (reports->issuerID.empty()) throw UsageError(fmt::format("Usage: {}", synopsis));
    // No result is looked at here, so a failed verification has to arrive as an exception, which
    // leaves before the save and keeps the stored reports key as it was.
    client::AccountVerifier::verifyReportsKey(*reports, session.context().transport, verifierOptions(session),
                                              session.stop());
  }
  // With --clear this assigns an empty optional. The account is then saved whole, with its other
  // fields as they were read.
  account.reportsCredentials = reports;
  session.store().save(account);
  if (reports) {
    session.out() << "Reports key " << reports->keyID << " added to \"" << printable(account.name) << "\".\n";
  } else {
    session.out() << "Removed the reports key of \"" << printable(account.name) << "\".\n";
  }
  return kExitOK;
}

int accountRemoveCommand(Session& session) {
  refuseInDemo(session);
  std::string selector = session.arguments().operands(2, 1, 1, "cvn account remove <name or key ID>")[0];
  client::Account account = matchAccount(session, selector);
  // What can fail is checked before anything is removed: an unreadable preferences file stops the
  // removal here, not half way.
  platform::Preferences preferences = session.preferences();
  client::VendorNumbers::vendorNumber(account.credentials.keyID, preferences);
  session.store().remove(account.credentials.keyID);
  // Vendor numbers are kept in the preferences under the key ID, apart from the account. Left
  // behind, the number would turn up again for an account added later with the same key ID.
  client::VendorNumbers::setVendorNumber(std::nullopt, account.credentials.keyID, preferences);
  session.out() << "Removed account \"" << printable(account.name) << "\" (key " << account.credentials.keyID << ").\n";
  return kExitOK;
}

int accountSetDefaultCommand(Session& session) {
  refuseInDemo(session);
  std::string selector = session.arguments().operands(2, 1, 1, "cvn account set-default <name or key ID>")[0];
  client::Account account = matchAccount(session, selector);
  // The default is kept as a key ID, whatever the user typed to select the account.
  session.store().setDefaultKeyID(account.credentials.keyID);
  session.out() << "Default account: \"" << printable(account.name) << "\" (key " << account.credentials.keyID << ").\n";
  return kExitOK;
}

namespace {

// These words are the "state" values of the JSON output, so changing one changes what scripts
// read. The switch has no default, which lets a compiler point out a Case that is not handled; the
// return after it serves a value outside the listed ones.
std::string_view stateName(const client::KeyAccess::State& state) {
  switch (state.kind()) {
    case client::KeyAccess::State::Case::available:
      return "available";
    case client::KeyAccess::State::Case::unavailable:
      return "unavailable";
    case client::KeyAccess::State::Case::needsVendorNumber:
      return "needs_vendor_number";
    case client::KeyAccess::State::Case::unknown:
      return "unknown";
  }
  return "unknown";
}

// `cvn account check --json`: the account, when the access was checked and each area's state.
struct PrintedArea {
  std::string id{};
  std::string title{};
  std::string state{};
  std::optional<std::string> reason{};  // left out when the state gives none

  static constexpr auto fields =
      api::fields(api::field("id", &PrintedArea::id), api::field("title", &PrintedArea::title),
                  api::field("state", &PrintedArea::state), api::field("reason", &PrintedArea::reason));
};

// Filled by position in accountCheckCommand, so the order of the members matters: swapping two
// strings such as `account` and `keyID` would still compile and print them under each other's
// keys. The JSON keys come from `fields`, not from the member names.
struct PrintedAccess {
  std::string account{};
  std::string keyID{};
  std::optional<std::string> reportsKeyID{};
  std::string checked{};
  bool complete = false;
  std::vector<PrintedArea> areas{};
  std::vector<std::string> problems{};

  static constexpr auto fields = api::fields(
      api::field("account", &PrintedAccess::account), api::field("key_id", &PrintedAccess::keyID),
      api::field("reports_key_id", &PrintedAccess::reportsKeyID), api::field("checked", &PrintedAccess::checked),
      api::field("complete", &PrintedAccess::complete), api::field("areas", &PrintedAccess::areas),
      api::field("problems", &PrintedAccess::problems));
};

// `cvn vendor-number --json`: the number is null when the account has none.
struct PrintedVendorNumber {
  std::string account{};
  std::string keyID{};
  std::optional<std::string> vendorNumber{};

  // The extra std::nullopt on the last field is what has a missing number written as null;
  // `reason` in PrintedArea lacks it and is left out when empty.
  static constexpr auto fields = api::fields(
      api::field("account", &PrintedVendorNumber::account), api::field("key_id", &PrintedVendorNumber::keyID),
      api::field("vendor_number", &PrintedVendorNumber::vendorNumber, std::nullopt));
};

}  // namespace

// Checks what the account's keys can reach and prints one state per area, as JSON or as lines.
// Both forms return the same status, worked out before either is printed.
int accountCheckCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn account check");
  client::Account account = session.account();
  std::shared_ptr<client::ASCClient> client = session.client(account.credentials);
  // Stays null when the account has no reports key, and the check is then given a null pointer.
  // The check receives raw access to both clients, so these shared pointers must live until it
  // returns.
  std::shared_ptr<client::ASCClient> reportsClient;
  std::optional<std::string> reportsKeyID;
  if (account.reportsCredentials) {
    reportsClient = session.client(*account.reportsCredentials);
    reportsKeyID = account.reportsCredentials->keyID;
  }
  // Looked up under the main key's ID, also when a separate reports key exists.
  std::optional<std::string> vendorNumber =
      client::VendorNumbers::vendorNumber(account.credentials.keyID, session.preferences());
  client::KeyAccess access =
      client::KeyAccess::check(*client, reportsClient.get(), reportsKeyID, vendorNumber, session.now(), session.stop());
  // The check did what it says when at least one area could be checked.
  const bool anyChecked = std::any_of(access.areas.begin(), access.areas.end(), [](const client::KeyAccess::Area& area) {
    return area.state.kind() != client::KeyAccess::State::Case::unknown;
  });
  // One area with a known state is enough for success, and "unavailable" counts as known. With
  // three areas, two unknown and one unavailable give kExitOK; three unknown give kExitFailure. An
  // empty list of areas is no failure either.
  const int status = anyChecked || access.areas.empty() ? kExitOK : kExitFailure;

  if (session.arguments().json()) {
    PrintedAccess printed{account.name,          account.credentials.keyID, reportsKeyID, isoTime(access.checked),
                          access.isComplete(), {},                        access.problemLines()};
    for (const client::KeyAccess::Area& area : access.areas) {
      const std::string& reason = area.state.reason();
      printed.areas.push_back({area.id, area.title, std::string(stateName(area.state)),
                               reason.empty() ? std::nullopt : std::optional(reason)});
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return status;
  }
  session.out() << "Account \"" << printable(account.name) << "\" (key " << account.credentials.keyID << ")\n";
  for (const client::KeyAccess::Area& area : access.areas) {
    // An area without a summary line is printed as its title followed by ": available".
    std::optional<std::string> line = client::KeyAccess::summaryLine(area);
    session.out() << "  " << (line ? *line : area.title + ": available") << '\n';
  }
  if (!access.isComplete()) session.out() << "Some areas could not be checked; run `cvn account check` again.\n";
  return status;
}

// Shows, sets or clears the vendor number of the session's account. After a change the number is
// read back from the preferences, so the output tells what is now kept and not what was typed.
int vendorNumberCommand(Session& session) {
  const Arguments& arguments = session.arguments();
  std::vector<std::string> operands = arguments.operands(1, 0, 1, "cvn vendor-number [<number> | --clear]");
  if (!operands.empty() && arguments.flag("clear")) {
    throw UsageError("Give a vendor number or --clear, not both");
  }
  client::Account account = session.account();
  const std::string& keyID = account.credentials.keyID;
  platform::Preferences preferences = session.preferences();
  // Only a change is refused in demo mode; showing the demo account's number still works.
  bool change = !operands.empty() || arguments.flag("clear");
  if (change && session.demo()) {
    throw CommandError("The demo account's vendor number cannot be changed; unset CVN_DEMO to use your accounts");
  }
  if (!operands.empty()) {
    // Trimmed only to refuse a blank number, since removing one has to be asked for with --clear.
    // The operand is passed on as typed.
    if (platform::trimSpacesAndTabs(operands[0]).empty()) {
      throw UsageError("The vendor number is empty; use --clear to remove it");
    }
    client::VendorNumbers::setVendorNumber(operands[0], keyID, preferences);
  } else if (arguments.flag("clear")) {
    client::VendorNumbers::setVendorNumber(std::nullopt, keyID, preferences);
  }
  std::optional<std::string> number = client::VendorNumbers::vendorNumber(keyID, preferences);
  if (arguments.json()) {
    session.out() << api::encode(PrintedVendorNumber{account.name, keyID, number}).pretty() << '\n';
    return kExitOK;
  }
  // No number can mean two things here: it was just cleared, or there was none to show. The
  // --clear flag tells them apart; in the JSON above both are a null.
  if (number) {
    session.out() << "Vendor number of \"" << printable(account.name) << "\": " << printable(*number) << '\n';
  } else if (arguments.flag("clear")) {
    session.out() << "Cleared the vendor number of \"" << printable(account.name) << "\".\n";
  } else {
    session.out() << "No vendor number for \"" << printable(account.name) << "\"; set it with `cvn vendor-number <number>`\n";
  }
  return kExitOK;
}

}  // namespace cvn::cli
