#pragma once
// VersionState (an App Store version's state as App Store Connect spells it, any text allowed)
// and Platform (the four platforms App Store Connect keeps versions for). Plain values; the
// shared editable set is built once, thread-safely. Nothing throws except JSON decoding
// (DecodingError).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/api/json_fields.h"
#include "core/api/json_value.h"

namespace cvn::api {

class VersionState {
 public:
  VersionState() = default;
  explicit VersionState(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }

  static const VersionState prepareForSubmission;
  static const VersionState developerRejected;
  static const VersionState rejected;
  static const VersionState metadataRejected;
  static const VersionState invalidBinary;
  static const VersionState waitingForReview;
  static const VersionState inReview;
  static const VersionState pendingDeveloperRelease;
  static const VersionState pendingAppleRelease;
  static const VersionState processingForAppStore;
  static const VersionState processingForDistribution;
  static const VersionState readyForSale;
  static const VersionState readyForDistribution;

  // The five editable states.
  static const std::unordered_set<VersionState>& editableStates();

  bool isEditable() const;
  bool isEditableOrWaiting() const;
  bool isUnreleased() const;
  bool isLive() const;
  bool isEditableExceptInvalidBinary() const;

  // Any JSON string, kept verbatim; another kind fails.
  static VersionState fromJSON(const JSONNode& node, const DecodePath& path);
  JSONValue toJSON() const { return JSONValue(rawValue_); }

  friend bool operator==(const VersionState&, const VersionState&) = default;

 private:
  std::string rawValue_;
};

inline const VersionState VersionState::prepareForSubmission{"PREPARE_FOR_SUBMISSION"};
inline const VersionState VersionState::developerRejected{"DEVELOPER_REJECTED"};
inline const VersionState VersionState::rejected{"REJECTED"};
inline const VersionState VersionState::metadataRejected{"METADATA_REJECTED"};
inline const VersionState VersionState::invalidBinary{"INVALID_BINARY"};
inline const VersionState VersionState::waitingForReview{"WAITING_FOR_REVIEW"};
inline const VersionState VersionState::inReview{"IN_REVIEW"};
inline const VersionState VersionState::pendingDeveloperRelease{"PENDING_DEVELOPER_RELEASE"};
inline const VersionState VersionState::pendingAppleRelease{"PENDING_APPLE_RELEASE"};
inline const VersionState VersionState::processingForAppStore{"PROCESSING_FOR_APP_STORE"};
inline const VersionState VersionState::processingForDistribution{"PROCESSING_FOR_DISTRIBUTION"};
inline const VersionState VersionState::readyForSale{"READY_FOR_SALE"};
inline const VersionState VersionState::readyForDistribution{"READY_FOR_DISTRIBUTION"};

// In this order: allPlatforms lists them so, and the first is the application's initial one.
enum class Platform { iOS, macOS, tvOS, visionOS };

inline constexpr std::array<Platform, 4> allPlatforms{Platform::iOS, Platform::macOS, Platform::tvOS,
                                                      Platform::visionOS};

// "IOS", "MAC_OS", "TV_OS", "VISION_OS".
std::string_view platformRawValue(Platform platform);
// Exact, case-sensitive match of the raw values.
std::optional<Platform> platformFromRawValue(std::string_view text);
// Lenient reading of typed text: upper-cased, then matched exactly (no trimming).
std::optional<Platform> parsePlatform(std::string_view text);

template <>
struct JSONDecoder<Platform> {
  static Platform decode(const JSONNode& node, const DecodePath& path);
};

}  // namespace cvn::api

template <>
struct std::hash<cvn::api::VersionState> {
  std::size_t operator()(const cvn::api::VersionState& s) const noexcept {
    return std::hash<std::string>{}(s.rawValue());
  }
};
