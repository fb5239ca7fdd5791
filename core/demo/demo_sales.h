#pragma once
// DemoSales: the sales summary reports of the demo account, computed rather than stored. Every
// day's rows come from the demo world's apps and history events and a generator seeded by a hash
// of app, day and country, so a day asked on the same date gives the same rows in every process;
// weekends sell more, and the history events lift downloads (and, after purchasing-power prices,
// lower prices) in their countries from their day on. Reports are the tab-separated text that
// Apple sends, gzip-compressed. Stateless and thread-safe; nothing here throws except
// std::bad_alloc.

#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::demo::DemoSales {

using TimePoint = std::chrono::system_clock::time_point;

// One report row before its units are known.
struct Line {
  std::string sku;        // the app's SKU or the product's identifier
  std::string title;      // the app's or product's name
  std::string type;       // "1F" app, "F1" Mac app, "IA1" in-app purchase, "IAY" subscription
  std::string appleID;    // the app's or product's id
  std::string parent;     // the parent app's SKU for products; empty for app rows
  std::string territory;  // two-letter country code
  double proceeds = 0;    // per unit, US dollars, to the cent
  double price = 0;       // customer price per unit, US dollars

  auto operator<=>(const Line&) const = default;
};

// The 50 countries that buy in the demo with their weights (summing to 102.8), in table order.
const std::vector<std::pair<std::string, double>>& countryWeights();

// The gzip-compressed report of `frequency` ("DAILY" or "MONTHLY") for `reportDate` ("yyyy-MM-dd"
// or "yyyy-MM"): the days from 365 days before today (Los Angeles) up to yesterday; nullopt for
// a vendor number other than the demo account's, another frequency, or when no day of the report lies in that window.
std::optional<std::string> report(std::string_view frequency, std::string_view reportDate,
                                  std::string_view vendorNumber, TimePoint now);

// The units of every line sold on the Los Angeles day `day` ("yyyy-MM-dd"), the history events
// placed by `now`.
std::map<Line, std::int64_t> dayLines(std::string_view day, TimePoint now);

// The 64-bit FNV-1a hash of `text`'s bytes from `start`.
std::uint64_t seed(std::uint64_t start, std::string_view text);

// `data` in a gzip container: a fixed 10-byte header, raw DEFLATE, a zero CRC-32 (the reports'
// readers do not check it) and the length. Should compression fail, the DEFLATE part is empty;
// zlib running out of memory throws std::bad_alloc.
std::string gzip(std::string_view data);

// The calendar day that "yyyy-MM-dd" names: the text split at "-" (empty pieces dropped), pieces
// that are not integers dropped, exactly three left; a month outside 1 to 12 rolls into the
// neighbouring years, but a day that its month lacks ("2026-02-30") gives nullopt.
std::optional<std::chrono::sys_days> parseDay(std::string_view text);

// "yyyy-MM-dd" as "MM/dd/yyyy", the pieces unchanged.
std::string slashDate(std::string_view day);

}  // namespace cvn::demo::DemoSales
