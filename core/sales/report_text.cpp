#include "core/sales/report_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

#include "core/platform/text.h"

namespace cvn::sales {

namespace {

// The byte length of the line break starting at text[i], or 0 when none starts there.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;  // LF, VT, FF, CR (CR LF leaves an empty line)
  if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;  // NEL
  if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[i + 2]);
    if (last == 0xA8 || last == 0xA9) return 3;  // LINE SEPARATOR, PARAGRAPH SEPARATOR
  }
  return 0;
}

locale_t posixLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

ReportLines::ReportLines(std::string_view bytes) : text_(platform::repairedUTF8(bytes)) {
  const std::string_view text = text_;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = lineBreakAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    if (i > start) lines_.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  if (start < text.size()) lines_.push_back(text.substr(start));
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view field = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    fields.push_back(platform::trimmedSpacesAndTabs(field));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
}

std::optional<std::size_t> columnIndex(const std::vector<std::string_view>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return i;
  }
  return std::nullopt;
}

std::string_view fieldAt(const std::vector<std::string_view>& fields, std::optional<std::size_t> index) {
  if (!index || *index >= fields.size()) return {};
  return fields[*index];
}

std::optional<double> readNumber(std::string_view field) {
  if (field.empty()) return std::nullopt;
  const locale_t locale = posixLocale();
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string text(field);  // strtod needs the terminating zero
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, locale);
  // An embedded zero byte ends strtod's reading early, so such a field is not consumed whole.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> readUnits(std::string_view field) {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool fits = true;
    for (char c : digits) {
      const int digit = c - '0';
      if (value < (kMin + digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 - digit;
    }
    if (fits && (negative || value != kMin)) return negative ? value : -value;
  }
  const std::optional<double> number = readNumber(field);
  // [-2^63, 2^63): the doubles whose truncation is a signed 64-bit integer.
  if (!number || !std::isfinite(*number) || *number < -0x1p63 || *number >= 0x1p63) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

}  // namespace cvn::sales
