#pragma once
// Test and benchmark helpers for Apple's sales reports: gzip files (with any header fields, one or
// several members), the text of a sales summary report, and a deterministic daily report of a
// made-up catalogue for loopback servers. Pure functions; thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::testing {

struct GzipOptions {
  std::string extra{};    // FEXTRA when not empty
  std::string name{};     // FNAME when not empty
  std::string comment{};  // FCOMMENT when not empty
  bool headerCRC = false;  // FHCRC
  bool badCRC = false;     // a wrong CRC-32 in the trailer
};

// One gzip member holding `data`, compressed with zlib's raw DEFLATE.
std::string gzipMember(std::string_view data, const GzipOptions& options = {});
// The raw DEFLATE stream of `data`.
std::string rawDeflate(std::string_view data);

// One data row of a sales summary report, with the columns the readers use.
struct SalesReportRow {
  std::string sku;
  std::string productType;
  std::string units;
  std::string proceeds;  // per unit
  std::string country;
  std::string currency;
  std::string appleID;
  std::string parent;
};

// The 28 column names of a sales summary report, tab-separated.
std::string salesReportHeader();
// The report text: the header line, then one line of 28 fields per row, lines ended by LF.
std::string salesReportText(const std::vector<SalesReportRow>& rows, std::string_view day = "2026-03-01");

// A catalogue's report of `day`, the same for the same day in every run: `apps` apps with
// `productsPerApp` in-app products each, sold in up to 50 countries.
std::string generatedDailyReport(std::string_view day, int apps = 8, int productsPerApp = 3);

}  // namespace cvn::testing
