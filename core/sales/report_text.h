#pragma once
// The reader of a sales report's text, shared by the monthly units and the daily rows: UTF-8 with
// ill-formed sequences repaired, lines split at every newline character, TAB-separated fields
// trimmed of spaces and tabs, columns found by the first header field of their exact name, and
// the report's numbers read as the C library reads them in the POSIX locale. Stateless and
// thread-safe; nothing here throws except std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::sales {

// The lines of a report: the bytes repaired as UTF-8, split at LF, VT, FF, CR, CR LF, NEL
// (U+0085), U+2028 and U+2029, empty lines dropped. The first line is the header row. Well-formed
// bytes are not copied: the lines then point into `bytes`, which must outlive the object.
class ReportLines {
 public:
  explicit ReportLines(std::string_view bytes);
  ReportLines(const ReportLines&) = delete;  // the lines may point into repaired_
  ReportLines& operator=(const ReportLines&) = delete;

  const std::vector<std::string_view>& lines() const { return lines_; }

 private:
  std::string repaired_;  // the repaired text, when the bytes were not well-formed
  std::vector<std::string_view> lines_;
};

// The fields of `line`, split at each TAB (empty fields kept) and trimmed of the Unicode space
// separators and tabs, into `fields` (cleared first). The views point into `line`.
void splitFields(std::string_view line, std::vector<std::string_view>& fields);
// The same for the first `count` fields only: the rest of the line is not read. A line with fewer
// fields gives them all.
void splitFields(std::string_view line, std::vector<std::string_view>& fields, std::size_t count);

// The position of the first field equal to `name` (exact, case-sensitive).
std::optional<std::size_t> columnIndex(const std::vector<std::string_view>& header, std::string_view name);

// The field at `index`, or the empty text when the row is shorter or the column is absent.
std::string_view fieldAt(const std::vector<std::string_view>& fields, std::optional<std::size_t> index);

// A number as strtod reads it in the POSIX locale, the whole field consumed: decimal and
// hexadecimal forms, a leading "+" or "-", inf, infinity and nan. Empty text and a decimal comma
// are not numbers.
std::optional<double> readNumber(std::string_view field);

// A units field: a decimal integer (optional sign, digits only) within the signed 64-bit range;
// else a number (readNumber) that is finite and within that range, truncated toward zero.
std::optional<std::int64_t> readUnits(std::string_view field);

}  // namespace cvn::sales
