#include "core/localization/listing_versions.h"

#include <array>
#include <cstdint>
#include <random>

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

std::string newChangeSetID() {
  // random_device is the operating system's generator here; a plan id only has to be unique.
  std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

bool sameText(std::string_view a, std::string_view b) { return platform::canonicallyEqual(a, b); }

}  // namespace cvn::localization::ListingVersions
