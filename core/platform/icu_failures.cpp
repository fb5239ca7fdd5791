/*
 * Counts ICU's failed allocations per thread and turns them into std::bad_alloc. The functions
 * handed to ICU raise a thread-local counter when they return null; a wrapper notes that counter
 * before its ICU call and compares it afterwards. The counter is never reset, so only a difference
 * means anything. Until routeICUMemory has run the counter stays still, and only failures ICU
 * itself reports are noticed.
 */
#include "core/platform/icu_failures.h"

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace cvn::platform {
namespace {

// Trivially destructible, so a thread's end runs nothing for it.
thread_local std::uint64_t failedOnThisThread = 0;

// Shared by all threads, unlike the counter: a fault set on one thread also fails allocations made
// on others.
std::atomic<ICUAllocationFault> allocationFault{nullptr};

bool faulted() noexcept {
  // Loaded once into a local, so a concurrent change to null cannot fall between the test and the
  // call.
  const ICUAllocationFault fault = allocationFault.load(std::memory_order_acquire);
  return fault != nullptr && fault();
}

void* allocate(const void*, std::size_t size) noexcept {
  void* memory = faulted() ? nullptr : std::malloc(size);
  if (memory == nullptr) ++failedOnThisThread;
  return memory;
}

// On failure the old block is neither freed nor moved, as with realloc, so ICU still owns it.
void* reallocate(const void*, void* memory, std::size_t size) noexcept {
  void* grown = faulted() ? nullptr : std::realloc(memory, size);
  if (grown == nullptr) ++failedOnThisThread;
  return grown;
}

void release(const void*, void* memory) noexcept { std::free(memory); }

}  // namespace

// The static's initializer runs once even when threads race here; a refusal by ICU is kept and not
// retried.
void routeICUMemory() noexcept {
  // ICU takes its functions at any time; until then it used the C library's own, so memory it
  // took before is freed right by free().
  static const bool routed = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, &allocate, &reallocate, &release, &status);
    return U_SUCCESS(status);
  }();
  (void)routed;
}

std::uint64_t failedICUAllocations() noexcept { return failedOnThisThread; }

void setICUAllocationFault(ICUAllocationFault fault) noexcept {
  allocationFault.store(fault, std::memory_order_release);
}

icu::UnicodeString icuString(std::string_view text) {
  const ICUAllocations allocations;
  icu::UnicodeString made =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  allocations.throwIfFailed();
  // Catches a failure that ICU shows only in the string itself.
  notBogus(made);
  return made;
}

std::string utf8String(const icu::UnicodeString& text) {
  std::string out;
  // A long text is converted through a buffer from ICU.
  const ICUAllocations allocations;
  // A bogus string would otherwise convert to an empty text and pass for a real answer.
  notBogus(text).toUTF8String(out);
  allocations.throwIfFailed();
  return out;
}

std::unique_ptr<icu::RegexPattern> compileFixedPattern(std::string_view pattern, std::uint32_t flags) {
  const icu::UnicodeString source = icuString(pattern);
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, where, status));
  // Comes before the status test, so that a memory shortage is not blamed on the pattern as a
  // logic_error.
  allocations.throwIfFailed(status);
  if (U_FAILURE(status) || compiled == nullptr) {
    throw std::logic_error("The fixed pattern " + std::string(pattern) + " does not compile: " + u_errorName(status));
  }
  return compiled;
}

std::unique_ptr<icu::RegexMatcher> matcherOver(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  // Looks before the matcher is used, as it may be null.
  allocations.throwIfFailed(status);
  // A compiled pattern makes a matcher unless memory runs out.
  if (matcher == nullptr) throw std::logic_error(std::string("A matcher could not be made: ") + u_errorName(status));
  matcher->reset(text);
  // The same starting count serves again: reset has no status through which to report a failure.
  allocations.throwIfFailed();
  return matcher;
}

// ICU does nothing when `status` already holds a failure, so false means "no further match" only
// if `status` is a success.
bool searchNext(icu::RegexMatcher& matcher, UErrorCode& status) {
  const ICUAllocations allocations;
  const bool found = matcher.find(status);
  allocations.throwIfFailed(status);
  return found;
}

// Over "aab", the pattern a+ fails here but succeeds in matchAtStart, which lets text follow the
// match.
bool matchWhole(icu::RegexMatcher& matcher, UErrorCode& status) {
  const ICUAllocations allocations;
  const bool matched = matcher.matches(status);
  allocations.throwIfFailed(status);
  return matched;
}

bool matchAtStart(icu::RegexMatcher& matcher, UErrorCode& status) {
  const ICUAllocations allocations;
  const bool matched = matcher.lookingAt(status);
  allocations.throwIfFailed(status);
  return matched;
}

// ICU reads $ and backslash in `replacement` as special: $1 inserts group 1, so literal ones must
// be escaped.
icu::UnicodeString replaceEveryMatch(icu::RegexMatcher& matcher, const icu::UnicodeString& replacement,
                                     UErrorCode& status) {
  const ICUAllocations allocations;
  icu::UnicodeString replaced = matcher.replaceAll(replacement, status);
  allocations.throwIfFailed(status);
  return replaced;
}

// Needs a preceding successful match. A group that took no part in it gives an empty text with
// `status` still a success.
icu::UnicodeString groupText(const icu::RegexMatcher& matcher, int32_t group, UErrorCode& status) {
  const ICUAllocations allocations;
  icu::UnicodeString text = matcher.group(group, status);
  allocations.throwIfFailed(status);
  return text;
}

std::unique_ptr<icu::BreakIterator> rootCharacterIterator() {
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Thrown before the null return, so a memory shortage never sends the caller to its fallback.
  allocations.throwIfFailed(status);
  if (U_FAILURE(status)) return nullptr;
  return iterator;
}

}  // namespace cvn::platform
