#include "cli/commands.h"

#include <fmt/format.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/command_help.h"
#include "cli/command_support.h"
#include "cli/mcp_server.h"
#include "core/platform/files.h"
#include "cli/plan_output.h"
#include "core/ai/ai_error.h"
#include "core/api/asc_error.h"
#include "core/client/cassette.h"
#include "core/client/recording_transport.h"
#include "core/client/replay_transport.h"
#include "core/client/url_session_transport.h"
#include "core/demo/demo_hook.h"
#include "core/platform/preferences.h"
#include "core/products/special_steps.h"

namespace cvn::cli {

namespace {

constexpr std::string_view kUsage = R"(cvn: the Corvane command-line tool for App Store Connect

Usage: cvn [--account <name or key ID>] [--json] <command> [<arguments>]

Accounts
  cvn account list
  cvn account add --name <name> --key-id <key ID> --issuer-id <issuer ID> --p8 <file>
                  [--reports-key-id <key ID> --reports-p8 <file> [--reports-issuer-id <issuer ID>]]
  cvn account reports-key <name or key ID> (--key-id <key ID> --p8 <file> | --clear)
  cvn account remove <name or key ID>
  cvn account set-default <name or key ID>
  cvn account check                       what the account's key can read
  cvn vendor-number [<number> | --clear]  the vendor number of the sales reports

Apps
  cvn apps [<query>]                      the account's apps, or the one an ID, bundle ID or name gives
  cvn lookup <app ID>...                  store icons and release dates
  cvn platforms                           the platforms the account has apps on
  cvn products <app>                      in-app purchases and subscriptions with their USA prices
  cvn product <product ID> [--app <app>]  one product; the app is found from the ID unless given
  cvn add-product <app> <product ID> [--price <USD>] [--type consumable|non_consumable|subscription]
                  [--period weekly|monthly|yearly] [--trial <days or duration> | --no-trial]
                  [--keep-price] [--platform <platform>]
                                          plans a new in-app purchase or subscription, or brings an
                                          existing one up to date: English text, USA price, every
                                          territory, free trial, App Review screenshot
  cvn submit-product <app> <product ID>  plans a product's submission for App Review
  cvn cancel-submission <app> [--platform <platform>]
                                          plans withdrawing the app's pending review submissions
  cvn offer-codes list|add|deactivate <app> <product ID> [<code>] [--duration <duration>]
                                          offer codes; `cvn help offer-codes` for details
  cvn win-back list|add|delete ...        a subscription's win-back offers; `cvn help win-back`

Change sets (every write is a saved plan that you review, then apply)
  cvn changes list
  cvn changes show <id>
  cvn changes apply <id>

Store listing (<app>: app ID, bundle ID or name; each planner saves a change set to review)
  cvn listing write <app> <locale> --fields <JSON object>
  cvn listing copy-urls <app>
  cvn listing carry <app> whats-new|promo
  cvn listing add <app> <locale>...       new locales, translated from en-US
  cvn listing add-all <app>               every standard language the listing lacks
  cvn listing sync-locales <app>          every locale brought up to date with English
  cvn listing force-update <app>          every other language translated anew from en-US
  cvn listing metadata <app> [<locale>]   the listing of the newest version per locale
  cvn listing remove-locales <app> <locale>... | --all
  cvn listing audit <app>
  cvn listing notification-urls list | set <URL template> [--apps <app>,...]
  cvn locales                             the store's locale codes
  cvn help listing                        details and --platform

Customer reviews (replies are saved as change sets to review)
  cvn reviews list <app> [--rating <r>] [--territory <code>] [--since <day or span>] [--unanswered]
                         [--limit <n>]
  cvn reviews inbox [--since <day or span>] [--limit <n>]  unanswered reviews of every app
  cvn reviews reply <review ID> <text | -> [--replace]
  cvn reviews delete-reply <review ID>
  cvn help reviews                        details

Pricing
  cvn prices <app> [--product <product ID>] [--territories <code>,...]
                                          today's prices per territory: in force, manual or
                                          automatic, the next scheduled change
  cvn price-items <app>                   the app's price and its products, as the pricing tools see them
  cvn price-ladders <app> <product ID>|app [<territory>...] [--refresh]
                                          the price points of each territory (all without codes),
                                          cached for 30 days unless --refresh
  cvn price-levels [--territories <code>,...]
                                          each territory's purchasing-power price level
  cvn rates                               the day's US-dollar exchange rates (EXCHANGE_RATES_PATH
                                          names a rate file to use instead)
  cvn ppp-prices <app> [--floor <share>] [--max-level <level>] [--no-subscriptions]
                                          plans prices by purchasing power for the app price, its
                                          in-app purchases and subscriptions: no price below the
                                          floor share of Apple's (default 0.25), markets at or above
                                          the level (default 0.6) keep Apple's price
  cvn equalize-prices <app> <product ID>  gives a subscription's territories without any price the
                                          equalization of its US price
  cvn match-us-prices <app> <product ID> [--allow-increase]
                                          sets a subscription's prices to the US price's number where
                                          its price points allow; raises prices only when allowed
  cvn ppp-clear-subs <app>                removes the future-dated prices of the app's subscriptions
  cvn verify-prices <app> [--floor <share>] [--max-level <level>]
                                          tests live and scheduled prices in eight sample markets
                                          against the purchasing-power rules

Release (--platform ios, mac_os, tv_os or vision_os; iOS when not given)
  cvn release check <app> [--build <number>] [--project <folder>]
                                          the readiness report of the version to submit next
  cvn release builds <app> [--train <version>]   the app's builds, newest upload first
  cvn release next-build <app> [--train <version>]
                                          the build number to upload next
  cvn release attach-build <app> <build number>
  cvn release submit <app> [--build <number>] [--category <ID>] [--ignore-iap] [--wait]
  cvn release create-version <app> [<version>]
  cvn release set-version <app> <version>
  cvn release status                      each app's live version and the one on its way
  cvn help release                        details

Screenshots
  cvn screenshots upload <app> <locale> <display type> <file or folder>... [--replace]

Sales (read with the account's reports key when it has one)
  cvn sales units                         last month's downloads per app, highest first
  cvn sales sync [--days <n>]             downloads the missing daily reports into the sales cache
  cvn sales summary <app> [--days <n>] [--no-sync]
                                          the app's downloads and US-dollar proceeds per day and
                                          country, and around the changes applied from this computer

AI translation
  cvn ai status
  cvn ai set-key anthropic|openai         reads the key from standard input
  cvn ai remove-key anthropic|openai
  cvn ai use auto|claude-code|anthropic|openai [<model>]
  cvn ai dashes on|off                    whether translations avoid dashes
  cvn ai test                             a sample translation with the saved choice

AI tools (registers this program as the MCP server "cvn")
  cvn tools status
  cvn tools connect <tool>
  cvn tools snippet                       the entry to add by hand
  cvn mcp                                 serves the cvn tools to an AI tool over standard input and
                                          output (Model Context Protocol); no tool applies a plan

Options
  --account <name or key ID>  the account to use; without it: the account of CVN_KEY_ID,
                              CVN_ISSUER_ID and CVN_P8_PATH, else the default, else the only one
  --json                      print JSON (snake_case keys) where the command has a report
  --record <file>             keep the App Store Connect exchanges in a cassette file, with
                              personal data removed (no keys or tokens are recorded)
  --replay <file>             answer from a cassette file instead of the network
  --help                      this text; `cvn help <command>` or `cvn <command> --help` for one
                              command, with examples
  --version                   the version and build of this program

Demo mode (CVN_DEMO=1: the built-in account "Tidepool Software", nothing reaches the network)
  cvn demo reset                          starts the demo again: its history and icons, no plans
)";

// An error as one line: line breaks become spaces and other control characters (which a message
// quoting App Store Connect could hold) are escaped.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return printable(text);
}

// The help of a group: the group's own detailed text where it has one, else its entries.
std::string groupHelp(std::string_view group) {
  std::string_view detailed;
  if (group == "account") detailed = kAccountUsage;
  if (group == "changes") detailed = kChangesUsage;
  if (group == "ai") detailed = kAIUsage;
  if (group == "tools") detailed = kToolsUsage;
  if (group == "listing") detailed = kListingUsage;
  if (group == "screenshots") detailed = kScreenshotsUsage;
  if (group == "reviews") detailed = kReviewsUsage;
  if (group == "offer-codes") detailed = kOfferCodesUsage;
  if (group == "win-back") detailed = kWinBackUsage;
  if (group == "sales") detailed = kSalesUsage;
  if (group == "release") detailed = kReleaseUsage;
  if (detailed.empty()) return groupHelpText(group);
  return std::string(detailed) + "`cvn help " + std::string(group) + " <command>` shows one command with examples.\n";
}

// The help of the topic `words` (a command, a group and a command, or a group), or a usage error.
std::string topicHelp(const std::vector<std::string>& words) {
  const std::string_view first = words[0];
  const std::string_view second = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
  const bool group = isCommandGroup(first);
  if (group && (second.empty() || second == "help")) return groupHelp(first);
  if (const CommandHelp* entry = findCommandHelp(first, group ? second : std::string_view())) {
    if (!group || entry->command != first) return helpText(*entry);
  }
  std::string topic = std::string(first) + (group && !second.empty() ? " " + std::string(second) : "");
  throw UsageError(fmt::format("No help for \"{}\"; see `cvn --help` for the commands", topic));
}

int dispatch(Session& session) {
  const Arguments& arguments = session.arguments();
  const std::vector<std::string>& words = arguments.positional();
  if (words.empty()) {
    if (arguments.flag("version")) {
      session.out() << versionText();
      return kExitOK;
    }
    if (arguments.help()) {
      session.out() << kUsage;
      return kExitOK;
    }
    session.err() << kUsage;
    return kExitUsage;
  }
  const std::string& command = words[0];
  if (command == "help") {
    if (words.size() == 1) {
      session.out() << kUsage;
      return kExitOK;
    }
    session.out() << topicHelp(std::vector<std::string>(words.begin() + 1, words.end()));
    return kExitOK;
  }
  if (command == "mcp" && !arguments.help()) {
    arguments.allowOnly("mcp", {});
    arguments.operands(1, 0, 0, "cvn mcp");
    return mcp::serve(session.context());
  }
  if (arguments.help()) {
    session.out() << topicHelp(words);
    return kExitOK;
  }
  if (isCommandGroup(command) && (words.size() == 1 || words[1] == "help")) {
    // `cvn listing help` asks for help; a bare group is a command line that is not complete.
    if (words.size() > 1) {
      session.out() << groupHelp(command);
      return kExitOK;
    }
    session.err() << "cvn: Missing " << command << " command\n" << groupHelp(command);
    return kExitUsage;
  }
  if (command == "account") return accountCommand(session);
  if (command == "vendor-number") return vendorNumberCommand(session);
  if (command == "apps") return appsCommand(session);
  if (command == "lookup") return lookupCommand(session);
  if (command == "platforms") return platformsCommand(session);
  if (command == "products") return productsCommand(session);
  if (command == "product") return productCommand(session);
  if (command == "add-product") return addProductCommand(session);
  if (command == "submit-product") return submitProductCommand(session);
  if (command == "cancel-submission") return cancelSubmissionCommand(session);
  if (command == "offer-codes") return offerCodesCommand(session);
  if (command == "win-back") return winBackCommand(session);
  if (command == "changes") return changesCommand(session);
  if (command == "ai") return aiCommand(session);
  if (command == "tools") return toolsCommand(session);
  if (command == "listing") return listingCommand(session);
  if (command == "locales") return localesCommand(session);
  if (command == "screenshots") return screenshotsCommand(session);
  if (command == "reviews") return reviewsCommand(session);
  if (command == "prices") return pricesCommand(session);
  if (command == "rates") return ratesCommand(session);
  if (command == "price-items") return priceItemsCommand(session);
  if (command == "price-ladders") return priceLaddersCommand(session);
  if (command == "price-levels") return priceLevelsCommand(session);
  if (command == "demo") return demoCommand(session);
  if (command == "ppp-prices") return pppPricesCommand(session);
  if (command == "equalize-prices") return equalizePricesCommand(session);
  if (command == "match-us-prices") return matchUSPricesCommand(session);
  if (command == "ppp-clear-subs") return pppClearSubsCommand(session);
  if (command == "verify-prices") return verifyPricesCommand(session);
  if (command == "sales") return salesCommand(session);
  if (command == "release") return releaseCommand(session);
  throw UsageError(fmt::format("Unknown command \"{}\"; see `cvn --help`", command));
}

}  // namespace

std::string usage() { return std::string(kUsage); }

int run(const std::vector<std::string>& args, Context& context) {
  // What a caller left out is the program's own.
  if (context.out == nullptr) context.out = &std::cout;
  if (context.err == nullptr) context.err = &std::cerr;
  if (context.in == nullptr) context.in = &std::cin;
  if (!context.keychain) context.keychain = std::make_shared<platform::SecretServiceKeychain>();
  if (!context.transport) context.transport = client::URLSessionTransport::shared();
  if (!context.now) context.now = [] { return std::chrono::system_clock::now(); };
  if (!context.sleep) context.sleep = platform::sleepFor;
  std::ostream& err = *context.err;
  // With --json an error is JSON too, so that scripts read it the way they read the report.
  const auto jsonEnd = std::find(args.begin(), args.end(), "--");
  const bool jsonErrors = std::find(args.begin(), jsonEnd, "--json") != jsonEnd;
  const auto fail = [&](std::string_view message, std::string_view kind) {
    if (jsonErrors) {
      OutJSON error = OutJSON::object();
      error.set("message", std::string(message)).set("kind", std::string(kind));
      OutJSON root = OutJSON::object();
      root.set("error", std::move(error));
      err << root.compact() << '\n';
    } else {
      err << "cvn: " << oneLine(std::string(message)) << '\n';
    }
  };
  Context effective = context;
  std::shared_ptr<client::RecordingTransport> recorder;
  std::filesystem::path recordFile;
  int status = kExitFailure;
  try {
    Arguments arguments = Arguments::parse(args);
    std::optional<std::string> replay = arguments.value("replay");
    std::optional<std::string> record = arguments.value("record");
    if (replay && record) throw UsageError("Give --record or --replay, not both");
    if (replay) {
      client::Cassette cassette = client::Cassette::load(*replay);
      effective.transport = std::make_shared<client::ReplayTransport>(cassette.exchanges);
    }
    if (record) {
      recordFile = *record;
      recorder = std::make_shared<client::RecordingTransport>(effective.transport);
      effective.transport = recorder;
    }
    Session session(effective, arguments);
    status = dispatch(session);
  } catch (const UsageError& error) {
    fail(error.what(), "usage");
    status = kExitUsage;
  } catch (const platform::CancellationError&) {
    fail("Cancelled", "cancelled");
    status = 130;
  } catch (const api::ASCError& error) {
    fail(error.errorDescription(), api::toString(error.kind()));
  } catch (const ai::AIError& error) {
    fail(error.description(), ai::toString(error.kind()));
  } catch (const std::exception& error) {
    fail(error.what(), "failure");
  }
  if (recorder) {
    // Saved whatever the outcome: a failing exchange is often the one worth keeping.
    try {
      recorder->save(recordFile);
      err << "cvn: recorded " << recorder->cassette().exchanges.size() << " exchanges in " << recordFile.string()
          << '\n';
    } catch (const std::exception& error) {
      err << "cvn: the recording was not saved: " << oneLine(error.what()) << '\n';
      if (status == kExitOK) status = kExitFailure;
    }
  }
  return status;
}

namespace {

// Reads a secret from the terminal with echo off, or the whole of standard input from a pipe.
std::string readSecretFromStandardInput(std::string_view prompt) {
  if (::isatty(STDIN_FILENO) == 0) {
    return platform::readStream(std::cin, "The key on standard input", platform::maxKeyFileBytes);
  }
  std::cerr << prompt << std::flush;
  termios saved{};
  const bool echoOff = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << '\n';
  return line;
}

// Turns SIGINT and SIGTERM into a stop request of `source`, so that a plan being applied ends with
// its report; a second signal ends the program at once. Nobody presses a SIGTERM twice: after the
// first, a program that has not ended within a few seconds (blocked where no stop reaches) ends. Must run before any other thread starts,
// so that every thread inherits the blocked signals. The watching thread is detached: it holds its
// own reference to the stop state and ends with the process.
void watchInterrupts(const std::stop_source& source) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, source]() mutable {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (source.stop_requested()) ::_exit(128 + signal);
      static constexpr std::string_view notice = "\ncvn: stopping; press Ctrl-C again to quit at once\n";
      [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, notice.data(), notice.size());
      source.request_stop();
      if (signal == SIGTERM) {
        std::thread([signal] {
          std::this_thread::sleep_for(std::chrono::seconds(5));
          ::_exit(128 + signal);
        }).detach();
      }
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto interrupted = std::make_unique<std::stop_source>();
  watchInterrupts(*interrupted);
  products::registerSpecialSteps();
  demo::installHook();

  Context context;
  context.environment = platform::processEnvironment();
  context.folders = platform::Folders::fromEnvironment(context.environment);
  context.in = &std::cin;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.keychain = std::make_shared<platform::SecretServiceKeychain>();
  context.transport = client::URLSessionTransport::shared();
  context.now = [] { return std::chrono::system_clock::now(); };
  context.sleep = platform::sleepFor;
  std::error_code error;
  context.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) context.executable = std::filesystem::absolute(argv[0], error);
  context.readSecret = readSecretFromStandardInput;
  context.stop = interrupted->get_token();

  std::vector<std::string> args(argv + 1, argv + argc);
  int status = run(args, context);
  std::cout.flush();
  return status;
}

}  // namespace cvn::cli
