#pragma once
// The texts sent to a model for translating store-listing fields, rewriting dashes away and
// shortening over-long texts, and the JSON Schema a batch reply must follow: the protocol with
// the models, so every text here is exact. Pure functions and constants; thread-safe; no throws.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"

namespace cvn::ai {

// Field key to text (an English source, or one locale's translation).
using FieldMap = std::map<std::string, std::string>;

namespace Prompts {

// The fields a batch translates, in the order every batch prompt and schema lists them.
inline constexpr std::array<std::string_view, 4> fieldOrder = {"description", "whatsNew", "keywords",
                                                               "promotionalText"};

// Closes every system prompt: store fields are plain text.
inline constexpr std::string_view formatting =
    "Formatting: App Store fields are plain text, so Markdown would be published as literal symbols. "
    "Never add Markdown: no **bold**, no *italics*, no # headings, no tables, no backticks or code fences. "
    "Keep the source text's own line breaks, bullet characters and emoji exactly as they are.";

// Appended to the batch system prompt when dashes are banned.
inline constexpr std::string_view noDashRule =
    "\n\nNever use an em dash (\u2014) or an en dash (\u2013). Where one would join two clauses, use a "
    "colon, a full stop or a conjunction, as the language's grammar allows.";

// System prompt of one batch call for `locales` (named as passed, in order) and `fields`.
std::string batchSystem(const std::vector<std::string>& locales, const std::vector<std::string>& fields);

// User message of a batch call: the source texts under their labels; keys other than the four
// batch fields are ignored.
std::string batchUser(const FieldMap& source);

// JSON Schema of a batch reply: one object per locale, each with one string per field, nothing
// else allowed. `locales` and `fields` must each be free of repeats.
api::JSONValue batchSchema(const std::vector<std::string>& locales, const std::vector<std::string>& fields);

// System prompt of a dash rewrite of `field`, written in `languageName`.
std::string dashRewrite(std::string_view field, std::string_view languageName);

// System prompt of shortening a `length`-scalar text of `field` in `locale` to at most `limit`.
std::string shortening(std::string_view field, std::string_view locale, std::size_t length, std::size_t limit);

}  // namespace Prompts
}  // namespace cvn::ai
