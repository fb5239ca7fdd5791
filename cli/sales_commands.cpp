// `cvn sales ...`: Apple's sales summary reports of the account's vendor number. `units` ranks the
// apps by last month's downloads; `sync` downloads the daily reports the sales cache lacks;
// `summary` charts one app from the cache, around the changes applied from this computer. They
// read with the account's reports key when it has one.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/api/encoding.h"
#include "core/changes/change_set_store.h"
#include "core/client/app_resolver.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_folder.h"
#include "core/platform/cancellation.h"
#include "core/platform/numbers.h"
#include "core/pricing/exchange_rates.h"
#include "core/sales/sales_load.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_summary.h"
#include "core/sales/sales_sync.h"

namespace cvn::cli {

namespace {

// A plain sync fetches what a summary of the default period reads: the period and its windows.
constexpr int kDefaultSyncDays = sales::SalesHistory::defaultDays + sales::SalesHistory::windowDays;
// Shorter than the default of a sync by one window, because --days of a summary counts only the
// charted period.
constexpr int kDefaultSummaryDays = sales::SalesHistory::defaultDays;

// One app of `cvn sales units --json`: its name when the account's apps could be read.
struct PrintedAppUnits {
  // `name` stays without a value when the app is not among the names read, while `units` is still
  // given.
  std::string appID{};
  std::optional<std::string> name{};
  std::int64_t units = 0;

  static constexpr auto fields =
      api::fields(api::field("app_id", &PrintedAppUnits::appID), api::field("name", &PrintedAppUnits::name),
                  api::field("units", &PrintedAppUnits::units));
};

// `cvn sales units --json`: the latest month's units by app, most first.
struct PrintedUnits {
  std::string account{};
  std::string vendorNumber{};
  std::string month{};
  std::vector<PrintedAppUnits> apps{};

  static constexpr auto fields = api::fields(
      api::field("account", &PrintedUnits::account), api::field("vendor_number", &PrintedUnits::vendorNumber),
      api::field("month", &PrintedUnits::month), api::field("apps", &PrintedUnits::apps));
};

// `cvn sales sync --json`: the cache and what the run fetched (failed: day to message).
struct PrintedSync {
  std::string account{};
  std::string vendorNumber{};
  int days = 0;
  std::string cache{};
  int fetched = 0;
  int pending = 0;
  // Keyed by day, so failures are printed in key order and each day has at most one message.
  std::map<std::string, std::string> failed{};

  static constexpr auto fields = api::fields(
      api::field("account", &PrintedSync::account), api::field("vendor_number", &PrintedSync::vendorNumber),
      api::field("days", &PrintedSync::days), api::field("cache", &PrintedSync::cache),
      api::field("fetched", &PrintedSync::fetched), api::field("pending", &PrintedSync::pending),
      api::field("failed", &PrintedSync::failed));
};

// What each sales command needs before it can read: the account, its vendor number, and a client
// signed for reports. That client may use another key than the account's main one, so calls about
// the apps themselves need a client made from `account.credentials`.
struct SalesAccess {
  client::Account account;
  std::string vendorNumber;
  std::shared_ptr<client::ASCClient> reports;
};

SalesAccess salesAccess(Session& session) {
  SalesAccess access;
  access.account = session.account();
  // The demo account's reports are the demo server's, whatever the preferences hold.
  std::optional<std::string> number =
      session.demo() ? std::optional<std::string>(client::DemoMode::vendorNumber)
                     : client::VendorNumbers::vendorNumber(access.account.credentials.keyID, session.preferences());
  // The number is looked up by the account's main key ID, even when a separate reports key exists.
  // Without one the command stops here, before a client is made.
  if (!number) {
    throw CommandError(fmt::format("No vendor number for \"{}\"; set it with `cvn vendor-number <number>`",
                                   access.account.name));
  }
  access.vendorNumber = *number;
  access.reports = session.client(access.account.effectiveReportsCredentials());
  return access;
}

// Runs `read`, turning App Store Connect's refusal of the key into the line that names the key.
template <class Read>
auto readingReports(const SalesAccess& access, Read read) {
  // Only a refusal of the key is reworded; any other ASCError leaves through the bare `throw`,
  // unchanged. `keyRefusal` is told whether the account has a reports key of its own, since that
  // decides which key was turned down.
  try {
    return read();
  } catch (const api::ASCError& error) {
    if (auto refusal = sales::SalesReports::keyRefusal(error, access.account.reportsCredentials.has_value())) {
      throw CommandError(refusal->errorDescription() + " With cvn: `cvn account reports-key`.");
    }
    throw;
  }
}

}  // namespace

int salesUnitsCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn sales units");
  const SalesAccess access = salesAccess(session);
  const sales::SalesReports::MonthUnits month = readingReports(access, [&] {
    return sales::SalesReports::latestMonthUnits(access.vendorNumber, *access.reports, session.now(), session.stop());
  });

  // Names make the ranking readable; without them the IDs still rank.
  std::map<std::string, std::string> names;
  // Runs after the report is in hand and uses the account's main key, not the reports key. A
  // failure here costs only the names: it is mentioned on standard error, which keeps the JSON on
  // standard output whole, and the command goes on.
  try {
    for (const client::AppRef& app :
         client::AppResolver::apps(*session.client(access.account.credentials), session.stop())) {
      names[app.id] = app.name;
    }
  } catch (const api::ASCError& error) {
    session.err() << "cvn: app names are not shown: " << printable(error.errorDescription()) << '\n';
  }
  // Copied into a vector because the ranking is by units, not by ID. The stable sort keeps apps
  // with equal units in the order the report gave them: A 5, B 9, C 5 becomes B, A, C.
  std::vector<std::pair<std::string, std::int64_t>> ranked(month.units.begin(), month.units.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  if (session.arguments().json()) {
    PrintedUnits printed{access.account.name, access.vendorNumber, month.month, {}};
    for (const auto& [id, count] : ranked) {
      // A lookup with `find` rather than `[]` tells an app without a known name apart from one
      // whose name is empty, and adds no entry to the map.
      auto it = names.find(id);
      printed.apps.push_back({id, it != names.end() ? std::optional(it->second) : std::nullopt, count});
    }
    session.out() << api::encode(printed).pretty() << '\n';
    return kExitOK;
  }
  session.out() << "Downloads in " << month.month << " (vendor " << printable(access.vendorNumber) << "):\n";
  if (ranked.empty()) session.out() << "  none\n";
  for (const auto& [id, count] : ranked) {
    auto it = names.find(id);
    session.out() << fmt::format("  {:>10}  {}", count, printable(id));
    if (it != names.end()) session.out() << "  " << printable(it->second);
    session.out() << '\n';
  }
  return kExitOK;
}

namespace {

// Absent text gives the fallback, which is not checked against the range.
int parseDays(const std::optional<std::string>& text, int fallback) {
  if (!text) return fallback;
  // At most three characters, all digits, so `std::stoi` can neither throw nor overflow.
  // Everything else becomes 0 and meets the same range error: an empty value, "-5", "+5", "7d" and
  // "1000" are all refused, while "007" is read as 7.
  const bool digits = !text->empty() && text->size() <= 3 && text->find_first_not_of("0123456789") == std::string::npos;
  const int days = digits ? std::stoi(*text) : 0;
  if (days < 1 || days > sales::SalesHistory::maxDays) {
    throw UsageError(fmt::format("--days takes a number of days from 1 to {}", sales::SalesHistory::maxDays));
  }
  return days;
}

// Shows the downloads of a sync on standard error: their number, then every 50th of a long one.
sales::SalesHistory::SyncProgress syncProgress(Session& session, std::mutex& mutex) {
  // The callback holds references to the session and the mutex, so both must outlive the sync or
  // load it is passed to. The lock keeps lines whole and in turn if downloads report from several
  // threads.
  return [&session, &mutex](std::size_t done, std::size_t total) {
    std::lock_guard lock(mutex);
    // The call with `done` at 0 announces the total. With 120 reports, lines follow at 50, 100 and
    // 120, the last because `done` equals `total`; with 50 or fewer only the announcement appears.
    if (done == 0) {
      session.err() << "Downloading " << total << (total == 1 ? " daily report" : " daily reports") << "...\n";
    } else if (total > 50 && (done % 50 == 0 || done == total)) {
      session.err() << "  " << done << " of " << total << '\n';
    }
  };
}

// A damaged cache that was moved aside and started again says so once, with where the old file went.
void warnIfStartedAgain(Session& session, sales::SalesStore& store) {
  if (std::optional<std::string> notice = store.takeNotice()) session.err() << "cvn: " << printable(*notice) << '\n';
}

}  // namespace

int salesSyncCommand(Session& session) {
  session.arguments().operands(2, 0, 0, "cvn sales sync [--days <n>]");
  // Checked before the account is opened, so a bad --days is refused without any other work.
  const int days = parseDays(session.arguments().value("days"), kDefaultSyncDays);
  const SalesAccess access = salesAccess(session);
  const std::filesystem::path file = sales::SalesStore::defaultURL(session.context().folders, session.demo());
  // Nothing reads this variable; it is there so that what `holdFolder` returns lives until the
  // command ends. Declared before the store, it is destroyed after it, so the hold outlasts every
  // use of the cache file. Keep the two in this order.
  const auto demoFolder = demo::DemoMode::holdFolder(session.context().folders, session.demo(), session.stop());
  sales::SalesStore store(file);

  std::mutex progressMutex;
  // One sync can end in three ways for a day: fetched, pending or failed. Failures of single days
  // come back in the result, whereas a refused key arrives as an exception and ends the command
  // through `readingReports`.
  const sales::SalesHistory::SyncResult result = readingReports(access, [&] {
    return sales::SalesHistory::sync(access.vendorNumber, days, *access.reports, store, session.now(),
                                     syncProgress(session, progressMutex), session.stop());
  });
  warnIfStartedAgain(session, store);

  if (session.arguments().json()) {
    // The members are filled by position, so this list must follow the order in which PrintedSync
    // declares them.
    const PrintedSync printed{access.account.name, access.vendorNumber, days,           file.string(),
                              result.fetched,      result.pending,      result.failed};
    session.out() << api::encode(printed).pretty() << '\n';
  } else {
    session.out() << fmt::format("Sales of vendor {}, last {} days: {} fetched, {} pending, {} failed.\n",
                                 printable(access.vendorNumber), days, result.fetched, result.pending,
                                 result.failed.size());
    for (const auto& [day, message] : result.failed) {
      session.out() << "  " << day << ": " << printable(message) << '\n';
    }
    if (result.pending > 0) session.out() << "Pending days have no report yet; the next sync asks for them again.\n";
    session.out() << "Cache: " << printable(file.string()) << '\n';
  }
  // Both output forms share this status. A failed day makes the command fail so that a script can
  // notice it; pending days do not, as their reports do not exist yet.
  return result.failed.empty() ? kExitOK : kExitFailure;
}

namespace {

std::string dollars(double amount) { return platform::formatFixed(amount, 2); }

// Gives averages per day along with the number of days behind them, so that a before and an after
// of different lengths can still be compared. Downloads get one decimal and proceeds two.
void printWindow(std::ostream& out, std::string_view label, const sales::SalesHistory::Window& window) {
  out << fmt::format("      {} ({} {}): {} downloads, {} USD a day\n", label, window.days,
                     window.days == 1 ? "day" : "days", platform::formatFixed(window.downloadsPerDay(), 1),
                     dollars(window.proceedsPerDay()));
}

}  // namespace

int salesSummaryCommand(Session& session) {
  constexpr std::string_view synopsis = "cvn sales summary <app> [--days <n>] [--no-sync]";
  const std::string query = session.arguments().operands(2, 1, 1, synopsis)[0];
  // A bad --days is refused before the account is opened or the app is looked up.
  const int days = parseDays(session.arguments().value("days"), kDefaultSummaryDays);
  const SalesAccess access = salesAccess(session);
  // Two clients are in play: this one, with the account's main key, finds the app and is also
  // passed to the load, while `access.reports` reads the sales reports.
  const std::shared_ptr<client::ASCClient> client = session.client(access.account.credentials);
  const client::AppRef app = client::AppResolver::resolve(query, *client, session.stop());
  const std::filesystem::path file = sales::SalesStore::defaultURL(session.context().folders, session.demo());
  // Held for its lifetime alone, and declared before the store so that it is released after it, as
  // in the sync command.
  const auto demoFolder = demo::DemoMode::holdFolder(session.context().folders, session.demo(), session.stop());
  sales::SalesStore store(file);

  std::mutex progressMutex;
  // Passed as a function, so rates are fetched only if and when the load calls it. It uses the
  // stop token the load supplies, not the session's, and must not outlive the session it refers
  // to.
  const sales::SalesHistory::RatesReader rates = [&session](std::stop_token stop) {
    return pricing::ExchangeRates::load(session.context().environment, *session.context().transport, session.now(),
                                        stop)
        .rates;
  };
  // Declared outside the `try` because the warnings and the output below still need it.
  sales::SalesHistory::Load load;
  try {
    // With --no-sync, `sync` is false and the summary rests on what the cache already holds.
    // `changeSetFolder` is where the applied changes are found that become the events of the
    // summary; in demo mode it is the demo's own folder.
    load = sales::SalesHistory::load(
        {.appID = app.id,
         .days = days,
         .vendorNumber = access.vendorNumber,
         .hasReportsKey = access.account.reportsCredentials.has_value(),
         .sync = !session.arguments().flag("no-sync"),
         .changeSetFolder = changes::FileChangeSetStore::defaultDirectory(session.context().folders, session.demo())},
        *access.reports, *client, store, rates, session.context().now, syncProgress(session, progressMutex),
        session.stop());
  } catch (const api::ASCError& error) {
    // The load is told about the reports key through `hasReportsKey`, so the description of the
    // error is used as it stands and only the cvn command is added. Other errors pass through
    // unchanged.
    if (sales::SalesReports::isKeyRefusal(error)) {
      throw CommandError(error.errorDescription() + " With cvn: `cvn account reports-key`.");
    }
    throw;
  }
  // Days that could not be downloaded do not stop the summary. However many there are, one day and
  // its reason stand for them all: three failures read "3 days could not be downloaded and are
  // left out", with a single day in the brackets. This and the next two warnings go to standard
  // error, so --json output stays parseable, and the exit status is still success.
  if (load.failedDay) {
    session.err() << fmt::format("cvn: {} {} could not be downloaded and {} left out ({}: {}); run the command "
                                 "again to retry\n",
                                 load.failedDays, load.failedDays == 1 ? "day" : "days",
                                 load.failedDays == 1 ? "is" : "are", *load.failedDay,
                                 printable(load.failureReason.value_or("")));
  }
  if (load.ratesError) {
    session.err() << "cvn: no exchange rates (" << printable(*load.ratesError)
                  << "); proceeds in other currencies than US dollars are left out\n";
  }
  if (load.cacheNotice) session.err() << "cvn: " << printable(*load.cacheNotice) << '\n';
  const sales::SalesHistory::Summary& result = load.summary;

  if (session.arguments().json()) {
    session.out() << api::encode(result).pretty() << '\n';
    return kExitOK;
  }
  std::ostream& out = session.out();
  // The two numbers differ when days are missing from the cache: 88 of 90 means that two days of
  // the period count towards no total below.
  out << fmt::format("{} ({}), {} to {}: {} of {} days in the sales cache\n", printable(app.name), printable(app.id),
                     result.from, result.to, result.daily.size(), days);
  out << fmt::format("  {} downloads, {} USD proceeds\n", result.downloads, dollars(result.proceedsUSD));
  if (!result.unconverted.empty()) {
    std::string codes;
    // The separator goes in front of every code but the first, so CHF and SEK give "CHF, SEK". The
    // proceeds in these currencies are missing from the USD totals, while a currency that was
    // converted is not named.
    for (const std::string& code : result.unconverted) codes += (codes.empty() ? "" : ", ") + printable(code);
    out << "  Left out for want of an exchange rate: proceeds in " << codes << '\n';
  }
  if (!result.events.empty()) out << "Changes applied from this computer:\n";
  for (const sales::SalesHistory::Event& event : result.events) {
    // Each applied change is followed by its two windows, so the daily averages on either side of
    // it can be read one above the other.
    out << fmt::format("  {}  {}  {}\n", event.day, event.kind, printable(event.command));
    printWindow(out, "before", event.before);
    printWindow(out, "after", event.after);
  }
  if (!result.territories.empty()) out << "Territories:\n";
  for (const sales::SalesHistory::Territory& territory : result.territories) {
    // The country is aligned left in 4 places and the figures right in 10 and 12. These are
    // minimum widths: a longer value is printed in full and pushes its row out of line.
    out << fmt::format("  {:<4} {:>10} {:>12}\n", printable(territory.country), territory.downloads,
                       dollars(territory.proceedsUSD));
  }
  if (!result.daily.empty()) out << "Days:\n";
  // One row for each entry of `daily`, so a day absent from the cache has no row here instead of a
  // row of zeros.
  for (const sales::SalesHistory::Day& day : result.daily) {
    out << fmt::format("  {} {:>10} {:>12}\n", day.date, day.downloads, dollars(day.proceedsUSD));
  }
  return kExitOK;
}

}  // namespace cvn::cli
