#pragma once
// Attribute records of an app's identity and listing: apps, App Store versions, version
// localizations, app infos and app-info localizations; with the newest-first version sort, a
// version's effective state and the choice of the app info open for changes. Plain values;
// decoding throws DecodingError, the operations never throw.

#include <optional>
#include <string>
#include <vector>

#include "core/api/documents.h"
#include "core/api/version_state.h"

namespace cvn::api {

struct AppAttributes {
  std::optional<std::string> name{};
  std::optional<std::string> bundleId{};
  std::optional<std::string> sku{};
  std::optional<std::string> primaryLocale{};

  static constexpr auto fields =
      cvn::api::fields(field("name", &AppAttributes::name), field("bundleId", &AppAttributes::bundleId),
                       field("sku", &AppAttributes::sku), field("primaryLocale", &AppAttributes::primaryLocale));
};

struct AppStoreVersionAttributes {
  std::optional<std::string> platform{};  // the API value as text, not converted
  std::optional<std::string> versionString{};
  std::optional<VersionState> appStoreState{};
  std::optional<std::string> appVersionState{};
  std::optional<std::string> copyright{};
  std::optional<std::string> releaseType{};
  std::optional<std::string> earliestReleaseDate{};
  std::optional<std::string> createdDate{};

  static constexpr auto fields = cvn::api::fields(
      field("platform", &AppStoreVersionAttributes::platform),
      field("versionString", &AppStoreVersionAttributes::versionString),
      field("appStoreState", &AppStoreVersionAttributes::appStoreState),
      field("appVersionState", &AppStoreVersionAttributes::appVersionState),
      field("copyright", &AppStoreVersionAttributes::copyright),
      field("releaseType", &AppStoreVersionAttributes::releaseType),
      field("earliestReleaseDate", &AppStoreVersionAttributes::earliestReleaseDate),
      field("createdDate", &AppStoreVersionAttributes::createdDate));

  // appVersionState when present, else the text of appStoreState, else nullopt.
  std::optional<std::string> effectiveState() const;

  // Newest createdDate first; versions without a readable date last; stable.
  static void sortByCreatedDate(std::vector<Resource<AppStoreVersionAttributes>>& versions);
  static std::vector<Resource<AppStoreVersionAttributes>> sortedByCreatedDate(
      std::vector<Resource<AppStoreVersionAttributes>> versions);
};

struct AppStoreVersionLocalizationAttributes {
  std::optional<std::string> locale{};
  std::optional<std::string> description{};
  std::optional<std::string> keywords{};
  std::optional<std::string> marketingUrl{};
  std::optional<std::string> promotionalText{};
  std::optional<std::string> supportUrl{};
  std::optional<std::string> whatsNew{};

  static constexpr auto fields = cvn::api::fields(
      field("locale", &AppStoreVersionLocalizationAttributes::locale),
      field("description", &AppStoreVersionLocalizationAttributes::description),
      field("keywords", &AppStoreVersionLocalizationAttributes::keywords),
      field("marketingUrl", &AppStoreVersionLocalizationAttributes::marketingUrl),
      field("promotionalText", &AppStoreVersionLocalizationAttributes::promotionalText),
      field("supportUrl", &AppStoreVersionLocalizationAttributes::supportUrl),
      field("whatsNew", &AppStoreVersionLocalizationAttributes::whatsNew));
};

struct AppInfoAttributes {
  std::optional<VersionState> appStoreState{};
  std::optional<std::string> state{};
  std::optional<std::string> appStoreAgeRating{};

  static constexpr auto fields = cvn::api::fields(field("appStoreState", &AppInfoAttributes::appStoreState),
                                                  field("state", &AppInfoAttributes::state),
                                                  field("appStoreAgeRating", &AppInfoAttributes::appStoreAgeRating));

  // The first app info whose state (`state`, else `appStoreState`) is editable or waiting for
  // review; else the first of the list; nullopt for an empty list.
  static std::optional<Resource<AppInfoAttributes>> workingInfo(const std::vector<Resource<AppInfoAttributes>>& infos);
};

struct AppInfoLocalizationAttributes {
  std::optional<std::string> locale{};
  std::optional<std::string> name{};
  std::optional<std::string> subtitle{};
  std::optional<std::string> privacyPolicyUrl{};
  std::optional<std::string> privacyChoicesUrl{};

  static constexpr auto fields = cvn::api::fields(
      field("locale", &AppInfoLocalizationAttributes::locale), field("name", &AppInfoLocalizationAttributes::name),
      field("subtitle", &AppInfoLocalizationAttributes::subtitle),
      field("privacyPolicyUrl", &AppInfoLocalizationAttributes::privacyPolicyUrl),
      field("privacyChoicesUrl", &AppInfoLocalizationAttributes::privacyChoicesUrl));
};

}  // namespace cvn::api
