#pragma once
// Carry: plans copying What's New or promotional text, locale by locale, from the live version
// into the empty fields of the version being prepared (or waiting for review). Fields that hold
// text are never touched. Only reads App Store Connect; stateless and thread-safe. Read errors
// (ASCError) and CancellationError pass unchanged; a missing version is answered in the plan.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/version_state.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::localization::Carry {

enum class Field { whatsNew, promotionalText };

// "whatsNew" / "promotionalText": also the attribute's API name.
std::string_view rawValue(Field field);
// Exactly one of the two raw values (case-sensitive), else nullopt.
std::optional<Field> fieldFromRawValue(std::string_view text);
// The change-set command: "carry-notes" / "carry-promo".
std::string_view command(Field field);

// The `nothingToDo` of a plan without a version to carry into: "no editable IOS version".
std::string noEditableVersion(api::Platform platform);

struct Plan {
  std::optional<changes::ChangeSet> changeSet{};  // absent only together with nothingToDo
  std::vector<std::string> kept{};                // locales whose field already has text; sorted
  std::vector<std::string> noSource{};            // empty locales with nothing to copy; sorted
  std::optional<std::string> nothingToDo{};       // why no plan could be made
};

// One update per empty target locale that has a text to copy, in the order the target's
// localizations were read. Promotional text falls back to the shipped en-US text; What's New has
// no fallback. The change set is returned even when it holds no items.
Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, Field field, std::chrono::system_clock::time_point now, std::stop_token stop);

}  // namespace cvn::localization::Carry
