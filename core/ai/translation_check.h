#pragma once
// The test translation of the Settings pane and `cvn ai test`: one fixed sample ("description",
// "Track every drink in one tap.") into "it" and "de-DE" through the translator that listings use,
// and the words both show for its result. Pure functions over the batch; thread-safe.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ai/translator.h"

namespace cvn::ai::TranslationCheck {

// The sample's fields and its locales, in this order.
const FieldMap& sampleFields();
const std::vector<std::string>& sampleLocales();

// Translates the sample with `translator`.
Translator::Batch run(const Translator& translator, std::stop_token stop);

// When some locale failed: "<code>: <reason>" for each, by code, joined with "; "; else nullopt.
std::optional<std::string> failureText(const Translator::Batch& batch);

// "Working, with <label>." then "<code>: <translated description>" per translated locale, by code
// (nothing after ": " when the locale has no description).
std::vector<std::string> resultLines(const std::string& backendLabel, const Translator::Batch& batch);

}  // namespace cvn::ai::TranslationCheck
