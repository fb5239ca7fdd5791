// `cvn sales ...`: Apple's sales summary reports of the account's vendor number. `units` ranks the
// apps by last month's downloads; `sync` downloads the daily reports the sales cache lacks. Both
// read with the account's reports key when it has one.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/plan_output.h"
#include "core/client/app_resolver.h"
#include "core/client/vendor_numbers.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_sync.h"

namespace cvn::cli {

const std::string_view kSalesUsage = R"(Sales (the vendor number of `cvn vendor-number`; read with the account's reports key when it has one)
  cvn sales units
      Last month's downloads per app, highest first: the units of the app's own product types in
      the monthly sales summary of the month before this one (Los Angeles time), or of the month
      before that while last month's report does not exist yet.
  cvn sales sync [--days <n>]
      Downloads the daily sales reports of the last <n> days before today (1 to 365; default 44,
      the sales screen's 30 days and the 14 before them) that the sales cache does not hold yet,
      8 at a time. Days already in the cache are not downloaded again, apart from recent days
      without sales, at most once a day. Reports of the last three days may not exist yet: those
      days are pending and asked for again by the next sync.
)";

namespace {

constexpr int kDefaultSyncDays = 44;

struct SalesAccess {
  client::Account account;
  std::string vendorNumber;
  std::shared_ptr<client::ASCClient> reports;
};

SalesAccess salesAccess(Session& session) {
  SalesAccess access;
  access.account = session.account();
  std::optional<std::string> number =
      client::VendorNumbers::vendorNumber(access.account.credentials.keyID, session.preferences());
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
  try {
    return read();
  } catch (const api::ASCError& error) {
    if (auto refusal = sales::SalesReports::keyRefusal(error, access.account.reportsCredentials.has_value())) {
      throw CommandError(refusal->errorDescription() + " With cvn: `cvn account reports-key`.");
    }
    throw;
  }
}

int units(Session& session) {
  session.arguments().allowOnly("sales units", {});
  session.arguments().operands(2, 0, 0, "cvn sales units");
  const SalesAccess access = salesAccess(session);
  const sales::SalesReports::MonthUnits month = readingReports(access, [&] {
    return sales::SalesReports::latestMonthUnits(access.vendorNumber, *access.reports, session.now(), session.stop());
  });

  // Names make the ranking readable; without them the IDs still rank.
  std::map<std::string, std::string> names;
  try {
    for (const client::AppRef& app :
         client::AppResolver::apps(*session.client(access.account.credentials), session.stop())) {
      names[app.id] = app.name;
    }
  } catch (const api::ASCError& error) {
    session.err() << "cvn: app names are not shown: " << printable(error.errorDescription()) << '\n';
  }
  std::vector<std::pair<std::string, std::int64_t>> ranked(month.units.begin(), month.units.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  if (session.arguments().json()) {
    OutJSON apps = OutJSON::array();
    for (const auto& [id, count] : ranked) {
      OutJSON entry = OutJSON::object();
      entry.set("app_id", id);
      if (auto it = names.find(id); it != names.end()) entry.set("name", it->second);
      entry.set("units", count);
      apps.push(std::move(entry));
    }
    OutJSON json = OutJSON::object();
    json.set("account", access.account.name).set("vendor_number", access.vendorNumber).set("month", month.month);
    json.set("apps", std::move(apps));
    session.out() << json.pretty() << '\n';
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

int parseDays(const std::optional<std::string>& text) {
  if (!text) return kDefaultSyncDays;
  const bool digits = !text->empty() && text->size() <= 3 && text->find_first_not_of("0123456789") == std::string::npos;
  const int days = digits ? std::stoi(*text) : 0;
  if (days < 1 || days > sales::SalesHistory::maxDays) {
    throw UsageError(fmt::format("--days takes a number of days from 1 to {}", sales::SalesHistory::maxDays));
  }
  return days;
}

int sync(Session& session) {
  session.arguments().allowOnly("sales sync", {"days"});
  session.arguments().operands(2, 0, 0, "cvn sales sync [--days <n>]");
  const int days = parseDays(session.arguments().value("days"));
  const SalesAccess access = salesAccess(session);
  const std::filesystem::path file = sales::SalesStore::defaultURL(session.context().folders, session.demo());
  sales::SalesStore store(file);

  std::mutex progressMutex;
  const sales::SalesHistory::SyncProgress progress = [&](std::size_t done, std::size_t total) {
    std::lock_guard lock(progressMutex);
    if (done == 0) {
      session.err() << "Downloading " << total << (total == 1 ? " daily report" : " daily reports") << "...\n";
    } else if (total > 50 && (done % 50 == 0 || done == total)) {
      session.err() << "  " << done << " of " << total << '\n';
    }
  };
  const sales::SalesHistory::SyncResult result = readingReports(access, [&] {
    return sales::SalesHistory::sync(access.vendorNumber, days, *access.reports, store, session.now(), progress,
                                     session.stop());
  });

  if (session.arguments().json()) {
    OutJSON failed = OutJSON::object();
    for (const auto& [day, message] : result.failed) failed.set(day, message);
    OutJSON json = OutJSON::object();
    json.set("account", access.account.name).set("vendor_number", access.vendorNumber).set("days", days);
    json.set("cache", file.string()).set("fetched", result.fetched).set("pending", result.pending);
    json.set("failed", std::move(failed));
    session.out() << json.pretty() << '\n';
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
  return result.failed.empty() ? kExitOK : kExitFailure;
}

}  // namespace

int salesCommand(Session& session) {
  const std::vector<std::string>& words = session.arguments().positional();
  if (words.size() < 2) throw UsageError("Missing sales command; see `cvn help sales`");
  const std::string& command = words[1];
  if (command == "units") return units(session);
  if (command == "sync") return sync(session);
  throw UsageError(fmt::format("Unknown sales command \"{}\"; see `cvn help sales`", command));
}

}  // namespace cvn::cli
