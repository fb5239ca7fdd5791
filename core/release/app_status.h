#pragma once
// AppStatus: read-only views across an account's apps: one status row per app for one platform
// (the live version and the one on its way), the apps that have a version in given states, and
// which required listing fields of one app are filled. Stateless. rows() reads the apps' versions
// side by side (at most 20 in flight); the others read one request after another. Throws the
// client's api::ASCError and platform::CancellationError.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/api/json_fields.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::release {

struct AppStatusRow {
  std::string id{};
  std::string name{};
  std::string live{};      // the live version's string; "" when none
  std::string inflight{};  // "<version> <state>" of the unreleased version ("?" for what it lacks); "" when none

  static constexpr auto fields =
      api::fields(api::field("id", &AppStatusRow::id), api::field("name", &AppStatusRow::name),
                  api::field("live", &AppStatusRow::live), api::field("inflight", &AppStatusRow::inflight));
  friend bool operator==(const AppStatusRow&, const AppStatusRow&) = default;
};

struct StateMatch {
  std::string id{};
  std::string name{};  // "?" when the answer carries none
  std::string state{};

  static constexpr auto fields = api::fields(api::field("id", &StateMatch::id), api::field("name", &StateMatch::name),
                                             api::field("state", &StateMatch::state));
  friend bool operator==(const StateMatch&, const StateMatch&) = default;
};

struct StatesReport {
  std::vector<std::string> states{};  // the states asked, normalised
  std::vector<StateMatch> apps{};
  std::map<std::string, std::string> failed{};  // state -> the message its read ended with

  static constexpr auto fields = api::fields(api::field("states", &StatesReport::states),
                                             api::field("apps", &StatesReport::apps),
                                             api::field("failed", &StatesReport::failed));
  friend bool operator==(const StatesReport&, const StatesReport&) = default;
};

struct FieldVerification {
  std::string appID{};
  std::vector<std::string> missing{};
  std::vector<std::string> present{};

  static constexpr auto fields = api::fields(api::field("app_id", &FieldVerification::appID),
                                             api::field("missing", &FieldVerification::missing),
                                             api::field("present", &FieldVerification::present));
  friend bool operator==(const FieldVerification&, const FieldVerification&) = default;
};

namespace AppStatus {

// The version in flight of a row, as its two words.
struct InFlight {
  std::string version{};  // "?" when the version has no version string
  std::string state{};    // its state as the API names it ("IN_REVIEW"); "?" when it has none

  friend bool operator==(const InFlight&, const InFlight&) = default;
};

// The version in flight of `row` (the first and the last space-separated word of `inflight`, blank
// words dropped); nullopt when none is.
std::optional<InFlight> inFlight(const AppStatusRow& row);

// One row per app of the account, in the account's app order; the first failing app (in that
// order) fails the whole read with its error.
std::vector<AppStatusRow> rows(client::ASCClient& client, api::Platform platform, std::stop_token stop);

// The apps with a version in one of `states` (trimmed of spaces and tabs, upper-cased, blanks
// dropped; none left: WAITING_FOR_REVIEW), sorted by ID, name and state. A state whose read fails
// with an ASCError goes into `failed` and the others are still read.
StatesReport appsInStates(const std::vector<std::string>& states, client::ASCClient& client, std::stop_token stop);

// Which of the nine required listing fields are filled: primary category, app name, subtitle,
// privacy policy URL (app info), version string and copyright (newest version), description,
// keywords and support URL (its en-US localization, else the first). A missing record is reported
// as "appInfo record" or "appStoreVersion record".
FieldVerification verifyFields(const std::string& appID, api::Platform platform, client::ASCClient& client,
                               std::stop_token stop);

}  // namespace AppStatus
}  // namespace cvn::release
