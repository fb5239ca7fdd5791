#pragma once
// Steps of Translator::translate that its tests reach: reading a model's reply and finishing one
// translated locale for the store (Markdown, keyword form, dashes, length limits). For the
// translator and its tests only; other layers use translator.h. Thread-safe like the Translator.

#include <cstddef>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/translator.h"

namespace cvn::ai::TranslatorSteps {

// True when `text` holds more than white space and line breaks.
bool hasContent(std::string_view text);

// The locales of a reply that hold every field as non-blank text, keyed by the requested code.
// Throws AIError::malformed("reply is not a JSON object").
std::map<std::string, FieldMap> parseReply(std::string_view reply, const std::vector<std::string>& locales,
                                           const std::vector<std::string>& fields);
// The reply without a surrounding fence of three backticks.
std::string stripCodeFence(std::string_view reply);

// The finished fields of one locale and its warnings (without the locale prefix).
struct FinishedLocale {
  FieldMap fields;
  std::vector<std::string> warnings;
};

// Makes each field of one locale that `translator` translated fit for the store (the limits of
// api::ListingFields); at most one dash rewrite and one shortening call per field. Never throws:
// failed calls become warnings and fallbacks.
FinishedLocale finishLocale(const Translator& translator, const std::string& locale, const FieldMap& fields,
                            const FieldMap& source, std::stop_token stop);

// Full-width and ideographic commas become ",", pieces trimmed, empty pieces dropped, joined
// with "," and no blank.
std::string normalizeKeywords(std::string_view text);
// The leading keywords that fit with one comma each into `limit`; stops at the first that
// does not fit.
std::string trimKeywords(std::string_view text, std::size_t limit);
// At most `limit` scalars, cut back to the last blank and stripped of trailing " ,.;:"; a cut
// never splits a character (user-perceived).
std::string cutAtWordBoundary(std::string_view text, std::size_t limit);

}  // namespace cvn::ai::TranslatorSteps
