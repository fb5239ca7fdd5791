/*
 * Pins the state predicates with a truth table, then the JSON forms of states and platforms, and
 * finally the platform text mappings. The table builds each state from plain text, so it checks
 * the spelling of the constants as well as the logic. The JSON and platform tests contrast the
 * exact match used for decoding with the lenient one used for typed text.
 */
#include "core/api/version_state.h"

#include <gtest/gtest.h>

#include "core/api/decoding.h"

namespace cvn::api {
namespace {

TEST(VersionStateTest, Predicates) {
  struct Case {
    const char* state;
    bool editable, editableOrWaiting, unreleased, live, editableExceptInvalidBinary;
  };
  // The last three rows show that matching is case-sensitive and that unknown or empty text
  // satisfies no predicate.
  const Case cases[] = {
      {"PREPARE_FOR_SUBMISSION", true, true, true, false, true},
      {"DEVELOPER_REJECTED", true, true, true, false, true},
      {"REJECTED", true, true, true, false, true},
      {"METADATA_REJECTED", true, true, true, false, true},
      {"INVALID_BINARY", true, true, true, false, false},
      {"WAITING_FOR_REVIEW", false, true, true, false, false},
      {"IN_REVIEW", false, false, true, false, false},
      {"PENDING_DEVELOPER_RELEASE", false, false, true, false, false},
      {"PENDING_APPLE_RELEASE", false, false, true, false, false},
      {"PROCESSING_FOR_APP_STORE", false, false, true, false, false},
      {"PROCESSING_FOR_DISTRIBUTION", false, false, true, false, false},
      {"READY_FOR_SALE", false, false, false, true, false},
      {"READY_FOR_DISTRIBUTION", false, false, false, true, false},
      {"ready_for_sale", false, false, false, false, false},
      {"SOMETHING_NEW", false, false, false, false, false},
      {"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const VersionState s{c.state};
    EXPECT_EQ(s.isEditable(), c.editable) << c.state;
    EXPECT_EQ(s.isEditableOrWaiting(), c.editableOrWaiting) << c.state;
    EXPECT_EQ(s.isUnreleased(), c.unreleased) << c.state;
    EXPECT_EQ(s.isLive(), c.live) << c.state;
    EXPECT_EQ(s.isEditableExceptInvalidBinary(), c.editableExceptInvalidBinary) << c.state;
    EXPECT_EQ(s.rawValue(), c.state);
    EXPECT_EQ(s.description(), c.state);
  }
  // Five rows are marked editable, so the size check catches an extra member of the set that no
  // row names.
  EXPECT_EQ(VersionState::editableStates().size(), 5u);
  EXPECT_EQ(VersionState::readyForSale, VersionState("READY_FOR_SALE"));
}

// Puts a state and a platform into one decodable type, so the tests below go through the general
// decode call.
struct Versioned {
  std::optional<VersionState> state;
  std::optional<Platform> platform;
  static constexpr auto fields = cvn::api::fields(field("state", &Versioned::state), field("platform", &Versioned::platform));
};

TEST(VersionStateTest, JSONForms) {
  // The spaces around the state text must survive, because a state accepts any string unchanged.
  const auto v = decode<Versioned>(R"({"state": " odd text ", "platform": "MAC_OS"})");
  EXPECT_EQ(v.state->rawValue(), " odd text ");
  EXPECT_EQ(v.platform, Platform::macOS);
  EXPECT_THROW(decode<Versioned>(R"({"state": 3})"), DecodingError);
  // Lower-case "ios" fails here although parsePlatform accepts it: decoding does not upper-case.
  EXPECT_THROW(decode<Versioned>(R"({"platform": "ios"})"), DecodingError);
  EXPECT_THROW(decode<Versioned>(R"({"platform": "WATCH_OS"})"), DecodingError);
  EXPECT_EQ(VersionState("X").toJSON(), JSONValue("X"));
}

TEST(PlatformTest, RawValuesAndParsing) {
  EXPECT_EQ(allPlatforms.front(), Platform::iOS);
  EXPECT_EQ(allPlatforms.back(), Platform::visionOS);
  const char* raw[] = {"IOS", "MAC_OS", "TV_OS", "VISION_OS"};
  // Walks both mappings by index, so a raw value out of step with the enum order fails in each
  // direction.
  for (std::size_t i = 0; i < allPlatforms.size(); ++i) {
    EXPECT_EQ(platformRawValue(allPlatforms[i]), raw[i]);
    EXPECT_EQ(platformFromRawValue(raw[i]), allPlatforms[i]);
  }
  EXPECT_FALSE(platformFromRawValue("ios").has_value());
  EXPECT_EQ(parsePlatform("ios"), Platform::iOS);
  EXPECT_EQ(parsePlatform("Mac_Os"), Platform::macOS);
  // "macOS" upper-cases to "MACOS", which lacks the underscore of "MAC_OS"; " IOS" fails because
  // its leading space is kept.
  EXPECT_FALSE(parsePlatform("macOS").has_value());
  EXPECT_FALSE(parsePlatform(" IOS").has_value());
  EXPECT_FALSE(parsePlatform("").has_value());
}

}  // namespace
}  // namespace cvn::api
