#pragma once
// ICU running out of memory, known where its memory is handed out. ICU allocates through the
// program's functions (routeICUMemory), which hand out the C library's memory and count, on each
// thread, the allocations that failed; ICU itself reports a failed allocation only now and then (a
// null object, a bogus string, U_MEMORY_ALLOCATION_ERROR), and at times as another failure or as
// success. So a call into ICU that can allocate is made between an ICUAllocations taken before it
// and a look after it: when one failed on the thread meanwhile, the call throws std::bad_alloc,
// which ends the operation as running out of memory does anywhere else, whatever ICU answered, and
// nothing made during the call is kept. ICU's other failures are left to the caller. Thread-safe.

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace cvn::platform {

// Has ICU allocate through the program's functions: the C library's malloc, realloc and free (so
// memory ICU took before is freed right), counting the allocations that fail on each thread. Once
// per process; later calls do nothing. First thing in each program, before ICU is used.
void routeICUMemory() noexcept;

// The ICU allocations that failed on the calling thread so far.
std::uint64_t failedICUAllocations() noexcept;

// Whether an ICU allocation failed on this thread since this was made: made before a call into
// ICU, asked once the call has returned.
class ICUAllocations {
 public:
  ICUAllocations() noexcept : before_(failedICUAllocations()) {}
  bool failed() const noexcept { return failedICUAllocations() != before_; }
  // std::bad_alloc when one failed, or when `status` says ICU ran out of memory.
  void throwIfFailed(UErrorCode status = U_ZERO_ERROR) const {
    if (failed() || status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  }

 private:
  std::uint64_t before_;
};

// Throws std::bad_alloc when `status` says ICU ran out of memory.
inline void throwIfICUOutOfMemory(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

// Throws std::bad_alloc when `text` is bogus: ICU could not make or grow it.
inline const icu::UnicodeString& notBogus(const icu::UnicodeString& text) {
  if (text.isBogus()) throw std::bad_alloc();
  return text;
}

// UTF-8 `text` as an ICU string (ill-formed sequences become U+FFFD); std::bad_alloc when ICU
// cannot hold it.
icu::UnicodeString icuString(std::string_view text);

// An ICU string as UTF-8; std::bad_alloc when the string is bogus or cannot be converted for want
// of memory.
std::string utf8String(const icu::UnicodeString& text);

// One of the program's own fixed regular expressions, compiled with `flags` (UREGEX_...);
// std::bad_alloc when an ICU allocation failed during the compile, whatever ICU answered (it can
// answer success with a pattern that matches wrongly). Such a pattern is known to compile, so any
// other failure is the program's own fault: std::logic_error naming the pattern.
std::unique_ptr<icu::RegexPattern> compileFixedPattern(std::string_view pattern, std::uint32_t flags = 0);

// A matcher of `pattern` over `text`, which must outlive it; std::bad_alloc when ICU cannot make
// it. (ICU's pattern.matcher(text, status) drops a failure to make the matcher's own stack, and
// that matcher then crashes when it searches. Made here in two steps, the failure is kept, and the
// matcher's first search or replacement reports it in its status.)
std::unique_ptr<icu::RegexMatcher> matcherOver(const icu::RegexPattern& pattern, const icu::UnicodeString& text);

// A matcher's search for its next match (find), its match of the whole text (matches), its match
// at the text's start (lookingAt), its replacement of every match (replaceAll) and its read of a
// group (group; 0: the whole match): what ICU answers, or std::bad_alloc when an ICU allocation
// failed on this thread during the call (ICU reports a backtrack stack that cannot grow as
// U_REGEX_STACK_OVERFLOW) or ICU says it ran out of memory. ICU's other failures are in `status`.
bool searchNext(icu::RegexMatcher& matcher, UErrorCode& status);
bool matchWhole(icu::RegexMatcher& matcher, UErrorCode& status);
bool matchAtStart(icu::RegexMatcher& matcher, UErrorCode& status);
icu::UnicodeString replaceEveryMatch(icu::RegexMatcher& matcher, const icu::UnicodeString& replacement,
                                     UErrorCode& status);
icu::UnicodeString groupText(const icu::RegexMatcher& matcher, int32_t group, UErrorCode& status);

// The root locale's iterator over grapheme clusters, over nothing yet; null when ICU has none for
// another reason than memory (the caller's fallback then); std::bad_alloc when an ICU allocation
// failed while it was made.
std::unique_ptr<icu::BreakIterator> rootCharacterIterator();

// A walk over a break iterator: runs `walk` (its calls of next, previous, last and setText) and
// gives back what it returns; std::bad_alloc when an ICU allocation failed on this thread meanwhile.
template <class Walk>
auto characterWalk(Walk&& walk) {
  const ICUAllocations allocations;
  if constexpr (std::is_void_v<decltype(walk())>) {
    std::forward<Walk>(walk)();
    allocations.throwIfFailed();
  } else {
    auto result = std::forward<Walk>(walk)();
    allocations.throwIfFailed();
    return result;
  }
}

// Asked before each allocation ICU makes through the program's functions: true makes it fail, as
// when the C library has no memory left. For tests; null (the default) fails none.
using ICUAllocationFault = bool (*)() noexcept;
void setICUAllocationFault(ICUAllocationFault fault) noexcept;

}  // namespace cvn::platform
