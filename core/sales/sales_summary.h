#pragma once
// What the sales screen charts for one app, computed from the sales cache: daily downloads and
// proceeds in US dollars, per-country totals, and the changes applied from this computer (price
// plans, added languages) with the totals of the 14 stored days before and after each.
// appliedChanges reads the change-set folder and throws only std::bad_alloc; summary reads the cache and throws
// the cache's errors (ASCError invalidInput "Sales cache error: ..."). Both keep no state and are
// thread-safe (the store guards itself).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/api/json_fields.h"
#include "core/sales/sales_store.h"

namespace cvn::sales::SalesHistory {

// One applied change of an app that can move its sales.
struct Change {
  std::chrono::system_clock::time_point date{};  // the modification time of the applied marker
  std::string kind{};                            // "pricing" or "locales"
  std::string command{};                         // the change set's command

  bool operator==(const Change&) const = default;
};

// The kind of a change set's command, or nullopt for a command that does not count:
// "ppp-prices", "match-us-prices", "equalize-prices" are "pricing"; "add", "add-all" "locales".
std::optional<std::string> changeKind(std::string_view command);

// The totals of a run of stored days.
struct Window {
  int days = 0;  // the run's days stored in the cache, with or without rows
  std::int64_t downloads = 0;
  double proceedsUSD = 0;

  // Per stored day; 0 without stored days.
  double downloadsPerDay() const { return days == 0 ? 0 : static_cast<double>(downloads) / days; }
  double proceedsPerDay() const { return days == 0 ? 0 : proceedsUSD / days; }

  static constexpr auto fields = api::fields(api::field("days", &Window::days), api::field("downloads", &Window::downloads),
                                             api::field("proceedsUSD", &Window::proceedsUSD));
  bool operator==(const Window&) const = default;
};

// An applied change placed on its Los Angeles day, with the windows around it (the day itself in
// neither).
struct Event {
  std::string day{};
  std::string kind{};
  std::string command{};
  Window before{};  // the 14 days before `day`
  Window after{};   // the 14 days after `day`

  static constexpr auto fields =
      api::fields(api::field("day", &Event::day), api::field("kind", &Event::kind),
                  api::field("command", &Event::command), api::field("before", &Event::before),
                  api::field("after", &Event::after));
  bool operator==(const Event&) const = default;
};

struct Day {
  std::string date{};
  std::int64_t downloads = 0;
  double proceedsUSD = 0;

  static constexpr auto fields = api::fields(api::field("date", &Day::date), api::field("downloads", &Day::downloads),
                                             api::field("proceedsUSD", &Day::proceedsUSD));
  bool operator==(const Day&) const = default;
};

struct CountryDay {
  std::string date{};
  std::string country{};  // the report's country code
  std::int64_t downloads = 0;
  double proceedsUSD = 0;

  static constexpr auto fields =
      api::fields(api::field("date", &CountryDay::date), api::field("country", &CountryDay::country),
                  api::field("downloads", &CountryDay::downloads), api::field("proceedsUSD", &CountryDay::proceedsUSD));
  bool operator==(const CountryDay&) const = default;
};

struct Territory {
  std::string country{};
  std::int64_t downloads = 0;
  double proceedsUSD = 0;

  static constexpr auto fields =
      api::fields(api::field("country", &Territory::country), api::field("downloads", &Territory::downloads),
                  api::field("proceedsUSD", &Territory::proceedsUSD));
  bool operator==(const Territory&) const = default;
};

struct Summary {
  std::string appID{};
  std::string from{};  // the period's first day
  std::string to{};    // its last day
  std::int64_t downloads = 0;       // over `daily`
  double proceedsUSD = 0;           // over `daily`
  std::vector<Day> daily{};         // the stored days of the period, oldest first
  std::vector<Territory> territories{};  // most downloads first, then most proceeds
  std::vector<Event> events{};      // the changes applied within the period, oldest first
  std::vector<std::string> unconverted{};  // currencies left out for want of a usable rate, sorted
  std::vector<CountryDay> countryDaily{};  // per day and country; not part of the JSON form

  // Nine keys, every one always written; countryDaily is neither written nor read.
  static constexpr auto fields =
      api::fields(api::field("app_id", &Summary::appID), api::field("from", &Summary::from),
                  api::field("to", &Summary::to), api::field("downloads", &Summary::downloads),
                  api::field("proceeds_usd", &Summary::proceedsUSD), api::field("daily", &Summary::daily),
                  api::field("territories", &Summary::territories), api::field("events", &Summary::events),
                  api::field("unconverted", &Summary::unconverted));
  bool operator==(const Summary&) const = default;
};

// The changes applied from this computer to `appID`: every "<uuid>.applied" marker of `folder`
// (in the listing's order) whose plan "<uuid>.json" decodes, names the app and has a command that
// counts, dated by the marker's modification time. A marker whose report "<uuid>.report.json"
// reads and lists nothing applied is passed over; a missing or unreadable report is not. An
// unreadable folder gives no changes.
std::vector<Change> appliedChanges(const std::string& appID, const std::filesystem::path& folder);

// The summary of `days` days of `appID` ending with the latest stored day of `vendorNumber` that
// is not later than yesterday in Los Angeles (yesterday when none is stored). Downloads come from
// the app's own rows of a unit product type; proceeds also from the rows whose parent SKU is the
// app's SKU (`sku`, else the first non-empty SKU of the app's rows), divided by `rates` (units of
// a currency per US dollar; rates of 0 or below do not count). Throws the store's errors.
Summary summary(const std::string& appID, const std::optional<std::string>& sku, int days,
                const std::string& vendorNumber, SalesStore& store, const std::map<std::string, double>& rates,
                const std::vector<Change>& changes, std::chrono::system_clock::time_point now);

// The stored days from `first` through `last` and the sums of `totals` over them.
Window window(const std::string& first, const std::string& last, const std::set<std::string>& storedDays,
              const std::map<std::string, Day>& totals);

}  // namespace cvn::sales::SalesHistory
