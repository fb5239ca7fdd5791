#pragma once
// Dot-separated pointers into JSON values and "$output:" references to values that earlier plan
// steps published: finding, placing, substituting, matching and display texts. Pure functions
// (arguments are never changed); thread-safe. Only the substitutions throw (ASCError invalidInput
// for a reference no step produced; requestEndpoint also for a path the API does not take).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/endpoint.h"

namespace cvn::changes {

// Values published by plan steps, by output name (ApplyReport::outputs).
using Outputs = std::map<std::string, std::string>;

// The marker that opens an output reference inside a text.
inline constexpr std::string_view outputMarker = "$output:";

// The segments of `pointer`: split at ".", empty segments dropped ("a..b" is "a.b", "" has none).
std::vector<std::string> pointerSegments(std::string_view pointer);

// The most segments a pointer of a plan may have; a plan file with a longer one is refused when it
// is read (Corvane's own pointers have three or four).
inline constexpr std::size_t maxPointerSegments = 64;

// Throws ASCError invalidInput naming `name` when `pointer` has more than maxPointerSegments
// segments.
void checkPointerLength(std::string_view name, std::string_view pointer);

// The value at `pointer` in `value`: object members by name (also for integer segments, so "0"
// finds a member named "0"), array elements by zero-based integer segment ("+1", "007" and "-1"
// are integers). JSON null when the pointer leads nowhere; `value` itself for an empty pointer.
api::JSONValue valueAt(const api::JSONValue& value, std::string_view pointer);

// A copy of `value` with `newValue` placed at `pointer`, creating missing objects on the way.
// Arrays are never entered: a pointer that runs into an array, string, number, bool or null, an
// empty pointer, or a `value` that is not an object leaves the value as it was. JSON null is
// stored as a member, not removed.
api::JSONValue setting(const api::JSONValue& value, const api::JSONValue& newValue, std::string_view pointer);

// `text` with every output reference replaced by the output's value. A reference names the whole
// name after the marker: with outputs "a" and "ab", "$output:ab" is always the value of "ab" and
// never the value of "a" followed by "b". Values are inserted as they are and not scanned again.
// Throws ASCError invalidInput "No earlier step produced output <name>" for the first reference
// without an output, <name> being the run of letters, digits, marks, "_" and "-" after it.
std::string substitutingOutputs(std::string_view text, const Outputs& outputs);
inline std::string substitutingOutputs(const std::string& text, const Outputs& outputs) {
  return substitutingOutputs(std::string_view(text), outputs);
}
inline std::string substitutingOutputs(const char* text, const Outputs& outputs) {
  return substitutingOutputs(std::string_view(text), outputs);
}

// A copy of `value` with every string inside substituted (member names are kept). Throws as above
// on the first failing string.
api::JSONValue substitutingOutputs(const api::JSONValue& value, const Outputs& outputs);

// The name a leftover reference reports: the longest run of letters, numeric characters, marks,
// "_" or "-" at the start of `text` (any script; possibly empty).
std::string outputReferenceName(std::string_view text);

// The request target of a request step or check: the path with outputs substituted and the query
// elements that hold exactly two strings, in order (query values are not substituted). Throws
// ASCError invalidInput for a leftover reference or a path that does not begin with "/v" (or holds
// "." or ".." segments).
client::Endpoint requestEndpoint(std::string_view path,
                                 const std::optional<std::vector<std::vector<std::string>>>& query,
                                 const Outputs& outputs);

// Whether `actual` (read by valueAt; null when nothing was there) matches `expected`: null and ""
// match each other; otherwise same kind and deep equality (1 matches 1.0, strings under canonical
// equivalence; a string never matches a number).
bool matches(const api::JSONValue& expected, const api::JSONValue& actual);

// The short text of a value in reports: "true"/"false"; whole numbers as integers ("3", "0" for
// -0); other numbers in their shortest form ("2.5"); strings without quotes; compact JSON for
// arrays and objects; nullopt for null (and for a container that cannot be written).
std::optional<std::string> displayText(const api::JSONValue& value);

}  // namespace cvn::changes
