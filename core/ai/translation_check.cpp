/*
 * Runs one small fixed translation and turns the resulting batch into display text. failureText
 * and resultLines read separate parts of the same batch, so a partly failed run gives both a
 * failure text and lines for the locales that worked.
 */
#include "core/ai/translation_check.h"

namespace cvn::ai::TranslationCheck {

const FieldMap& sampleFields() {
  // Built once on first use and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const FieldMap fields = {{"description", "Track every drink in one tap."}};
  return fields;
}

const std::vector<std::string>& sampleLocales() {
  static const std::vector<std::string> locales = {"it", "de-DE"};
  return locales;
}

Translator::Batch run(const Translator& translator, std::stop_token stop) {
  return translator.translate(sampleFields(), sampleLocales(), std::move(stop));
}

std::optional<std::string> failureText(const Translator::Batch& batch) {
  if (batch.failed.empty()) return std::nullopt;
  std::string text;
  for (const auto& [locale, reason] : batch.failed) {  // a std::map: ordered by code
    if (!text.empty()) text += "; ";
    text += locale + ": " + reason;
  }
  return text;
}

std::vector<std::string> resultLines(const std::string& backendLabel, const Translator::Batch& batch) {
  std::vector<std::string> lines = {"Working, with " + backendLabel + "."};
  for (const auto& [locale, fields] : batch.translations) {
    const auto description = fields.find("description");
    lines.push_back(locale + ": " + (description == fields.end() ? std::string() : description->second));
  }
  return lines;
}

}  // namespace cvn::ai::TranslationCheck
