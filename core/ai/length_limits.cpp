// Finishing one translated locale: Markdown the source did not have, the keyword form the store
// wants, the dash ban and the store's length limits.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/ai/ai_error.h"
#include "core/ai/translator_internal.h"
#include "core/api/listing_fields.h"
#include "core/api/locales.h"
#include "core/platform/error_text.h"
#include "core/platform/icu_failures.h"
#include "core/platform/text.h"

namespace cvn::ai {
namespace {

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kEnDash = "\u2013";

bool containsDash(std::string_view text) {
  return text.find(kEmDash) != std::string_view::npos || text.find(kEnDash) != std::string_view::npos;
}

// Copies the stretches between markers in one pass and does not search the joined result again:
// removing "**" from "a***b" leaves "a*b".
void removeAll(std::string& text, std::string_view marker) {
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
    result.append(text, from, at - from);
    from = at + marker.size();
  }
  result.append(text, from, std::string::npos);
  text = std::move(result);
}

// Headings at the start of any line (after any Unicode line break), as the model may add them.
// Compiled once, at the program's start (Translator::prepare).
class HeadingPatterns {
 public:
  HeadingPatterns()
      : heading_(platform::compileFixedPattern("(?m)^#{1,6} ")),
        headingRun_(platform::compileFixedPattern("(?m)^#{1,6} +")) {}

  bool hasHeading(std::string_view text) const {
    // An ICU matcher refers to its input rather than copying it, so the converted string is a
    // named local that outlives the matcher.
    const auto source = platform::icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(*heading_, source);
    const bool found = platform::searchNext(*matcher, status);
    return U_SUCCESS(status) && found;
  }

  std::string removeHeadings(const std::string& text) const {
    const auto source = platform::icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher = platform::matcherOver(*headingRun_, source);
    const icu::UnicodeString replaced = platform::replaceEveryMatch(*matcher, icu::UnicodeString(), status);
    // On an ICU failure the translation is kept with its headings rather than lost.
    if (U_FAILURE(status)) return text;
    return platform::utf8String(replaced);
  }

 private:
  std::unique_ptr<icu::RegexPattern> heading_;
  // Differs from heading_ in taking all the spaces after the hashes, so "##   Title" becomes
  // "Title" without leading blanks. "#tag" has no space and matches neither pattern.
  std::unique_ptr<icu::RegexPattern> headingRun_;
};

const HeadingPatterns& headingPatterns() {
  // Built on the first call and shared by all later ones; the language makes this initialization
  // happen once even when threads race.
  static const HeadingPatterns patterns;
  return patterns;
}

// Byte length of the first `count` scalars of UTF-8 `text` (all of it when shorter).
std::size_t bytesOfScalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the others count as a new scalar.
    // For "é!" (C3 A9 21) and count 1, the scan passes C3 and A9 and returns 2 at the "!".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return i;
      ++seen;
    }
  }
  return text.size();
}

// Decides for each marker separately: one "**" anywhere in the source keeps every "**" in the
// translation, while backticks may still be removed.
std::string removeMarkdownNotInSource(std::string text, std::string_view source) {
  for (std::string_view marker : {"**", "__", "`"}) {
    if (source.find(marker) == std::string_view::npos) removeAll(text, marker);
  }
  const auto& headings = headingPatterns();
  if (!headings.hasHeading(source)) text = headings.removeHeadings(text);
  return text;
}

std::string countText(std::size_t n) { return std::to_string(n); }

// Turns a missing backend into an AIError. finishLocale() catches it like any failed call, whereas
// a direct caller of Translator::shorten() receives it.
std::string complete(const TranslationBackend* backend, const ModelCall& call, std::stop_token stop) {
  if (backend == nullptr) {
    throw AIError::unavailable("no AI backend: install Claude Code and log in, or store a key with "
                               "`cvn ai set-key anthropic|openai`");
  }
  return backend->complete(call, std::move(stop));
}

}  // namespace

// Asks the model once and returns the reply whatever its length. The caller must check that it is
// not empty and fits the limit.
std::string Translator::shorten(const std::string& text, const std::string& field, const std::string& locale,
                                std::size_t limit, std::stop_token stop) const {
  ModelCall call;
  call.system = Prompts::shortening(field, locale, platform::scalarCount(text), limit);
  call.user = text;
  call.effort = ModelCall::Effort::careful;
  std::string reply = platform::trimWhitespace(complete(backend.get(), call, stop));
  // Keywords are normalized before the caller measures them, so blanks around commas do not count
  // against the limit.
  return field == "keywords" ? TranslatorSteps::normalizeKeywords(reply) : reply;
}

// Only the construction matters, so the reference is dropped. Without this call the first field to
// be finished would compile the patterns.
void Translator::prepare() { (void)headingPatterns(); }

namespace TranslatorSteps {

// Runs each field through Markdown removal, keyword form, dash rewrite and length check, in that
// order; the length comes last because the earlier steps change it. Failed model calls do not end
// the loop. A field that cannot be brought within its limit is left out of the result's fields and
// appears only as a warning.
FinishedLocale finishLocale(const Translator& translator, const std::string& locale, const FieldMap& fields,
                            const FieldMap& source, std::stop_token stop) {
  FinishedLocale finished;
  for (const auto& [field, translated] : fields) {
    const auto sourceEntry = source.find(field);
    // A field without a source entry is compared with empty text, so all the Markdown handled here
    // is removed from it.
    const std::string_view sourceText = sourceEntry != source.end() ? std::string_view(sourceEntry->second) : "";
    const bool isKeywords = field == "keywords";

    std::string text = removeMarkdownNotInSource(translated, sourceText);
    if (isKeywords) text = normalizeKeywords(text);

    if (translator.forbidDashes && containsDash(text)) {
      std::string rewritten;
      try {
        ModelCall call;
        call.system = Prompts::dashRewrite(field, api::Locales::language(locale));
        call.user = text;
        call.effort = ModelCall::Effort::careful;
        rewritten = platform::trimWhitespace(complete(translator.backend.get(), call, stop));
      } catch (...) {
        platform::passOutOfMemory();
        rewritten.clear();  // a failed rewrite only costs the warning below
      }
      // A rewrite that still has a dash is discarded, and the text from before it goes on to the
      // length check.
      if (rewritten.empty() || containsDash(rewritten)) {
        finished.warnings.push_back(field + " still contains a dash after a rewrite");
      } else {
        // The model may put blanks after the commas again, so the keyword form is restored.
        text = isKeywords ? normalizeKeywords(rewritten) : std::move(rewritten);
      }
    }

    const std::optional<std::size_t> fieldLimit = api::ListingFields::limit(field);
    const std::size_t length = platform::scalarCount(text);
    // Both sides count Unicode scalars, not bytes. A field without a limit is taken as it is.
    if (!fieldLimit || length <= *fieldLimit) {
      finished.fields.insert_or_assign(field, std::move(text));
      continue;
    }

    const std::size_t limit = *fieldLimit;
    std::string shortened;
    bool fits = false;
    try {
      shortened = translator.shorten(text, field, locale, limit, stop);
      // An empty reply is no shortening: writing it would blank the field.
      fits = !shortened.empty() && platform::scalarCount(shortened) <= limit;
    } catch (...) {
      platform::passOutOfMemory();
      fits = false;  // fall back on the text as it was
    }
    if (fits) {
      // Built before the move below, because it still measures the shortened text.
      finished.warnings.push_back(field + " came back at " + countText(length) + "/" + countText(limit) +
                                  " characters; shortened by the model to " +
                                  countText(platform::scalarCount(shortened)));
      finished.fields.insert_or_assign(field, std::move(shortened));
    } else if (isKeywords) {
      // Works on the text from before the re-ask, not on the reply that failed the check.
      finished.fields.insert_or_assign(field, trimKeywords(text, 100));
      finished.warnings.push_back("keywords still over " + countText(limit) +
                                  " after a re-ask; dropped the trailing keywords (T5)");
    } else if (field == "promotionalText") {
      finished.fields.insert_or_assign(field, cutAtWordBoundary(text, 170));
      finished.warnings.push_back("promotionalText still over " + countText(limit) +
                                  " after a re-ask; cut at a word boundary (T6)");
    } else {
      // Nothing is inserted here, because text of this kind has no cut that would keep its sense.
      finished.warnings.push_back(field + " is " + countText(length) + "/" + countText(limit) +
                                  " characters even after a re-ask; not written");
    }
  }
  return finished;
}

// Brings a list to one form: ASCII commas, no blanks around them and no empty entries. " red car
// ,, blue," becomes "red car,blue"; blanks inside a keyword stay.
std::string normalizeKeywords(std::string_view text) {
  std::string unified(text);
  for (std::string_view comma : {"\uFF0C", "\u3001"}) {
    for (auto at = unified.find(comma); at != std::string::npos; at = unified.find(comma, at + 1)) {
      // The wide comma takes three bytes and its replacement one, so the search may resume at the
      // next byte.
      unified.replace(at, comma.size(), ",");
    }
  }
  std::string joined;
  std::string_view rest = unified;
  while (true) {
    const auto comma = rest.find(',');
    const std::string piece = platform::trimWhitespace(rest.substr(0, comma));
    if (!piece.empty()) {
      if (!joined.empty()) joined += ',';
      joined += piece;
    }
    // Tested after the piece is used, so the keyword behind the last comma is not lost.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return joined;
}

// Keeps whole keywords from the front and stops at the first that does not fit, without trying
// shorter ones behind it.
std::string trimKeywords(std::string_view text, std::size_t limit) {
  std::string joined;
  std::size_t total = 0;
  std::string_view rest = text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string piece = platform::trimSpacesAndTabs(rest.substr(0, comma));
    if (!piece.empty()) {
      const std::size_t length = platform::scalarCount(piece);
      // Each keyword is charged one extra for a comma, the first included. With limit 8,
      // "abc,def,g" reaches 4, then 8, and "g" would make 10, so "abc,def" remains.
      if (total + length + 1 > limit) break;
      if (!joined.empty()) joined += ',';
      joined += piece;
      total += length + 1;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return joined;
}

// Text within the limit is returned untouched, final punctuation included. Longer text is cut at
// the limit, then at the last blank, then stripped: "Fast, light, new" with limit 12 gives "Fast,
// light,", then "Fast," and finally "Fast". Without a blank, as in Chinese, the cut at the limit
// stands.
std::string cutAtWordBoundary(std::string_view text, std::size_t limit) {
  if (platform::scalarCount(text) <= limit) return std::string(text);
  // The first `limit` scalars, cut back so that no character loses its accents or joiners.
  const std::size_t end = platform::graphemeBoundaryAtOrBefore(text, bytesOfScalars(text, limit));
  std::string result(text.substr(0, end));

  // Before the last blank that stands as a character of its own.
  for (auto blank = result.rfind(' '); blank != std::string::npos;
       blank = blank == 0 ? std::string::npos : result.rfind(' ', blank - 1)) {
    if (platform::graphemeBoundaryAtOrBefore(result, blank) == blank) {
      result.resize(blank);
      break;
    }
  }
  // Comparing single bytes works because no byte of a multi-byte UTF-8 character equals an ASCII
  // one. The boundary test keeps a mark that belongs to the character before it.
  while (!result.empty() && std::string_view(" ,.;:").find(result.back()) != std::string_view::npos &&
         platform::graphemeBoundaryAtOrBefore(result, result.size() - 1) == result.size() - 1) {
    result.pop_back();
  }
  return result;
}

}  // namespace TranslatorSteps
}  // namespace cvn::ai
