/*
 * Builds gzip test files and sales report text in memory. The report path goes from invented rows
 * to the text writer, which puts the header line first. The gzip path is separate and wraps
 * whatever bytes it is given, so a compressed report is the text passed on to the gzip function.
 * Nothing is kept between calls: the invented numbers come from hashing app, day and country, not
 * from a random source.
 */
#include "testing/sales_reports.h"

#include <fmt/format.h>
#include <zlib.h>

#include <stdexcept>

namespace cvn::testing {

namespace {

// Lowest byte first: value 0x1234 with two bytes appends 0x34, then 0x12. `bytes` must not exceed
// 4, because shifting a 32-bit value by 32 is undefined.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The row format in salesReportText fills fields by position, so a column moved or added here
// needs the same change there.
constexpr const char* kColumns[] = {
    "Provider",      "Provider Country",     "SKU",              "Developer",         "Title",
    "Version",       "Product Type Identifier", "Units",         "Developer Proceeds", "Begin Date",
    "End Date",      "Customer Currency",    "Country Code",     "Currency of Proceeds", "Apple Identifier",
    "Customer Price", "Promo Code",          "Parent Identifier", "Subscription",     "Period",
    "Category",      "CMB",                  "Device",           "Supported Platforms", "Proceeds Reason",
    "Preserved Pricing", "Client",           "Order Type"};

// Position sets the market size in generatedDailyReport: earlier codes get a larger mean, so
// reordering changes the figures.
constexpr const char* kCountries[] = {"US", "GB", "DE", "JP", "FR", "CA", "CN", "AU", "BR", "IN", "IT", "ES", "MX",
                                      "KR", "NL", "TR", "ID", "PL", "SE", "CH", "TW", "PH", "VN", "TH", "AR",
                                      "CO", "ZA", "EG", "MY", "CL", "DK", "NO", "FI", "AT", "BE", "IE", "NZ",
                                      "SG", "RO", "UA", "PE", "PK", "NG", "AE", "SA", "IL", "PT", "CZ", "HU",
                                      "GR"};

// Spreads a change in any input bit over the whole result, so the consecutive states passed by
// generatedDailyReport still give well-scattered numbers.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// FNV-1a over the bytes. std::hash would not do here, since its values may differ between standard
// libraries and the report must not.
std::uint64_t hashOf(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

}  // namespace

std::string rawDeflate(std::string_view data) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and trailer, which a gzip member must
  // not contain.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // With room for the worst case, the single Z_FINISH call below can take all input and end the
  // stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The length is read before deflateEnd, and the stream is freed before the result is checked, so
  // a failed deflate does not leak it.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gzipMember(std::string_view data, const GzipOptions& options) {
  unsigned char flags = 0;
  if (options.headerCRC) flags |= 0x02;
  if (!options.extra.empty()) flags |= 0x04;
  if (!options.name.empty()) flags |= 0x08;
  if (!options.comment.empty()) flags |= 0x10;
  // The fixed ten bytes: magic, method 8 (deflate), flags, a zero time, no extra flags, and 3 for
  // Unix. The optional fields must follow in the order written below, because a reader finds them
  // by the flags alone.
  std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, '\x03'};
  if (!options.extra.empty()) {
    appendLittleEndian(out, static_cast<std::uint32_t>(options.extra.size()), 2);
    out += options.extra;
  }
  if (!options.name.empty()) out += options.name + '\0';
  if (!options.comment.empty()) out += options.comment + '\0';
  // Covers every header byte written so far, so it has to come after the optional fields and
  // before the data. Only the low 16 bits are stored.
  if (options.headerCRC) {
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    appendLittleEndian(out, static_cast<std::uint32_t>(crc), 2);
  }
  out += rawDeflate(data);
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // Flipping the low 16 bits guarantees a value different from the right one.
  if (options.badCRC) crc ^= 0xFFFF;
  appendLittleEndian(out, static_cast<std::uint32_t>(crc), 4);
  appendLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

std::string salesReportHeader() {
  std::string header;
  for (const char* column : kColumns) {
    if (!header.empty()) header += '\t';
    header += column;
  }
  return header;
}

std::string salesReportText(const std::vector<SalesReportRow>& rows, std::string_view day) {
  std::string text = salesReportHeader() + '\n';
  for (const SalesReportRow& row : rows) {
    // Values go in unescaped, so a tab or newline inside one would shift the columns. The empty
    // fields between tabs keep the count at 28.
    text += fmt::format(
        "APPLE\tUS\t{sku}\tTidewater Labs\t{sku} title\t\t{type}\t{units}\t{proceeds}\t{day}\t{day}\t{currency}\t"
        "{country}\t{currency}\t{id}\t1.99\t\t{parent}\t\t\tProductivity\t\tiPhone\tiOS\t\t\t\t\n",
        fmt::arg("sku", row.sku), fmt::arg("type", row.productType), fmt::arg("units", row.units),
        fmt::arg("proceeds", row.proceeds), fmt::arg("day", day), fmt::arg("currency", row.currency),
        fmt::arg("country", row.country), fmt::arg("id", row.appleID), fmt::arg("parent", row.parent));
  }
  return text;
}

std::string generatedDailyReport(std::string_view day, int apps, int productsPerApp) {
  std::vector<SalesReportRow> rows;
  for (int app = 0; app < apps; ++app) {
    const std::string appID = fmt::format("67410{:05d}", app + 1);
    const std::string sku = fmt::format("app.sku.{}", app + 1);
    int countryIndex = 0;
    for (const char* country : kCountries) {
      // Each app, day and country has its own seed, so adding apps or products leaves the existing
      // rows unchanged.
      std::uint64_t state = hashOf(fmt::format("{}|{}|{}", appID, day, country));
      // Bigger markets sell more; small ones often sell nothing that day.
      const std::uint64_t mean = 400 / (countryIndex + 2);
      ++countryIndex;
      // Uniform from 0 to twice the mean: US has mean 400 / 2 = 200, giving 0 to 400 units, while
      // the last country has 400 / 51 = 7, giving 0 to 14.
      const std::uint64_t units = mix(++state) % (2 * mean + 1);
      if (units == 0) continue;
      rows.push_back({sku, "1F", std::to_string(units), "0", country, "USD", appID, ""});
      for (int product = 0; product < productsPerApp; ++product) {
        // Purchases follow the app's units: 400 units allow 0 to 21, and fewer than 20 allow 0 or
        // 1.
        const std::uint64_t bought = mix(++state) % (units / 20 + 2);
        if (bought == 0) continue;
        // Product 0 costs 1.49, product 1 costs 3.59 and product 2 costs 5.69. The parent field
        // holds the app's SKU, which ties the purchase to its app row.
        rows.push_back({fmt::format("{}.pro{}", sku, product + 1), product == 0 ? "IAY" : "IA1",
                        std::to_string(bought), fmt::format("{}.{:02d}", 1 + product * 2, 49 + product * 10),
                        country, "USD", fmt::format("{}{:02d}", appID, product + 1), sku});
      }
    }
  }
  return salesReportText(rows, day);
}

}  // namespace cvn::testing
