/*
 * Classifies a version state by comparing its raw text, and maps platforms to and from theirs. The
 * state predicates widen step by step: the editable set is the base, waiting for review is added
 * to it, and the in-flight list is added to both. Text outside the known states is neither
 * unreleased nor live. The lenient parser and the JSON decoder share one exact platform match,
 * which the parser reaches after upper-casing.
 */
#include "core/api/version_state.h"

#include <algorithm>

#include "core/api/decoding.h"
#include "core/platform/text.h"

namespace cvn::api {

namespace {

// isUnreleased consults this list last; a state missing both here and from the earlier checks
// counts as not unreleased.
constexpr std::array<std::string_view, 5> kInFlight{"IN_REVIEW", "PENDING_DEVELOPER_RELEASE", "PENDING_APPLE_RELEASE",
                                                     "PROCESSING_FOR_APP_STORE", "PROCESSING_FOR_DISTRIBUTION"};

// Indexed by the enum's numeric value, so the order must follow Platform's declaration:
// Platform::tvOS is 2 and yields "TV_OS".
constexpr std::array<std::string_view, 4> kPlatformRawValues{"IOS", "MAC_OS", "TV_OS", "VISION_OS"};

}  // namespace

const std::unordered_set<VersionState>& VersionState::editableStates() {
  static const std::unordered_set<VersionState> states{prepareForSubmission, developerRejected, rejected,
                                                       metadataRejected, invalidBinary};
  return states;
}

bool VersionState::isEditable() const { return editableStates().contains(*this); }

bool VersionState::isEditableOrWaiting() const {
  return isEditable() || rawValue_ == waitingForReview.rawValue_;
}

// "IN_REVIEW" is unreleased although it is neither editable nor waiting.
bool VersionState::isUnreleased() const {
  if (isEditable() || rawValue_ == waitingForReview.rawValue_) return true;
  return std::find(kInFlight.begin(), kInFlight.end(), rawValue_) != kInFlight.end();
}

bool VersionState::isLive() const {
  return rawValue_ == readyForSale.rawValue_ || rawValue_ == readyForDistribution.rawValue_;
}

bool VersionState::isEditableExceptInvalidBinary() const {
  return isEditable() && rawValue_ != invalidBinary.rawValue_;
}

VersionState VersionState::fromJSON(const JSONNode& node, const DecodePath& path) {
  if (!node.isString()) failKind(path, "a string", node);
  return VersionState(std::string(node.string()));
}

std::string_view platformRawValue(Platform platform) { return kPlatformRawValues[static_cast<std::size_t>(platform)]; }

std::optional<Platform> platformFromRawValue(std::string_view text) {
  for (Platform p : allPlatforms) {
    if (platformRawValue(p) == text) return p;
  }
  return std::nullopt;
}

std::optional<Platform> parsePlatform(std::string_view text) {
  return platformFromRawValue(cvn::platform::uppercased(text));
}

Platform JSONDecoder<Platform>::decode(const JSONNode& node, const DecodePath& path) {
  if (!node.isString()) failKind(path, "a platform string", node);
  if (auto p = platformFromRawValue(node.string())) return *p;
  failDecoding(path, "not a known platform: \"" + std::string(node.string()) + "\"");
}

}  // namespace cvn::api
