/*
 * Reads an app's versions and picks one of them by its state. The two pickers return the first
 * match, which is the newest one just when the list still has the order readNewestFirst gave it.
 * The pointer they return points into the caller's vector, so that vector must outlive it and must
 * not be changed meanwhile.
 */
#include "core/localization/listing_versions.h"

#include "core/client/endpoint.h"
#include "core/platform/text.h"

namespace cvn::localization::ListingVersions {

std::vector<Version> readNewestFirst(client::ASCClient& client, std::string_view appID, api::Platform platform,
                                     std::stop_token stop) {
  auto document = client.list<api::AppStoreVersionAttributes>(
      client::Endpoint::appStoreVersions(appID, platform, pageSize), std::move(stop));
  std::vector<Version> versions = std::move(document.data);
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  return versions;
}

std::optional<std::string> state(const Version& version) {
  if (!version.attributes) return std::nullopt;
  return version.attributes->effectiveState();
}

const Version* firstEditableOrWaiting(const std::vector<Version>& versions) {
  for (const Version& version : versions) {
    std::optional<std::string> raw = state(version);
    // A version without a state is passed over and the search goes on.
    if (raw && api::VersionState(*raw).isEditableOrWaiting()) return &version;
  }
  return nullptr;
}

const Version* firstLive(const std::vector<Version>& versions) {
  for (const Version& version : versions) {
    std::optional<std::string> raw = state(version);
    if (raw && api::VersionState(*raw).isLive()) return &version;
  }
  return nullptr;
}

std::optional<std::string> versionString(const Version& version) {
  if (!version.attributes) return std::nullopt;
  return version.attributes->versionString;
}

// A precomposed accented letter equals the same letter followed by a combining accent, though
// their bytes differ.
bool sameText(std::string_view a, std::string_view b) { return platform::canonicallyEqual(a, b); }

}  // namespace cvn::localization::ListingVersions
