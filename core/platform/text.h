#pragma once
// UTF-8 text helpers backed by ICU: canonical equivalence, Unicode white space, scalar and
// grapheme counts, case mapping. Strings are UTF-8 std::string everywhere in the program; what
// is stored or sent is never normalised, only compared. Thread-safe. ICU running out of memory
// (one of its allocations failed, whatever ICU answered) is thrown as std::bad_alloc, never taken
// for another answer; nothing else here throws.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform {

// The NFC form of `text` (invalid UTF-8 is returned unchanged).
std::string nfc(std::string_view text);

// Equality under canonical equivalence: "é" precomposed equals "e" + combining acute.
bool canonicallyEqual(std::string_view a, std::string_view b);

// True when `text` is well-formed UTF-8.
bool isValidUTF8(std::string_view text);

// `bytes` as UTF-8 text, each ill-formed or cut sequence (each maximal subpart, as the Unicode
// standard recommends) replaced by U+FFFD. Well-formed text comes back unchanged.
std::string repairedUTF8(std::string_view bytes);

// Number of Unicode scalar values (code points) in `text`.
std::size_t scalarCount(std::string_view text);

// Number of extended grapheme clusters (user-perceived characters) in `text`.
std::size_t graphemeCount(std::string_view text);
// graphemeCount(text) > limit, counting no further than needed.
bool graphemeCountExceeds(std::string_view text, std::size_t limit);

// Byte offset of the end of the last whole grapheme cluster at or before byte `offset`.
std::size_t graphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset);

// Removes leading and trailing Unicode white space and newlines (ICU's White_Space property).
std::string trimWhitespace(std::string_view text);

// Removes leading and trailing characters of the space-separator class (Zs) and tabs only.
std::string trimSpacesAndTabs(std::string_view text);
// The same, as a view into `text` (for readers that trim many fields and keep few).
std::string_view trimmedSpacesAndTabs(std::string_view text);

// The texts in order with `separator` between them.
std::string joined(const std::vector<std::string>& texts, std::string_view separator);

// Locale-independent full case mapping to lower / upper case.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Compares two texts case-insensitively and locale-aware (ICU collator for `locale`, secondary
// strength); negative, zero or positive like strcmp. An empty `locale` means the process default.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, const std::string& locale = {});

// The order of the desktop's file browser: like localizedCaseInsensitiveCompare, with runs of
// digits compared by their numeric value ("2.png" before "10.png").
int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale = {});

// Sets up what ICU needs for the functions here, once at the program's start: the default and root
// locales, the root locale's character break iterator, the collators of the default and root
// locales with and without numeric order, the NFC normalizer and case mapping. ICU's first-time
// set-up of a service does not survive a failed allocation halfway (it can crash or wait for ever),
// while one more object of a service it has set up reports the failure. A default locale that ICU
// cannot hold (a language part longer than it takes, as in LANG=usenglishlocale) becomes the root
// locale. Throws std::bad_alloc when one of ICU's allocations failed here.
void prepareTextServices();

}  // namespace cvn::platform
