#pragma once
// ICU reports running out of memory as a null object, a bogus string or the status
// U_MEMORY_ALLOCATION_ERROR, never by throwing. These turn that into std::bad_alloc, which ends
// the operation as running out of memory does anywhere else, so that it is never taken for an
// answer (no match, an empty text, the text unchanged). ICU's other failures are left to the
// caller. Thread-safe.

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace cvn::platform {

// Throws std::bad_alloc when `status` says ICU ran out of memory.
inline void throwIfICUOutOfMemory(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

// `object` as ICU made it; std::bad_alloc when it is null (ICU could not make it), or when `status`
// says ICU ran out of memory.
template <class T>
T* madeByICU(T* object, UErrorCode status = U_ZERO_ERROR) {
  if (object == nullptr || status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  return object;
}

// Throws std::bad_alloc when `text` is bogus: ICU could not make or grow it.
inline const icu::UnicodeString& notBogus(const icu::UnicodeString& text) {
  if (text.isBogus()) throw std::bad_alloc();
  return text;
}

// UTF-8 `text` as an ICU string (ill-formed sequences become U+FFFD); std::bad_alloc when ICU
// cannot hold it.
icu::UnicodeString icuString(std::string_view text);

// An ICU string as UTF-8; std::bad_alloc when the string is bogus.
std::string utf8String(const icu::UnicodeString& text);

// One of the program's own fixed regular expressions, compiled with `flags` (UREGEX_...). Such a
// pattern is known to compile (its tests use it), and ICU reports running out of memory while it
// compiles as a null pattern, U_MEMORY_ALLOCATION_ERROR or a syntax error alike: every failure is
// std::bad_alloc. ICU's compile can crash when an allocation fails, so each fixed pattern is
// compiled once, at the program's start, and kept.
std::unique_ptr<icu::RegexPattern> compileFixedPattern(std::string_view pattern, std::uint32_t flags = 0);

// A matcher of `pattern` over `text`, which must outlive it; std::bad_alloc when ICU cannot make
// it. (ICU's pattern.matcher(text, status) drops a failure to make the matcher's own stack, and
// that matcher then crashes when it searches. Made here in two steps, the failure is kept, and the
// matcher's first search or replacement reports it in its status.)
std::unique_ptr<icu::RegexMatcher> matcherOver(const icu::RegexPattern& pattern, const icu::UnicodeString& text);

}  // namespace cvn::platform
