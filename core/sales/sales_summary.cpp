#include "core/sales/sales_summary.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/changes/change_set_store.h"
#include "core/platform/error_text.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_sync.h"
#include "core/sales/saturating_add.h"

namespace cvn::sales::SalesHistory {

namespace {

using Time = std::chrono::system_clock::time_point;

// The content modification time of `file`.
std::optional<Time> modificationTime(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return std::chrono::time_point_cast<Time::duration>(std::chrono::file_clock::to_sys(time));
}

// One row's contribution, and the running sums it goes into.
struct Amounts {
  std::int64_t downloads = 0;
  double proceedsUSD = 0;

  void add(const Amounts& other) {
    downloads = saturatingAdd(downloads, other.downloads);
    proceedsUSD = saturatingAdd(proceedsUSD, other.proceedsUSD);
  }
};

// Turns the app's rows into downloads and US dollars, noting the currencies it could not convert.
class RowValues {
 public:
  RowValues(const std::string& appID, const std::map<std::string, double>& rates) : appID_(appID), rates_(rates) {}

  Amounts operator()(const SalesRow& row) {
    Amounts amounts;
    if (row.appleID == appID_ && SalesReports::unitProductTypes().contains(row.productType)) {
      amounts.downloads = row.units;
    }
    amounts.proceedsUSD = dollars(row);
    return amounts;
  }

  std::vector<std::string> unconverted() const { return {unconverted_.begin(), unconverted_.end()}; }

 private:
  double dollars(const SalesRow& row) {
    if (row.currency == "USD") return row.proceeds;
    if (row.proceeds == 0) return 0;  // a NaN is not 0 and asks for a rate
    auto rate = rates_.find(row.currency);
    if (rate == rates_.end() || !(rate->second > 0)) {
      unconverted_.insert(row.currency);
      return 0;
    }
    return row.proceeds / rate->second;
  }

  const std::string& appID_;
  const std::map<std::string, double>& rates_;
  std::set<std::string> unconverted_;
};

}  // namespace

std::optional<std::string> changeKind(std::string_view command) {
  if (command == "ppp-prices" || command == "match-us-prices" || command == "equalize-prices") return "pricing";
  if (command == "add" || command == "add-all") return "locales";
  return std::nullopt;
}

std::vector<Change> appliedChanges(const std::string& appID, const std::filesystem::path& folder) {
  std::vector<Change> changes;
  changes::FileChangeSetStore store(folder);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return changes;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::filesystem::path& marker = entries->path();
    if (marker.extension() != ".applied") continue;
    const std::string id = marker.stem().string();
    std::optional<changes::ChangeSet> plan;
    try {
      plan = store.load(id);  // checks the id's UUID form first
    } catch (const std::exception&) {
      platform::passOutOfMemory();
      continue;
    }
    if (plan->appID != appID) continue;
    const std::optional<std::string> kind = changeKind(plan->command);
    if (!kind) continue;
    const std::optional<Time> applied = modificationTime(marker);
    if (!applied) continue;
    // A run that wrote nothing moved nothing; without a report (a crash while applying) the plan
    // may have been written in part, so it still counts.
    if (std::optional<changes::ApplyReport> report = store.loadReport(id); report && report->applied.empty()) {
      continue;
    }
    changes.push_back(Change{*applied, *kind, plan->command});
  }
  return changes;
}

Window window(const std::string& first, const std::string& last, const std::set<std::string>& storedDays,
              const std::map<std::string, Day>& totals) {
  Window result;
  if (last < first) return result;
  for (auto day = storedDays.lower_bound(first); day != storedDays.end() && *day <= last; ++day) {
    ++result.days;
    if (auto entry = totals.find(*day); entry != totals.end()) {
      result.downloads = saturatingAdd(result.downloads, entry->second.downloads);
      result.proceedsUSD = saturatingAdd(result.proceedsUSD, entry->second.proceedsUSD);
    }
  }
  return result;
}

Summary summary(const std::string& appID, const std::optional<std::string>& sku, int days,
                const std::string& vendorNumber, SalesStore& store, const std::map<std::string, double>& rates,
                const std::vector<Change>& changes, Time now) {
  const std::set<std::string> stored = store.knownDays(vendorNumber);
  const std::string yesterday = pacificDate(now, -1);
  Summary result;
  result.appID = appID;
  auto after = stored.upper_bound(yesterday);
  result.to = after == stored.begin() ? yesterday : *std::prev(after);
  result.from = shiftDay(result.to, 1LL - days);

  // The app's SKU is the one given, else the first one of the app's own rows. A given empty SKU is
  // none, as an empty one in the rows is: every row without a parent would count as the app's.
  // Only the app's rows and its products' are read: the vendor's other rows would be passed over.
  const std::string firstRead = shiftDay(result.from, -windowDays);
  const std::optional<std::string> appSKU =
      sku && !sku->empty() ? sku : store.appSKU(vendorNumber, firstRead, result.to, appID);
  const std::vector<SalesRow> rows = store.appRows(vendorNumber, firstRead, result.to, appID, appSKU);

  RowValues values(appID, rates);
  std::map<std::string, Day> totals;
  std::map<std::string, Amounts> countries;
  std::map<std::pair<std::string, std::string>, Amounts> countryDays;
  for (const SalesRow& row : rows) {
    const Amounts amounts = values(row);
    Day& day = totals[row.date];
    day.date = row.date;
    day.downloads = saturatingAdd(day.downloads, amounts.downloads);
    day.proceedsUSD = saturatingAdd(day.proceedsUSD, amounts.proceedsUSD);
    if (row.date >= result.from) {
      countries[row.country].add(amounts);
      countryDays[{row.date, row.country}].add(amounts);
    }
  }

  for (auto day = stored.lower_bound(result.from); day != stored.end() && *day <= result.to; ++day) {
    auto entry = totals.find(*day);
    result.daily.push_back(entry != totals.end() ? entry->second : Day{*day, 0, 0});
    result.downloads = saturatingAdd(result.downloads, result.daily.back().downloads);
    result.proceedsUSD = saturatingAdd(result.proceedsUSD, result.daily.back().proceedsUSD);
  }

  for (const auto& [country, amounts] : countries) {
    result.territories.push_back(Territory{country, amounts.downloads, amounts.proceedsUSD});
  }
  for (const auto& [key, amounts] : countryDays) {
    // The map's order is already by day, then by country.
    result.countryDaily.push_back(CountryDay{key.first, key.second, amounts.downloads, amounts.proceedsUSD});
  }

  for (const Change& change : changes) {
    std::string day = pacificDate(change.date, 0);
    if (day < result.from || day > result.to) continue;
    Event event{.day = day, .kind = change.kind, .command = change.command};
    event.before = window(shiftDay(day, -windowDays), shiftDay(day, -1), stored, totals);
    event.after = window(shiftDay(day, 1), shiftDay(day, windowDays), stored, totals);
    result.events.push_back(std::move(event));
  }

  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const Event& a, const Event& b) { return a.day < b.day; });
  // Countries equal in both keep their code order (the map's).
  std::stable_sort(result.territories.begin(), result.territories.end(), [](const Territory& a, const Territory& b) {
    if (a.downloads != b.downloads) return a.downloads > b.downloads;
    return a.proceedsUSD > b.proceedsUSD;
  });
  result.unconverted = values.unconverted();
  return result;
}

}  // namespace cvn::sales::SalesHistory
