/*
 * Translates listing fields into many locales by splitting the locales into chunks, with one model
 * call for each chunk. A failed call does not stop the others: translateChunk records a reason for
 * each affected locale, and translate asks once more for the missing ones in smaller chunks before
 * reporting them as failed. parseReply accepts a locale only when every requested field has text,
 * and accepted locales then go through finishLocale. Cancellation is checked after each concurrent
 * stage, so a stopped run throws instead of returning a partial batch.
 */
#include "core/ai/translator.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/ai/ai_error.h"
#include "core/ai/translator_internal.h"
#include "core/api/locales.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::ai {
namespace {

constexpr std::string_view kMissingReason = "missing or incomplete in the model's reply";
constexpr std::string_view kNotAnObject = "reply is not a JSON object";

// The reason a failed call gives for the locales of its chunk.
std::string reasonOf(std::exception_ptr error) {
  // Rethrowing is how the type behind an exception_ptr is recovered. The AIError handler comes
  // first so that its own description is used.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const AIError& aiError) {
    return aiError.description();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "unknown error";
  }
}

// `locales` without repeats (under canonical equivalence), first occurrences kept.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& locales) {
  std::vector<std::string> distinct;
  std::vector<std::string> seen;  // NFC forms
  distinct.reserve(locales.size());
  for (const auto& code : locales) {
    // Repeats are found by comparing normalised forms, but the caller's spelling of the first
    // occurrence is what goes into the result and later into the prompts.
    auto normal = platform::nfc(code);
    if (std::find(seen.begin(), seen.end(), normal) != seen.end()) continue;
    seen.push_back(std::move(normal));
    distinct.push_back(code);
  }
  return distinct;
}

}  // namespace

// Sizes below 1 are raised to 1, so 0 or a negative number means one locale per call or one call
// at a time. A null backend is accepted here and shows up later as a failure of each locale.
Translator::Translator(std::shared_ptr<const TranslationBackend> backend_, int chunkSize_, int concurrency_,
                       bool forbidDashes_)
    : backend(std::move(backend_)),
      chunkSize(std::max(chunkSize_, 1)),
      concurrency(std::max(concurrency_, 1)),
      forbidDashes(forbidDashes_) {}

bool TranslatorSteps::hasContent(std::string_view text) { return !platform::trimWhitespace(text).empty(); }

Translator::Batch Translator::translate(const FieldMap& source, const std::vector<std::string>& requested,
                                        std::stop_token stop) const {
  FieldMap filtered;
  // Blank source texts are dropped because parseReply rejects a locale with an empty field: asking
  // for a translation of nothing would make the whole locale fail.
  for (const auto& [key, text] : source) {
    if (TranslatorSteps::hasContent(text)) filtered.emplace(key, text);
  }
  std::vector<std::string> fields;
  // Puts the fields in fieldOrder, which makes the prompt and the schema of each call list them
  // alike.
  for (auto key : Prompts::fieldOrder) {
    if (filtered.contains(std::string(key))) fields.emplace_back(key);
  }
  const auto locales = withoutRepeats(requested);
  if (filtered.empty() || locales.empty()) return {};

  auto first = translateChunks(filtered, fields, locales, chunkSize, stop);
  // translateChunk turns a backend's exceptions into failure reasons, so without this check a
  // stopped run could look like ordinary failures and start the retry.
  platform::throwIfCancelled(stop);

  std::vector<std::string> missing;
  // Decided by what was translated, not by the first round's failure reasons, which are discarded
  // because the retry produces newer ones.
  for (const auto& code : locales) {
    if (!first.translations.contains(code)) missing.push_back(code);
  }
  std::map<std::string, std::string> failed;
  if (!missing.empty()) {
    // Halves the chunk, rounding up. With chunkSize 8, 5 missing locales are retried in chunks of
    // 3 and 2, and 20 missing ones in chunks of 4; a single one is retried alone.
    const int smaller = std::min(static_cast<int>(missing.size()), chunkSize);
    const int retrySize = std::max((smaller + 1) / 2, 1);
    auto second = translateChunks(filtered, fields, missing, retrySize, stop);
    platform::throwIfCancelled(stop);
    for (auto& [code, translated] : second.translations) first.translations.insert_or_assign(code, std::move(translated));
    failed = std::move(second.failures);
  }

  std::vector<std::pair<std::string, FieldMap>> translated;
  for (const auto& code : locales) {
    if (auto found = first.translations.find(code); found != first.translations.end()) {
      // Moves the texts out of `first`, whose translations must not be read after this loop.
      translated.emplace_back(code, std::move(found->second));
    }
  }
  auto finished = platform::concurrentMap(
      translated, concurrency,
      [this, &filtered](const std::pair<std::string, FieldMap>& locale, std::stop_token childStop) {
        return TranslatorSteps::finishLocale(*this, locale.first, locale.second, filtered, childStop);
      },
      stop);
  platform::throwIfCancelled(stop);

  Batch batch;
  // Relies on finished[i] being the result for translated[i]. Warnings therefore follow the
  // requested order of the locales.
  for (std::size_t i = 0; i < translated.size(); ++i) {
    const auto& code = translated[i].first;
    for (const auto& warning : finished[i].warnings) batch.warnings.push_back(code + ": " + warning);
    batch.translations.insert_or_assign(code, std::move(finished[i].fields));
  }
  batch.failed = std::move(failed);
  return batch;
}

Translator::ChunkResult Translator::translateChunks(const FieldMap& source, const std::vector<std::string>& fields,
                                                    const std::vector<std::string>& locales, int size,
                                                    std::stop_token stop) const {
  // A step of 0 would never advance the loop below, so the minimum is enforced here too.
  const auto step = static_cast<std::size_t>(std::max(size, 1));
  std::vector<std::vector<std::string>> chunks;
  for (std::size_t start = 0; start < locales.size(); start += step) {
    // The last chunk may be shorter: 5 locales with a step of 2 give chunks of 2, 2 and 1.
    const auto end = std::min(start + step, locales.size());
    chunks.emplace_back(locales.begin() + static_cast<std::ptrdiff_t>(start),
                        locales.begin() + static_cast<std::ptrdiff_t>(end));
  }
  auto results = platform::concurrentMap(
      chunks, concurrency,
      [this, &source, &fields](const std::vector<std::string>& chunk, std::stop_token childStop) {
        return translateChunk(source, fields, chunk, childStop);
      },
      stop);

  ChunkResult merged;
  for (auto& result : results) {
    // The locales were made distinct before chunking, so no chunk overwrites another's entry.
    for (auto& [code, translated] : result.translations) merged.translations.insert_or_assign(code, std::move(translated));
    for (auto& [code, reason] : result.failures) merged.failures.insert_or_assign(code, std::move(reason));
  }
  return merged;
}

Translator::ChunkResult Translator::translateChunk(const FieldMap& source, const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& chunk,
                                                   std::stop_token stop) const {
  ChunkResult result;
  auto failAll = [&](const std::string& reason) {
    for (const auto& code : chunk) result.failures.insert_or_assign(code, reason);
  };

  ModelCall call;
  call.system = Prompts::batchSystem(chunk, fields);
  if (forbidDashes) call.system += Prompts::noDashRule;
  call.user = Prompts::batchUser(source);
  call.schema = Prompts::batchSchema(chunk, fields);
  call.effort = ModelCall::Effort::light;

  std::string reply;
  try {
    // Thrown inside the try block on purpose: a missing backend becomes the failure reason of each
    // locale in the chunk, like an error from the call itself.
    if (!backend) {
      throw AIError::unavailable("no AI backend: install Claude Code and log in, or store a key with "
                                 "`cvn ai set-key anthropic|openai`");
    }
    reply = backend->complete(call, stop);
  } catch (...) {
    // Comes first so that running out of memory leaves as an exception and is not recorded as a
    // translation failure.
    platform::passOutOfMemory();
    failAll(reasonOf(std::current_exception()));
    return result;
  }

  try {
    result.translations = TranslatorSteps::parseReply(reply, chunk, fields);
  } catch (...) {
    platform::passOutOfMemory();
    failAll(reasonOf(std::current_exception()));
    return result;
  }
  // A usable reply may still lack some locales. Those present are kept, and just the others get a
  // failure, so the retry asks for no more than it needs.
  for (const auto& code : chunk) {
    if (!result.translations.contains(code)) result.failures.insert_or_assign(code, std::string(kMissingReason));
  }
  return result;
}

std::map<std::string, FieldMap> TranslatorSteps::parseReply(std::string_view reply,
                                                            const std::vector<std::string>& locales,
                                                            const std::vector<std::string>& fields) {
  const std::string text = TranslatorSteps::stripCodeFence(reply);
  api::JSONValue value;
  try {
    value = api::JSONValue::parse(text);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    throw AIError::malformed(std::string(kNotAnObject));
  }
  const auto* object = value.ifObject();
  if (object == nullptr) throw AIError::malformed(std::string(kNotAnObject));

  std::map<std::string, FieldMap> parsed;
  for (const auto& code : locales) {
    // The exact key is tried first; the slower comparison of canonical codes is for replies that
    // spell the code differently.
    const api::JSONValue* localeValue = value.find(code);
    if (localeValue == nullptr) {
      // Members are in key order, so of several members with the requested canonical code the
      // first by key wins.
      const std::string wanted = api::Locales::canonical(code);
      for (const auto& [key, member] : *object) {
        if (platform::canonicallyEqual(api::Locales::canonical(key), wanted)) {
          localeValue = &member;
          break;
        }
      }
    }
    // Leaving the locale out is how a gap is reported: translateChunk turns each absent code into
    // a failure.
    if (localeValue == nullptr || !localeValue->isObject()) continue;

    FieldMap translated;
    bool complete = true;
    // All or nothing for a locale: a good description with blank or non-string keywords drops
    // both, so a half-translated locale never reaches the batch.
    for (const auto& field : fields) {
      const auto* member = localeValue->find(field);
      const std::string* fieldText = member != nullptr ? member->ifString() : nullptr;
      std::string trimmed = fieldText != nullptr ? platform::trimWhitespace(*fieldText) : std::string();
      if (trimmed.empty()) {
        complete = false;
        break;
      }
      translated.emplace(field, std::move(trimmed));
    }
    if (complete) parsed.insert_or_assign(code, std::move(translated));
  }
  return parsed;
}

std::string TranslatorSteps::stripCodeFence(std::string_view reply) {
  std::string text = platform::trimWhitespace(reply);
  if (!text.starts_with("```")) return text;
  const auto lineFeed = text.find('\n');
  // An opening fence with no line after it holds no content; the empty result then fails to parse
  // and is reported as malformed.
  if (lineFeed == std::string::npos) return {};
  // Skips the whole first line, so a language tag goes with the fence: "```json\n{}\n```" ends up
  // as "{}". The closing fence is optional.
  std::string_view rest = std::string_view(text).substr(lineFeed + 1);
  if (rest.ends_with("```")) rest.remove_suffix(3);
  return platform::trimWhitespace(rest);
}

}  // namespace cvn::ai
