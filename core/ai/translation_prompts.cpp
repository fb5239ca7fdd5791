/*
 * Assembles the prompts, the user message and the reply schema for the model calls by plain string
 * and JSON building. batchSystem sorts the fields into fieldOrder and drops unknown keys, while
 * batchSchema takes its lists exactly as passed. A caller that uses both for one call should
 * therefore pass a list already in fieldOrder, or the prompt and the schema will list the fields
 * differently.
 */
#include "core/ai/translation_prompts.h"

#include <algorithm>

#include "core/api/locales.h"

namespace cvn::ai::Prompts {
namespace {

// Text after the field key in each field line of the batch system prompt.
std::string_view fieldLineText(std::string_view field) {
  if (field == "description") return "translated app description";
  if (field == "whatsNew") return "translated release notes";
  if (field == "keywords") {
    return "translated App Store keywords as comma-separated list, max 100 characters total. "
           "Prioritize high-impact search terms.";
  }
  // The fallback stands for promotionalText, the one key of fieldOrder not tested above. A key
  // added to fieldOrder needs its own branch, or it would be described as promotional text.
  return "translated promotional text, max 170 characters total. Keep it punchy; trim rather than overflow.";
}

// Walks fieldOrder instead of the argument, which sorts the keys, removes repeats and drops
// unknown ones in one pass. The views point into the fieldOrder constants, so they do not depend
// on the lifetime of `fields`.
std::vector<std::string_view> orderedFields(const std::vector<std::string>& fields) {
  std::vector<std::string_view> ordered;
  for (auto key : fieldOrder) {
    if (std::find(fields.begin(), fields.end(), key) != fields.end()) ordered.push_back(key);
  }
  return ordered;
}

// Adds the quotes only and escapes nothing inside, so it suits plain keys and locale codes.
std::string quoted(std::string_view text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

}  // namespace

std::string batchSystem(const std::vector<std::string>& locales, const std::vector<std::string>& fields) {
  const auto keys = orderedFields(fields);
  std::string prompt =
      "You are a professional translator specializing in Corvane. Translate the provided English text into "
      "ALL of the following locales simultaneously. Return a JSON object where each key is the locale code "
      "and the value is an object with ";
  // Without a known field the sentence still needs an object, so it names "description"; the list
  // of field rules further down stays empty.
  if (keys.empty()) {
    prompt += quoted("description");
  } else {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The last key is joined with " and ", earlier ones with a comma: three keys give `"a", "b"
      // and "c"`, two keys give `"a" and "b"`.
      if (i > 0) prompt += (i + 1 == keys.size()) ? " and " : ", ";
      prompt += quoted(keys[i]);
    }
  }
  prompt += ".\n\nLocales:\n";
  for (const auto& code : locales) {
    prompt += "- " + quoted(code) + ": " + api::Locales::language(code) + "\n";
  }
  prompt +=
      "\nRules:\n- Maintain the same tone, formatting, and special characters (like bullet points)\n"
      "- Return ONLY valid JSON, no explanations\n- Each locale object must have:\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The line break goes before each line except the first, so the block ends without one and the
    // "\n\n" after the loop leaves exactly one empty line.
    if (i > 0) prompt += '\n';
    prompt += "  - " + quoted(keys[i]) + ": ";
    prompt += fieldLineText(keys[i]);
  }
  prompt += "\n\n";
  prompt += formatting;
  return prompt;
}

std::string batchUser(const FieldMap& source) {
  // This order is separate from fieldOrder: the release notes come first here, the description
  // second.
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"whatsNew", "WhatsNew:\n"},
      {"description", "Description:\n"},
      {"keywords", "Keywords:\n"},
      {"promotionalText", "PromotionalText:\n"},
  };
  std::string message;
  for (const auto& [key, label] : kLabels) {
    const auto found = source.find(std::string(key));
    if (found == source.end()) continue;
    // Labels are never empty, so an empty message means that no section has been written yet.
    // Source texts go in untouched, including their own leading or trailing line breaks.
    if (!message.empty()) message += "\n\n";
    message += label;
    message += found->second;
  }
  return message;
}

std::string dashRewrite(std::string_view field, std::string_view languageName) {
  std::string prompt = "You edit App Store text. The user message is the ";
  prompt += languageName;
  prompt += ' ';
  prompt += field;
  prompt +=
      " of an app. Rewrite it without any em dash (\u2014) or en dash (\u2013): where a dash joins two "
      "clauses, use a colon, a full stop or a conjunction, as ";
  prompt += languageName;
  prompt += " grammar allows. Change nothing else, keep the line breaks, and keep it in ";
  prompt += languageName;
  prompt += ". Return only the rewritten text without any explanations.\n\n";
  prompt += formatting;
  return prompt;
}

std::string shortening(std::string_view field, std::string_view locale, std::size_t length, std::size_t limit) {
  // Takes a locale code and looks the language up, whereas dashRewrite expects the finished
  // language name.
  const std::string languageName = api::Locales::language(locale);
  std::string prompt = "You edit App Store text. The user message is the ";
  prompt += languageName;
  prompt += ' ';
  prompt += field;
  prompt += " of an app, ";
  prompt += std::to_string(length);
  prompt += " characters long. Shorten it to at most ";
  prompt += std::to_string(limit);
  prompt += " characters, counting every character including spaces and line breaks, and keep it in ";
  prompt += languageName;
  prompt += ". ";
  if (field == "keywords") {
    prompt +=
        "They are App Store keywords: a comma-separated list with no spaces after the commas. Drop the "
        "least important keywords rather than abbreviating.";
  } else {
    prompt += "Keep the meaning, the tone and the line breaks; cut words, not sentences in half.";
  }
  prompt += " Return only the shortened text without any explanations.\n\n";
  prompt += formatting;
  return prompt;
}

}  // namespace cvn::ai::Prompts

namespace cvn::ai::Prompts {

api::JSONValue batchSchema(const std::vector<std::string>& locales, const std::vector<std::string>& fields) {
  api::JSONValue::Object fieldProperties;
  api::JSONValue::Array requiredFields;
  for (const auto& field : fields) {
    // A repeated field would collapse to one entry in the properties but appear twice in the
    // required list, which is why the lists must be free of repeats.
    fieldProperties[field] = api::JSONValue::object({{"type", "string"}});
    requiredFields.emplace_back(field);
  }
  const auto localeSchema = api::JSONValue::object({
      {"type", "object"},
      {"properties", std::move(fieldProperties)},
      {"required", std::move(requiredFields)},
      {"additionalProperties", false},
  });

  api::JSONValue::Object localeProperties;
  api::JSONValue::Array requiredLocales;
  for (const auto& code : locales) {
    // Every locale gets its own copy of the same schema, so localeSchema must not be moved from
    // inside this loop.
    localeProperties[code] = localeSchema;
    requiredLocales.emplace_back(code);
  }
  return api::JSONValue::object({
      {"type", "object"},
      {"properties", std::move(localeProperties)},
      {"required", std::move(requiredLocales)},
      {"additionalProperties", false},
  });
}

}  // namespace cvn::ai::Prompts
