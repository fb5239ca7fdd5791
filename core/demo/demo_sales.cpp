/*
 * Makes up the demo account's sales reports from the demo apps, a table of country weights and
 * repeatable pseudo-random draws. For each app and country, dayLines scales a mean number of
 * downloads by weekday and past events, draws a count from it and derives the product sales from
 * that count. report chooses the days, adds up their lines, sorts them and writes tab-separated
 * text, which gzip packs. Each draw comes from a Stream seeded with a text key, so the same key
 * and mean give the same count in every run. Nothing is stored between calls but two constant
 * tables.
 */
#include "core/demo/demo_sales.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <tuple>

#include <fmt/format.h>

#include "core/client/demo_mode.h"
#include "core/demo/demo_sales_internal.h"
#include "core/demo/demo_store.h"
#include "core/demo/demo_world.h"
#include "core/platform/numbers.h"
#include "core/sales/sales_days.h"

namespace cvn::demo::DemoSales {
namespace {

constexpr std::uint64_t kFNVPrime = 0x100000001b3ULL;
constexpr std::uint64_t kIncrement = 0x9e3779b97f4a7c15ULL;
constexpr double kWeekendFactor = 1.18;
// Means up to this are drawn by counting, larger ones with a single scaled draw; see units().
constexpr double kThreshold = 30;
// Half-width of the single draw in units of the mean's square root: a mean of 100 gives 83 to 117.
constexpr double kSpread = 1.7;
constexpr double kMacShare = 0.15;
constexpr double kInAppRate = 0.03;
constexpr double kSubscriptionRate = 0.05;
constexpr double kProceedsRate = 0.7;
// Scales both customer price and proceeds once a "ppp-prices" event is in effect for the country.
constexpr double kPriceFactorAfterPPP = 0.45;
constexpr int kReportWindowDays = 365;

// The report's columns, in the order Apple writes them.
constexpr std::string_view kHeader =
    "Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\t"
    "Developer Proceeds\tBegin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\t"
    "Apple Identifier\tCustomer Price\tPromo Code\tParent Identifier\tSubscription\tPeriod\tCategory\tCMB\t"
    "Device\tSupported Platforms\tProceeds Reason\tPreserved Pricing\tClient\tOrder Type";

// To the nearest whole number, halves away from zero.
double nearest(double value) { return std::round(value); }

// A price of 4.99 at the proceeds rate is 3.493 and becomes 3.49.
double cents(double value) { return nearest(value * 100) / 100; }

// The sum of the weights in table order: exactly the double nearest to 102.8.
double totalWeight() {
  static const double total = [] {
    double sum = 0;
    for (const auto& [country, weight] : countryWeights()) sum += weight;
    return sum;
  }();
  return total;
}

bool isWeekend(std::string_view day) {
  const std::optional<std::chrono::sys_days> parsed = parseDay(day);
  // A text that is no date counts as a weekday.
  if (!parsed) return false;
  const std::chrono::weekday weekday{*parsed};
  return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

bool hasMacVersion(const DemoWorld::App& app) {
  return std::any_of(app.versions.begin(), app.versions.end(),
                     [](const DemoWorld::Version& version) { return version.platform == api::Platform::macOS; });
}

// An integer piece of a date text as Int(text) reads it: an optional sign and decimal digits.
std::optional<std::int64_t> integerPiece(std::string_view piece) {
  // std::from_chars accepts a minus sign but no plus sign, so the plus is removed by hand.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece has to be used up; "12a" stops early and is refused.
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

Stream::Stream(std::string_view key) : state_(seed(kOffsetBasis, key)) {}

// A SplitMix64 step: the state moves by a fixed odd increment, and a copy of it is mixed into the
// result. Draws therefore depend on the seed and on how many came before.
double Stream::next() {
  state_ += kIncrement;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z = z ^ (z >> 31);
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them into 0 up to but not
  // including 1.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

std::int64_t units(double mean, Stream& stream) {
  // Written as a negation so that NaN gives 0 as well.
  if (!(mean > 0)) return 0;
  const double u = stream.next();
  if (mean > kThreshold) {
    const double drawn = nearest(std::sqrt(mean) * ((u - 0.5) * 2) * kSpread + mean);
    return drawn < 0 ? 0 : static_cast<std::int64_t>(drawn);
  }
  // Knuth's way of drawing a Poisson count: multiply uniform draws until the product falls to
  // e^-mean. For mean 1 the limit is about 0.368; draws of 0.8, 0.6 and 0.5 give products 0.8,
  // 0.48 and 0.24, so the count is 2. The work grows with the mean, which the threshold above
  // bounds.
  const double limit = std::exp(-mean);
  if (u <= limit) return 0;
  std::int64_t count = 1;
  double product = u;
  for (;;) {
    product *= stream.next();
    if (product <= limit) return count;
    ++count;
  }
}

// FNV-1a: each byte is mixed in before the multiplication. An empty text returns `start`, and a
// hash can be carried on by passing it as the next `start`. The loop reads unsigned bytes so that
// values above 127 are not sign-extended.
std::uint64_t seed(std::uint64_t start, std::string_view text) {
  std::uint64_t hash = start;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= kFNVPrime;
  }
  return hash;
}

// Relative shares, not percentages: they are divided by their sum of 102.8, so "US" gets 30 /
// 102.8, about 29.2 percent of an app's downloads.
const std::vector<std::pair<std::string, double>>& countryWeights() {
  static const std::vector<std::pair<std::string, double>> weights = {
      {"US", 30.0}, {"GB", 7.0}, {"DE", 6.5}, {"JP", 5.5}, {"FR", 4.5}, {"CA", 4.0}, {"CN", 3.5}, {"AU", 3.0},
      {"BR", 3.0},  {"IN", 3.0}, {"IT", 2.5}, {"ES", 2.5}, {"MX", 2.2}, {"KR", 2.0}, {"NL", 1.6}, {"TR", 1.4},
      {"ID", 1.4},  {"PL", 1.2}, {"SE", 1.1}, {"CH", 1.0}, {"TW", 1.0}, {"PH", 0.9}, {"VN", 0.8}, {"TH", 0.8},
      {"AR", 0.7},  {"CO", 0.7}, {"ZA", 0.6}, {"EG", 0.5}, {"MY", 0.6}, {"CL", 0.5}, {"DK", 0.5}, {"NO", 0.5},
      {"FI", 0.4},  {"AT", 0.6}, {"BE", 0.6}, {"IE", 0.5}, {"NZ", 0.5}, {"SG", 0.6}, {"RO", 0.4}, {"UA", 0.4},
      {"PE", 0.3},  {"PK", 0.3}, {"NG", 0.3}, {"AE", 0.5}, {"SA", 0.5}, {"IL", 0.4}, {"PT", 0.5}, {"CZ", 0.4},
      {"HU", 0.3},  {"GR", 0.3},
  };
  return weights;
}

std::map<Line, std::int64_t> dayLines(std::string_view day, TimePoint now) {
  const double weekend = isWeekend(day) ? kWeekendFactor : 1;
  const double total = totalWeight();
  // The day each history event took effect, by the Los Angeles calendar of `now`.
  std::vector<std::string> eventDays;
  for (const DemoWorld::Event& event : DemoWorld::events()) {
    // Filled in the order of events(), since the loop below pairs both lists by index.
    eventDays.push_back(sales::SalesHistory::pacificDate(now, -event.daysAgo));
  }

  std::map<Line, std::int64_t> lines;
  // Adds instead of assigning, so sales that share a line are summed.
  auto add = [&](Line line, std::int64_t count) { lines[std::move(line)] += count; };
  for (const DemoWorld::App& app : DemoWorld::apps()) {
    const bool mac = hasMacVersion(app);
    for (const auto& [country, weight] : countryWeights()) {
      // For 100 daily downloads "US" gets a mean of about 29.2 on a weekday and 34.4 at a weekend,
      // which lands on the other side of the threshold in units().
      double mean = weight * app.dailyDownloads / total * weekend;
      double priceFactor = 1;
      for (std::size_t i = 0; i < DemoWorld::events().size(); ++i) {
        const DemoWorld::Event& event = DemoWorld::events()[i];
        if (event.appID != app.id || !event.territories.contains(country)) continue;
        // Compared as text, which follows the calendar for zero-padded year-month-day dates. The
        // day of the event itself already counts.
        if (day >= eventDays[i]) {
          // Lifts of several events multiply, while the price factor is set and does not compound.
          mean *= event.lift;
          if (event.command == "ppp-prices") priceFactor = kPriceFactorAfterPPP;
        }
      }
      // The key holds app, day and country, so a draw does not depend on which others were made
      // before it.
      const std::string key = app.id + "|" + std::string(day) + "|" + country;
      Stream stream(key);
      const std::int64_t sold = units(mean, stream);
      // Without downloads there are no product sales either, as their mean is a share of this
      // count.
      if (sold == 0) continue;
      // Rounded, so 3 downloads give no Mac unit and 4 give one. The rest is found by subtraction,
      // which keeps the sum equal to `sold`.
      const std::int64_t macUnits = mac ? static_cast<std::int64_t>(nearest(static_cast<double>(sold) * kMacShare)) : 0;
      const std::int64_t appUnits = sold - macUnits;
      Line appLine{app.sku, app.name, "1F", app.id, "", country,
                   cents(app.price * kProceedsRate * priceFactor), app.price * priceFactor};
      if (macUnits >= 1) {
        // Copied here because appLine is moved from further down.
        Line macLine = appLine;
        macLine.type = "F1";
        add(std::move(macLine), macUnits);
      }
      if (appUnits > 0) add(std::move(appLine), appUnits);

      auto products = [&](const std::vector<DemoWorld::Product>& list, double rate, std::string_view type) {
        for (const DemoWorld::Product& product : list) {
          // The product's id extends the key, so each product has its own stream and a new product
          // leaves the others' draws alone.
          Stream productStream(key + product.id);
          // 100 downloads give a mean of 3 for an in-app purchase and 5 for a subscription.
          const std::int64_t count = units(static_cast<double>(sold) * rate, productStream);
          if (count < 1) continue;
          add(Line{product.productID, product.name, std::string(type), product.id, app.sku, country,
                   cents(product.price * kProceedsRate * priceFactor), product.price * priceFactor},
              count);
        }
      };
      products(app.iaps, kInAppRate, "IA1");
      products(app.subscriptions, kSubscriptionRate, "IAY");
    }
  }
  return lines;
}

std::optional<std::string> report(std::string_view frequency, std::string_view reportDate,
                                  std::string_view vendorNumber, TimePoint now) {
  if (vendorNumber != client::DemoMode::vendorNumber) return std::nullopt;
  const std::string today = sales::SalesHistory::pacificDate(now, 0);
  const std::string oldest = sales::SalesHistory::pacificDate(now, -kReportWindowDays);
  std::vector<std::string> days;
  if (frequency == "DAILY") {
    days.emplace_back(reportDate);
  } else if (frequency == "MONTHLY") {
    for (int dayOfMonth = 1; dayOfMonth <= 31; ++dayOfMonth) {
      // Tries 31 days for every month and lets parseDay refuse those that do not exist, such as
      // February 30.
      std::string day = fmt::format("{}-{:02d}", reportDate, dayOfMonth);
      if (parseDay(day)) days.push_back(std::move(day));
    }
  } else {
    return std::nullopt;
  }
  // Keeps days from 365 days ago up to yesterday. A month still running is thus reported up to
  // yesterday, and a request with no day left gives nullopt.
  std::erase_if(days, [&](const std::string& day) { return !(oldest <= day && day < today); });
  if (days.empty()) return std::nullopt;

  std::map<Line, std::int64_t> sold;
  for (const std::string& day : days) {
    for (auto& [line, count] : dayLines(day, now)) sold[line] += count;
  }
  // Points at the keys inside `sold`, which must stay alive and unchanged until the rows are
  // written.
  std::vector<std::pair<const Line*, std::int64_t>> rows;
  for (const auto& [line, count] : sold) rows.emplace_back(&line, count);
  // Stable, so lines that agree in all three fields keep the map's order and the text comes out
  // the same each time.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first->appleID, a.first->territory, a.first->type) <
           std::tie(b.first->appleID, b.first->territory, b.first->type);
  });

  // The first and last day that passed the window, which may cover less than the month asked for.
  const std::string begin = slashDate(days.front());
  const std::string end = slashDate(days.back());
  std::string text(kHeader);
  text += '\n';
  for (const auto& [line, count] : rows) {
    const bool subscription = line->type == "IAY";
    const std::string units = platform::formatInt(count);
    const std::string proceeds = platform::formatFixed(line->proceeds, 2);
    const std::string price = platform::formatFixed(line->price, 2);
    // Has 28 entries in the order of kHeader; a change to one needs the same change in the other.
    // They are views, so the formatted numbers are held in named strings above and not in
    // temporaries.
    const std::string_view fields[] = {
        "APPLE", "US", line->sku, "Tidepool Software", line->title, "", line->type, units, proceeds, begin, end,
        "USD", line->territory, "USD", line->appleID, price, "", line->parent, subscription ? "New" : "",
        subscription ? "1 Month" : "", "Productivity", "", "iPhone", "iOS", "", "", "", "",
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i > 0) text += '\t';
      text += fields[i];
    }
    text += '\n';
  }
  return gzip(text);
}

namespace {

// zlib's state and window come from the program's allocator, like all its other memory.
voidpf allocate(voidpf, uInt items, uInt size) {
  // Gives null on failure instead of throwing, because an exception must not pass through zlib's C
  // code; zlib then reports Z_MEM_ERROR. The sizes are widened before multiplying so that the
  // product does not wrap at 32 bits.
  return ::operator new(std::size_t{items} * std::size_t{size}, std::nothrow);
}
void release(voidpf, voidpf memory) { ::operator delete(memory); }

}  // namespace

std::string gzip(std::string_view data) {
  // The length is given because the header contains zero bytes, at the first of which a plain C
  // string would end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  z_stream stream{};
  stream.zalloc = &allocate;
  stream.zfree = &release;
  // Negative window bits: raw DEFLATE, without zlib's own header and checksum. zlib running out of
  // memory is running out of memory, never a report without its body.
  const int started = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (started == Z_MEM_ERROR) throw std::bad_alloc();
  if (started == Z_OK) {
    // Calls deflateEnd on every way out of this block, including the throw below.
    const std::unique_ptr<z_stream, int (*)(z_streamp)> ending(&stream, &deflateEnd);
    // deflateBound is large enough for the whole output, so a single deflate call with Z_FINISH
    // can complete it.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result == Z_STREAM_END) {
      compressed.resize(stream.total_out);
      out += compressed;
    }
  }
  out.append(4, '\0');
  const auto size = static_cast<std::uint32_t>(data.size());
  // The uncompressed length modulo 2^32, lowest byte first: 300 is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((size >> shift) & 0xFF);
  return out;
}

std::optional<std::chrono::sys_days> parseDay(std::string_view text) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('-', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (auto number = integerPiece(text.substr(start, end - start))) numbers.push_back(*number);
    }
    start = end + 1;
  }
  // Pieces that are empty or no integer were left out above, so the test counts the numbers that
  // did read.
  if (numbers.size() != 3) return std::nullopt;
  const auto [year, month, day] = std::tuple(numbers[0], numbers[1], numbers[2]);
  // The calendar's own range, with room for a month that rolls over.
  if (year < -30000 || year > 30000 || month < -120000 || month > 120000 || day < 1 || day > 31) return std::nullopt;
  using namespace std::chrono;
  // Adding months to January lets the month roll over: month 13 of 2024 is January 2025, and month
  // 0 is December 2023. The day does not roll; one that its month lacks is refused below.
  const year_month rolled =
      year_month(std::chrono::year(static_cast<int>(year)), January) + months(static_cast<int>(month) - 1);
  const year_month_day date = rolled / std::chrono::day(static_cast<unsigned>(day));
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

std::string slashDate(std::string_view day) {
  // Rearranges the pieces as text, so zeros stay: "2024-05-01" becomes "05/01/2024". Fewer than
  // three pieces return the text unchanged.
  const std::vector<std::string> pieces = splitNonEmpty(day, '-');
  if (pieces.size() < 3) return std::string(day);
  return fmt::format("{}/{}/{}", pieces[1], pieces[2], pieces[0]);
}

}  // namespace cvn::demo::DemoSales
