#pragma once
// LocalizationPlan: what the adding, sync and retranslation planners return: the change set to
// review (absent when nothing is to be written) and what the user is told about the run (kept,
// skipped and failed locales, warnings, notes, the planning mode and the AI backend that
// translated). A plain value, never saved or printed as JSON. LocalizationPlan::translate asks the
// translator for the fields each locale needs, one call per group of locales that need the same
// fields; it throws only platform::CancellationError.

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ai/translation_prompts.h"
#include "core/ai/translator.h"
#include "core/changes/change_set.h"

namespace cvn::localization {

struct LocalizationPlan {
  std::optional<changes::ChangeSet> changeSet{};
  std::optional<std::string> mode{};  // "FIRST RELEASE", "COPY", "TRANSLATE", "FORCE"; absent when adding
  std::string version{};              // the version string planned for, "?" without one
  std::optional<std::string> nothingToDo{};
  std::vector<std::string> kept{};
  std::map<std::string, std::string> skipped{};  // locale to the rule that left it out
  std::map<std::string, std::string> failed{};   // locale to the translator's reason
  std::set<std::string> failedKeepingText{};     // the locales of `failed` that keep the texts they had
  std::vector<std::string> warnings{};
  std::vector<std::string> notes{};
  std::vector<std::string> missing{};
  std::optional<std::string> backend{};  // the label of the backend that translated, if any text came from it

  LocalizationPlan() = default;
  LocalizationPlan(std::string version, std::optional<std::string> backend)
      : version(std::move(version)), backend(std::move(backend)) {}

  // Translates, for every locale of `needed`, the fields it needs that `source` has: locales that
  // need the same fields form one group (a locale left with no field is dropped), groups run one
  // after the other in the order of their joined field keys, each with its locales sorted, and their
  // batches are merged. No group: an empty batch and no call.
  static ai::Translator::Batch translate(const std::map<std::string, std::set<std::string>>& needed,
                                         const ai::FieldMap& source, const ai::Translator& translator,
                                         std::stop_token stop);

  // Takes the outcome of `batch` into the plan: its failures and warnings, and the label of
  // `translator`'s backend as the one that translated when at least one locale got text from it.
  // The translations stay in `batch`.
  void takeTranslation(ai::Translator::Batch& batch, const ai::Translator& translator);

  friend bool operator==(const LocalizationPlan&, const LocalizationPlan&) = default;
};

}  // namespace cvn::localization
