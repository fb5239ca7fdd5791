/*
 * Finds and places values in JSON trees by dotted path, and fills references to outputs of earlier
 * plan steps into texts. Lookup, placement and the length check split a pointer with the same
 * function, so they agree on what a segment is. Substitution and its error message share one rule
 * for where an output name ends. For a request, the outputs go into the path first and the
 * endpoint is built from the result. Nothing is kept between calls.
 */
#include "core/changes/json_pointer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/api/asc_error.h"
#include "core/platform/numbers.h"
#include "core/platform/text.h"

namespace cvn::changes {

using api::JSONValue;

std::vector<std::string> pointerSegments(std::string_view pointer) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // `<=` lets the step past the last segment end the loop. For "a..b" start runs 0, 2, 3, 5: "a"
  // is taken, the empty piece at 2 is dropped, "b" is taken, and 5 exceeds the size of 4.
  while (start <= pointer.size()) {
    std::size_t end = pointer.find('.', start);
    if (end == std::string_view::npos) end = pointer.size();
    if (end > start) segments.emplace_back(pointer.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

namespace {

// An optional "+" or "-" and one or more ASCII digits whose value fits int64.
std::optional<std::int64_t> integerSegment(std::string_view segment) {
  bool negative = false;
  if (!segment.empty() && (segment[0] == '+' || segment[0] == '-')) {
    negative = segment[0] == '-';
    segment.remove_prefix(1);
  }
  if (segment.empty()) return std::nullopt;
  // Accumulate negatively so that the int64 minimum fits.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero, so
    // the limit is exact: with value -922337203685477580, digit 8 passes and gives the minimum
    // itself, while digit 9 has the limit -922337203685477579 and is refused.
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in int64, so 9223372036854775808 without a minus
    // sign is refused here; negating it would overflow.
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

// Decides where an output name ends. Widening or narrowing this set changes which outputs a
// reference can match and also which name the error reports.
bool isNameCharacter(UChar32 c) {
  if (c == '_' || c == '-') return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Byte length of the reference name at the start of `text`.
std::size_t nameLength(std::string_view text) {
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 c;
    // U8_NEXT moves `next` past one character and sets c negative for ill-formed UTF-8. `offset`
    // follows only after an accepted character, so the length never ends inside one.
    U8_NEXT(text.data(), next, length, c);
    if (c < 0 || !isNameCharacter(c)) break;
    offset = next;
  }
  return static_cast<std::size_t>(offset);
}

bool isStringOrNull(const JSONValue& value, bool emptyOnly) {
  if (value.isNull()) return true;
  const std::string* text = value.ifString();
  return text != nullptr && (!emptyOnly || text->empty());
}

}  // namespace

JSONValue valueAt(const JSONValue& value, std::string_view pointer) {
  // Walks by pointer into the argument; only the value found at the end is copied.
  const JSONValue* current = &value;
  for (const std::string& segment : pointerSegments(pointer)) {
    if (const JSONValue::Object* object = current->ifObject()) {
      auto found = object->find(segment);
      if (found == object->end()) return JSONValue();
      current = &found->second;
    } else if (const JSONValue::Array* array = current->ifArray()) {
      const auto index = integerSegment(segment);
      // A parsed index can be negative or past the end. Both are ruled out before the cast and
      // give null.
      if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= array->size()) return JSONValue();
      current = &(*array)[static_cast<std::size_t>(*index)];
    } else {
      // A segment is left but the value is a string, number, bool or null, as with "data.0.id.x"
      // where `id` is a text.
      return JSONValue();
    }
  }
  return *current;
}

JSONValue setting(const JSONValue& value, const JSONValue& newValue, std::string_view pointer) {
  // Walked in a loop, not by recursion, so that no pointer's length reaches the stack.
  const std::vector<std::string> segments = pointerSegments(pointer);
  const JSONValue::Object* top = value.ifObject();
  if (top == nullptr || segments.empty()) return value;
  // Copies of the objects along the pointer, outermost first; missing ones are new and empty.
  std::vector<JSONValue::Object> chain;
  chain.reserve(segments.size());
  chain.push_back(*top);
  // Stops before the last segment, which names the member to set and not an object to enter.
  // Afterwards chain[i] is the object that holds segments[i], and both have the same length.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    auto found = chain.back().find(segments[i]);
    if (found == chain.back().end()) {
      // The new object is empty, so the next round finds nothing in it either and the rest of the
      // path is created the same way.
      chain.emplace_back();
      continue;
    }
    const JSONValue::Object* child = found->second.ifObject();
    // Only copies have been made so far, so giving up here returns the input unchanged.
    if (child == nullptr) return value;
    // `child` points into the last object of the chain, so it is copied before the chain grows.
    JSONValue::Object copy = *child;
    chain.push_back(std::move(copy));
  }
  JSONValue result = newValue;
  // Builds from the inside out. Setting 2 at "b.c" in {"a":1} starts with the chain {"a":1}, {}:
  // first {"c":2} is made, then {"a":1,"b":{"c":2}}. The test before the decrement lets the
  // unsigned index end at 0.
  for (std::size_t i = segments.size(); i-- > 0;) {
    chain[i][segments[i]] = std::move(result);
    result = JSONValue(std::move(chain[i]));
  }
  return result;
}

void checkPointerLength(std::string_view name, std::string_view pointer) {
  const std::size_t segments = pointerSegments(pointer).size();
  // Empty segments are not counted. 64 segments pass and 65 throw.
  if (segments > maxPointerSegments) {
    throw api::ASCError::invalidInput("The pointer \"" + std::string(name) + "\" has " + std::to_string(segments) +
                                      " segments, more than " + std::to_string(maxPointerSegments) +
                                      " of any plan Corvane makes");
  }
}

std::string outputReferenceName(std::string_view text) { return std::string(text.substr(0, nameLength(text))); }

std::string substitutingOutputs(std::string_view text, const Outputs& outputs) {
  std::size_t marker = text.find(outputMarker);
  if (marker == std::string_view::npos) return std::string(text);
  std::string result;
  std::size_t copied = 0;
  while (marker != std::string_view::npos) {
    result.append(text.substr(copied, marker - copied));
    const std::string_view rest = text.substr(marker + outputMarker.size());
    // The output whose whole name follows the marker: the name must not go on with further name
    // characters, so "$output:ab" never takes the output "a". Of several candidates (names that hold
    // other characters) the longest wins.
    const Outputs::value_type* chosen = nullptr;
    for (const auto& entry : outputs) {
      const std::string& name = entry.first;
      // The output's name must stand at the start of `rest`, and no name character may follow it.
      if (rest.substr(0, name.size()) != name || nameLength(rest.substr(name.size())) != 0) continue;
      if (chosen == nullptr || name.size() > chosen->first.size()) chosen = &entry;
    }
    if (chosen == nullptr) {
      throw api::ASCError::invalidInput("No earlier step produced output " + outputReferenceName(rest));
    }
    result.append(chosen->second);
    // `copied` is the end of the part already handled. In "/v1/sets/$output:set/prices" the marker
    // is at 9 and has 8 characters, the name has 3, so copying resumes at 20 with "/prices".
    copied = marker + outputMarker.size() + chosen->first.size();
    marker = text.find(outputMarker, copied);
  }
  result.append(text.substr(copied));
  return result;
}

JSONValue substitutingOutputs(const JSONValue& value, const Outputs& outputs) {
  if (const std::string* text = value.ifString()) return JSONValue(substitutingOutputs(*text, outputs));
  if (const JSONValue::Array* array = value.ifArray()) {
    JSONValue::Array result;
    result.reserve(array->size());
    // Recurses once per level of nesting. An exception from any element leaves through all levels,
    // and the partly built copies are discarded.
    for (const JSONValue& element : *array) result.push_back(substitutingOutputs(element, outputs));
    return JSONValue(std::move(result));
  }
  if (const JSONValue::Object* object = value.ifObject()) {
    JSONValue::Object result;
    for (const auto& [name, member] : *object) result.emplace(name, substitutingOutputs(member, outputs));
    return JSONValue(std::move(result));
  }
  return value;
}

client::Endpoint requestEndpoint(std::string_view path,
                                 const std::optional<std::vector<std::vector<std::string>>>& query,
                                 const Outputs& outputs) {
  std::string substituted = substitutingOutputs(path, outputs);
  client::QueryPairs pairs;
  if (query) {
    for (const auto& element : *query) {
      if (element.size() == 2) pairs.emplace_back(element[0], element[1]);
    }
  }
  // The endpoint checks the path with the outputs in (client::isSafeAPIPath).
  return client::Endpoint(std::move(substituted), std::move(pairs));
}

bool matches(const JSONValue& expected, const JSONValue& actual) {
  // When nothing or an empty text was found, only null or "" may be expected. In the other
  // direction, an expected "" against "x" reaches the comparison below and fails.
  if (isStringOrNull(actual, true)) return isStringOrNull(expected, true);
  return expected == actual;
}

std::optional<std::string> displayText(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::null:
      return std::nullopt;
    case JSONValue::Kind::boolean:
      return *value.ifBool() ? "true" : "false";
    case JSONValue::Kind::string:
      return *value.ifString();
    case JSONValue::Kind::number: {
      const double number = *value.ifNumber();
      if (!std::isfinite(number)) return std::nullopt;
      // A number that rounding changes has a fraction: 2.5 rounds to 3 and is therefore printed as
      // it is.
      if (std::round(number) != number) return platform::formatDouble(number);
      // Whole numbers: exact decimal digits, also beyond the range of a 64-bit integer.
      if (std::fabs(number) < 9.2e18) return platform::formatInt(static_cast<std::int64_t>(number));
      // Reached from 9.2e18 up, near the int64 limit of about 9.22e18, beyond which the cast above
      // would be undefined. 1e20 prints here as 1 and twenty zeros.
      return platform::formatFixed(number, 0);
    }
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
      try {
        return value.serialized();
      } catch (const api::JSONWriteError&) {
        return std::nullopt;
      }
  }
  return std::nullopt;
}

}  // namespace cvn::changes
