#include "core/updates/version_comparison.h"

#include <algorithm>
#include <vector>

namespace cvn::updates {

namespace {

struct Part {
  bool number = false;
  std::string_view text;  // digits without leading zeros (a zero is empty), or a letter run
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '.' || c == '-' || c == '+' || c == '_' || c == ' ' || c == '\t'; }

std::vector<Part> partsOf(std::string_view version) {
  std::vector<Part> parts;
  std::size_t i = 0;
  while (i < version.size()) {
    if (isSeparator(version[i])) {
      ++i;
      continue;
    }
    const bool number = isDigit(version[i]);
    std::size_t end = i;
    while (end < version.size() && !isSeparator(version[end]) && isDigit(version[end]) == number) ++end;
    std::string_view text = version.substr(i, end - i);
    if (number) {
      while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    }
    parts.push_back({number, text});
    i = end;
  }
  return parts;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int sign(int value) { return (value > 0) - (value < 0); }

int compareParts(const Part& a, const Part& b) {
  if (a.number != b.number) return a.number ? 1 : -1;  // a letter part is a pre-release of the number
  if (a.number && a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.text.size() && i < b.text.size(); ++i) {
    const char x = a.number ? a.text[i] : lower(a.text[i]);
    const char y = b.number ? b.text[i] : lower(b.text[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return sign(static_cast<int>(a.text.size()) - static_cast<int>(b.text.size()));
}

// How the parts that only the longer version has rank it against the shorter: zeros change
// nothing, a letter part makes it a pre-release (older), any other number makes it newer.
int compareRest(const std::vector<Part>& parts, std::size_t from) {
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!parts[i].number) return -1;
    if (!parts[i].text.empty()) return 1;
  }
  return 0;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  const std::vector<Part> left = partsOf(a);
  const std::vector<Part> right = partsOf(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int order = compareParts(left[i], right[i]); order != 0) return order;
  }
  if (left.size() > common) return compareRest(left, common);
  if (right.size() > common) return -compareRest(right, common);
  return 0;
}

}  // namespace cvn::updates
