#pragma once
// The regular expressions of the legal-link audit and the legal footer, shared by both: the vendor's
// domain written for a pattern, the two accepted paths of the standard licence agreement, and
// compiling and searching with ICU. Internal to the listing layer. Compiled patterns are immutable
// and may make matchers on many threads at once. ICU running out of memory is std::bad_alloc
// everywhere here, never no match or an empty text.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cvn::localization::LegalPatterns {

// `text` with every character that has a meaning in a pattern escaped by a backslash.
std::string escaped(std::string_view text);

// The vendor's domain, escaped, followed by the path of one of the two accepted addresses of the
// standard licence agreement (up to and including "stdeula").
std::string standardEULAPattern();

// One of the listing layer's fixed patterns (platform::compileFixedPattern).
std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, std::uint32_t flags);

// True when `pattern` has a match anywhere in `text`.
bool contains(const icu::RegexPattern& pattern, const icu::UnicodeString& text);

icu::UnicodeString unicode(std::string_view text);
std::string utf8(const icu::UnicodeString& text);

}  // namespace cvn::localization::LegalPatterns
