#pragma once
// ListingWrites: what the adding, sync and retranslation planners write for each locale, collected
// over one planning run: update items for the fields that differ from a localization, requests that
// create new version and app-info localizations, and the description step (the subscription legal
// footer, and leaving out a description over the store's limit) with its warnings and notes. Only
// computes items; nothing here talks to App Store Connect. A value owned by one planner; the static
// operations are thread-safe. Throws only platform::CancellationError (from the footer source).

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/translation_prompts.h"
#include "core/api/app_records.h"
#include "core/api/documents.h"
#include "core/changes/change_set.h"
#include "core/localization/legal_footer_source.h"

namespace cvn::localization {

struct ListingWrites {
  using FieldMap = ai::FieldMap;
  using Localization = api::Resource<api::AppStoreVersionLocalizationAttributes>;

  // The fields that update items and the field text cover, in this order ("marketingUrl" is not
  // among them).
  static constexpr std::array<std::string_view, 5> updatableFields{"keywords", "promotionalText", "whatsNew",
                                                                   "description", "supportUrl"};

  // A description made ready to write.
  struct PreparedDescription {
    std::optional<std::string> description{};  // absent: left out of the write
    std::optional<std::string> note{};
    bool isWarning = false;

    friend bool operator==(const PreparedDescription&, const PreparedDescription&) = default;
  };

  std::vector<changes::ChangeItem> items{};
  std::vector<std::string> warnings{};
  std::vector<std::string> notes{};

  // The stored attribute of `key` ("description", "keywords", "whatsNew", "promotionalText",
  // "supportUrl", "marketingUrl"); nullopt for another key.
  static std::optional<std::string> value(std::string_view key, const api::AppStoreVersionLocalizationAttributes& attributes);
  // The same without white space and line breaks at both ends; nullopt when nothing is left.
  static std::optional<std::string> trimmedValue(std::string_view key,
                                                 const api::AppStoreVersionLocalizationAttributes& attributes);

  // With `footerNeeded`, the description with the legal footer of `locale` (LegalFooter::apply);
  // then, over the store's limit of 4000 scalars, no description and a warning.
  static PreparedDescription prepareDescription(const std::string& description, const std::string& locale,
                                                bool footerNeeded, const std::optional<std::string>& privacyURL,
                                                LegalFooterSource& legalFooter, std::stop_token stop);

  // Prepares the description of `fields` (else `current`) and settles it into `fields`: set when it
  // changed or was asked for, removed when left out; its note goes to warnings or notes, prefixed with
  // the locale and ": ". Nothing happens without a non-empty description.
  void settleDescription(FieldMap& fields, const std::optional<std::string>& current, const std::string& locale,
                         bool footerNeeded, const std::optional<std::string>& privacyURL,
                         LegalFooterSource& legalFooter, std::stop_token stop);

  // One "update" item per updatable field of `fields` whose text differs from the localization's
  // (absent counts as empty; no trimming), in the order of updatableFields.
  void updateItems(const Localization& localization, const FieldMap& fields);

  // A request that creates the version localization of `locale` with every field of `fields`,
  // verified by reading the version's localizations of that locale.
  void createVersionLocalization(const std::string& locale, const std::string& versionID, const FieldMap& fields);

  // A request that creates the app-info localization of `locale` with the app name.
  void createAppInfoLocalization(const std::string& locale, const std::string& appInfoID, const std::string& appName);

  // "key: value" for each updatable field of `fields`, in the order of updatableFields, one per line.
  static std::string fieldLines(const FieldMap& fields);
};

}  // namespace cvn::localization
