/*
 * Groups the locales by the exact fields they need, so that the translator is asked once per group
 * instead of once per locale. translate() builds the groups, puts them in a fixed order and merges
 * the batches; takeTranslation() then moves the merged failures and warnings into the plan.
 */
#include "core/localization/localization_plan.h"

#include <algorithm>
#include <utility>

namespace cvn::localization {

ai::Translator::Batch LocalizationPlan::translate(const std::map<std::string, std::set<std::string>>& needed,
                                                  const ai::FieldMap& source, const ai::Translator& translator,
                                                  std::stop_token stop) {
  // Sorted field keys to the locales that need exactly them.
  std::map<std::vector<std::string>, std::vector<std::string>> groups;
  for (const auto& [locale, fields] : needed) {
    std::vector<std::string> keys;
    for (const std::string& field : fields) {
      if (source.contains(field)) keys.push_back(field);  // a std::set: already ascending
    }
    // A locale whose needed fields are all absent from the source ends up in neither the
    // translations nor the failures.
    if (keys.empty()) continue;
    groups[std::move(keys)].push_back(locale);
  }

  struct Group {
    std::string order;
    std::vector<std::string> keys;
    std::vector<std::string> locales;
  };
  std::vector<Group> ordered;
  for (auto& [keys, locales] : groups) {
    std::string order;
    for (const std::string& key : keys) order += key;
    ordered.push_back(Group{std::move(order), keys, std::move(locales)});
  }
  // Different key lists can join to the same text: "a" with "bc" and "ab" with "c" both give
  // "abc". The stable sort then keeps the map's order, so the calls stay reproducible.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Group& a, const Group& b) { return a.order < b.order; });

  ai::Translator::Batch result;
  for (Group& group : ordered) {
    ai::FieldMap texts;
    for (const std::string& key : group.keys) texts.emplace(key, source.at(key));
    std::sort(group.locales.begin(), group.locales.end());
    ai::Translator::Batch batch = translator.translate(texts, group.locales, stop);
    for (auto& [locale, fields] : batch.translations) result.translations.insert_or_assign(locale, std::move(fields));
    for (auto& [locale, reason] : batch.failed) result.failed.insert_or_assign(locale, std::move(reason));
    result.warnings.insert(result.warnings.end(), std::make_move_iterator(batch.warnings.begin()),
                           std::make_move_iterator(batch.warnings.end()));
  }
  return result;
}

void LocalizationPlan::takeTranslation(ai::Translator::Batch& batch, const ai::Translator& translator) {
  failed = std::move(batch.failed);
  warnings = std::move(batch.warnings);
  // Also clears a backend set earlier when no locale was translated.
  backend = batch.translations.empty() ? std::nullopt : std::optional(translator.backend->label());
}

}  // namespace cvn::localization
