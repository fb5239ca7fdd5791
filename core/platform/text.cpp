#include "core/platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <map>
#include <memory>
#include <new>

#include "core/platform/icu_failures.h"

namespace cvn::platform {
namespace {

// ICU's NFC normalizer (made once for the process, at the start); null when ICU has none for
// another reason than memory.
const icu::Normalizer2* nfcNormalizer() {
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  allocations.throwIfFailed(status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

// Decodes the code point starting at byte `i`; advances `i`. Invalid bytes give U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? 0xFFFD : c;
}

template <class Predicate>
std::string_view trimmedWhere(std::string_view text, Predicate isTrimmed) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isTrimmed(nextCodePoint(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    UChar32 c = nextCodePoint(text, i);
    if (!isTrimmed(c)) end = i;
  }
  return text.substr(begin, end - begin);
}

template <class Predicate>
std::string trimWhere(std::string_view text, Predicate isTrimmed) {
  return std::string(trimmedWhere(text, isTrimmed));
}

bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

bool isValidUTF8(std::string_view text) {
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repairedUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size() + 16);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT steps over the maximal subpart of an ill-formed sequence, so each one becomes a
    // single U+FFFD, as the Unicode standard recommends.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += kReplacement;
    } else {
      out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string nfc(std::string_view text) {
  const icu::Normalizer2* normalizer = nfcNormalizer();
  if (normalizer == nullptr || !isValidUTF8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString source = icuString(text);
  const ICUAllocations allocations;
  const bool normalized = normalizer->isNormalized(source, status);
  allocations.throwIfFailed(status);
  if (normalized && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString result = normalizer->normalize(source, status);
  allocations.throwIfFailed(status);
  return U_SUCCESS(status) ? utf8String(result) : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Pure ASCII texts are already in NFC: unequal bytes mean unequal texts.
  auto ascii = [](std::string_view s) {
    for (unsigned char c : s)
      if (c >= 0x80) return false;
    return true;
  };
  if (ascii(a) && ascii(b)) return false;
  return nfc(a) == nfc(b);
}

std::size_t scalarCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    nextCodePoint(text, i);
    ++count;
  }
  return count;
}

namespace {

// The root locale's iterator over grapheme clusters, set on `text`; null when ICU has none for
// another reason than memory (its character rules missing from its data): the callers then count
// code points, or cut at the text's start.
std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
  std::unique_ptr<icu::BreakIterator> it = rootCharacterIterator();
  if (it) characterWalk([&] { it->setText(text); });
  return it;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  const icu::UnicodeString source = icuString(text);
  auto it = characterIterator(source);
  if (!it) return scalarCount(text);
  return characterWalk([&] {
    std::size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
  });
}

bool graphemeCountExceeds(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return false;  // a cluster is at least one byte
  const icu::UnicodeString source = icuString(text);
  auto it = characterIterator(source);
  if (!it) return scalarCount(text) > limit;
  return characterWalk([&] {
    std::size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
      if (++count > limit) return true;
    }
    return false;
  });
}

std::size_t graphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  // Walk grapheme clusters in UTF-8 byte offsets.
  const icu::UnicodeString source = icuString(text);
  auto it = characterIterator(source);
  if (!it) return 0;
  return characterWalk([&] {
    std::size_t best = 0;
    std::size_t bytePos = 0;
    int32_t unitPos = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
      std::string piece;
      source.tempSubStringBetween(unitPos, p).toUTF8String(piece);
      bytePos += piece.size();
      unitPos = p;
      if (bytePos > offset) break;
      best = bytePos;
    }
    return best;
  });
}

std::string trimWhitespace(std::string_view text) {
  return trimWhere(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::string trimSpacesAndTabs(std::string_view text) { return trimWhere(text, isSpaceOrTab); }

std::string_view trimmedSpacesAndTabs(std::string_view text) { return trimmedWhere(text, isSpaceOrTab); }

std::string lowercased(std::string_view text) {
  icu::UnicodeString source = icuString(text);
  const ICUAllocations allocations;
  source.toLower(icu::Locale::getRoot());
  allocations.throwIfFailed();
  return utf8String(source);  // bogus when it could not grow
}

std::string uppercased(std::string_view text) {
  icu::UnicodeString source = icuString(text);
  const ICUAllocations allocations;
  source.toUpper(icu::Locale::getRoot());
  allocations.throwIfFailed();
  return utf8String(source);
}

namespace {

// The locale of a collator for `locale` (empty: the process default).
icu::Locale collatorLocale(const std::string& locale) {
  const ICUAllocations allocations;
  icu::Locale made = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
  allocations.throwIfFailed();
  // Under LANG=C ICU picks en_US_POSIX, whose collation puts every capital before every small
  // letter; that is no order for people. The root collation is the neutral choice there, and for a
  // default locale ICU cannot hold (a language part longer than it takes, as in LANG=usenglishlocale).
  if (std::string_view(made.getName()) == "en_US_POSIX" || (locale.empty() && made.isBogus())) {
    made = icu::Locale::getRoot();
  }
  return made;
}

// A secondary-strength collator for `locale`, with digits compared by numeric value when
// `numeric`; null when ICU has none for another reason than memory.
std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale, bool numeric) {
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  allocations.throwIfFailed(status);
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  // Set as an attribute, which reports a failure (setStrength does not).
  collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
  if (numeric) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  allocations.throwIfFailed(status);
  return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

// The collator of makeCollator, made once per thread, locale and kind: a sort calls the comparison
// many times, and making an ICU collator costs far more than one comparison. A collator that could
// not be made is not kept, so that the next call tries again.
icu::Collator* caseInsensitiveCollator(const std::string& locale, bool numeric) {
  thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<icu::Collator>> collators;
  const icu::Locale loc = collatorLocale(locale);
  const auto [entry, inserted] = collators.try_emplace({loc.getName(), numeric});
  if (inserted) {
    try {
      entry->second = makeCollator(loc, numeric);
    } catch (...) {
      collators.erase(entry);
      throw;
    }
    if (!entry->second) {
      collators.erase(entry);
      return nullptr;
    }
  }
  return entry->second.get();
}

// Without a collator: the lower-cased texts, byte by byte.
int collate(std::string_view a, std::string_view b, const std::string& locale, bool numeric) {
  icu::Collator* collator = caseInsensitiveCollator(locale, numeric);
  if (collator == nullptr) {
    std::string la = lowercased(a), lb = lowercased(b);
    return la < lb ? -1 : (la == lb ? 0 : 1);
  }
  const ICUAllocations allocations;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  allocations.throwIfFailed(status);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, const std::string& locale) {
  return collate(a, b, locale, false);
}

int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale) {
  return collate(a, b, locale, true);
}

void prepareTextServices() {
  const ICUAllocations allocations;
  // The default and root locales. A default locale ICU cannot hold, for another reason than memory
  // (a language part longer than it takes: LANG=usenglishlocale), is taken as the root locale.
  if (icu::Locale::getDefault().isBogus() && !allocations.failed()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getRoot(), status);
  }
  (void)icu::Locale::getRoot();
  // The root character break iterator, with its rules walked once.
  const icu::UnicodeString sample(u"e\u0301\U0001F468\u200D\U0001F469 A");
  if (std::unique_ptr<icu::BreakIterator> characters = characterIterator(sample)) {
    while (characters->next() != icu::BreakIterator::DONE) {
    }
  }
  // The collators of the default and the root locale, with and without numeric order.
  for (const icu::Locale& locale : {collatorLocale({}), icu::Locale::getRoot()}) {
    for (const bool numeric : {false, true}) (void)makeCollator(locale, numeric);
  }
  // The NFC normalizer and case mapping.
  if (const icu::Normalizer2* normalizer = nfcNormalizer()) {
    UErrorCode status = U_ZERO_ERROR;
    (void)normalizer->normalize(sample, status);
    throwIfICUOutOfMemory(status);
  }
  icu::UnicodeString cased(sample);
  cased.toLower(icu::Locale::getRoot());
  cased.toUpper(icu::Locale::getRoot());
  // ICU keeps for the process what it set up here, even where it answered success while one of
  // its allocations failed: the program cannot go on then.
  allocations.throwIfFailed();
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace cvn::platform
