#include "core/sales/report_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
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

// Eight bytes of `text` from `at`, which has that many.
std::uint64_t wordAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kEachByte * 0x80;

bool isASCII(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) high |= wordAt(text, i);
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & kHighBits) == 0;
}

// Whether one of the eight bytes of `word` is 0x0A ... 0x0D or not ASCII: the bytes a line break
// starts with. (The bytes below 0x80 that lie strictly between 0x09 and 0x0E, by the well-known
// exact test, or'ed with the high bits.)
bool mayBreakLine(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = kEachByte * 0x7F;
  const std::uint64_t low = word & kLow7;
  const std::uint64_t between = (kEachByte * (127 + 0x0E) - low) & ~word & (low + kEachByte * (127 - 0x09)) & kHighBits;
  return ((word & kHighBits) | between) != 0;
}

locale_t posixLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// `field` trimmed of the Unicode space separators and tabs. Fields with ASCII ends (nearly all)
// are trimmed without decoding: U+0020 is the only ASCII space separator.
std::string_view trimmedField(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  if (!field.empty() &&
      (static_cast<unsigned char>(field.front()) >= 0x80 || static_cast<unsigned char>(field.back()) >= 0x80)) {
    return platform::trimmedSpacesAndTabs(field);
  }
  return field;
}

}  // namespace

ReportLines::ReportLines(std::string_view bytes) {
  std::string_view text = bytes;
  if (!isASCII(bytes) && !platform::isValidUTF8(bytes)) {
    repaired_ = platform::repairedUTF8(bytes);
    text = repaired_;
  }
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Eight bytes at a time past those that can start no line break.
    if (i + 8 <= text.size() && !mayBreakLine(wordAt(text, i))) {
      i += 8;
      continue;
    }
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
  splitFields(line, fields, std::numeric_limits<std::size_t>::max());
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields, std::size_t count) {
  fields.clear();
  const char* start = line.data();
  const char* const end = start + line.size();
  while (fields.size() < count) {
    const char* tab = start;
    while (tab != end && *tab != '\t') ++tab;  // fields are short: no call per field
    fields.push_back(trimmedField(std::string_view(start, static_cast<std::size_t>(tab - start))));
    if (tab == end) break;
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
  // strtod needs the terminating zero: a copy on the stack for the usual short field.
  char buffer[64];
  std::string longField;
  const char* text = buffer;
  if (field.size() < sizeof buffer) {
    std::memcpy(buffer, field.data(), field.size());
    buffer[field.size()] = '\0';
  } else {
    longField.assign(field);
    text = longField.c_str();
  }
  char* end = nullptr;
  const double value = strtod_l(text, &end, locale);
  // An embedded zero byte ends strtod's reading early, so such a field is not consumed whole.
  if (end != text + field.size()) return std::nullopt;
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
