#pragma once
// AppRef, the small value by which an app travels through the program, and AppResolver, the
// stateless look-ups that list an account's apps, turn a user's words into exactly one app (or a
// precise refusal), find the app a product ID belongs to, read an app's SKU and find the platforms
// the account has apps on. Everything here only reads, through an ASCClient, and is reentrant.
// Throws api::ASCError (refusals and the client's failures, unchanged) and
// platform::CancellationError (unchanged); reading an AppRef from JSON throws api::DecodingError.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/documents.h"
#include "core/api/json_fields.h"
#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/client/asc_client.h"

namespace cvn::client {

struct AppRef {
  std::string id;        // the App Store Connect resource ID
  std::string name;      // empty when the API gave none
  std::string bundleID;  // empty when the API gave none

  // {"id", "name", "bundle_id"}; all three keys are required when read.
  static constexpr auto fields = api::fields(api::field("id", &AppRef::id), api::field("name", &AppRef::name),
                                             api::field("bundle_id", &AppRef::bundleID));

  // The app of an API resource: name and bundle ID empty when the attributes or the member are absent.
  static AppRef from(const api::Resource<api::AppAttributes>& resource);

  // Field by field, texts under canonical equivalence.
  friend bool operator==(const AppRef& a, const AppRef& b);
};

namespace AppResolver {

// Time-out of every single-page read here, in seconds.
inline constexpr double kReadTimeout = 30;

// Every app of the account (all pages of "/v1/apps"), sorted by name as sortByName does.
std::vector<AppRef> apps(ASCClient& client, std::stop_token stop);

// Stable sort by name, case-insensitive and locale-aware (`locale` empty: the user's locale), so
// apps whose names compare equal keep the order in which the API listed them.
void sortByName(std::vector<AppRef>& apps, const std::string& locale = {});

// The one app that `query` names, after trimming spaces and tabs: an all-digit query is an app ID
// and read as such only; a dotted query is first tried as an exact bundle ID; otherwise (or when no
// bundle ID matches) the apps whose lower-cased name contains the lower-cased query, where a single
// candidate wins, and among several the first whose whole name matches. Refuses with invalidInput
// "No app given", notFound "No app matches \"<query>\"" or ambiguous (the candidates as
// "<name> (<id>)"). A failed read by ID is thrown as the client reported it.
AppRef resolve(std::string_view query, ASCClient& client, std::stop_token stop);

// resolve(*appQuery) when an app query is given (even an empty one), else forProductID(productID).
AppRef resolveForProduct(const std::optional<std::string>& appQuery, std::string_view productID, ASCClient& client,
                         std::stop_token stop);

// The app whose bundle ID is the longest proper dot-prefix of `productID` (of at least two parts);
// among apps sharing that bundle ID, the first in name order. Refuses with invalidInput when the
// product ID has two dot-separated parts or fewer (nothing is read) and with notFound when no
// prefix is an app's bundle ID; both messages end with "; pass the app".
AppRef forProductID(std::string_view productID, ASCClient& client, std::stop_token stop);

// The bundle IDs a product ID may belong to, longest first: its first k non-empty dot-separated
// parts joined with "." for k from (parts - 1) down to 2. Empty for two parts or fewer.
std::vector<std::string> bundleIDCandidates(std::string_view productID);

// The first app in `apps` (in their order) whose bundle ID is the longest candidate of
// bundleIDCandidates(productID) that any app has; nullopt when none.
std::optional<AppRef> appOwningProduct(const std::vector<AppRef>& apps, std::string_view productID);

// The app's SKU, or nullopt when the answer carries no attributes or no SKU.
std::optional<std::string> sku(std::string_view appID, ASCClient& client, std::stop_token stop);

// The platforms the account has at least one app on, in the order of api::allPlatforms. The four
// probes run at once on their own threads; the first failure is thrown after the probes still
// running were cancelled and all four have ended. Cancelling `stop` cancels every probe.
std::vector<api::Platform> platformsInUse(ASCClient& client, std::stop_token stop);

}  // namespace AppResolver

}  // namespace cvn::client
