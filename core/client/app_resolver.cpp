/*
 * Turns what a user types, or a product ID, into one app of the account by reading "/v1/apps"
 * through an ASCClient. resolve picks one of three routes from the form of the query: digits go to
 * a read by ID, a dot leads to a bundle ID filter, and the rest, or a dotted query without an
 * exact hit, is searched in the sorted name list from apps. Product IDs take another path:
 * bundleIDCandidates yields prefixes and appOwningProduct looks them up in that same list, so name
 * order settles ties. No state is kept between calls; the stop token is handed on to each read.
 */
#include "core/client/app_resolver.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/api/asc_error.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/text.h"

namespace cvn::client {

namespace {

using AppsPage = api::ListDocument<api::AppAttributes>;
using AppDocument = api::SingleDocument<api::AppAttributes>;

constexpr const char* kNameAndBundleID = "name,bundleId";

// The ID becomes part of the path and `fields` limits which attributes come back: "6400" with
// "sku" addresses "/v1/apps/6400" with fields[apps] set to sku.
Endpoint appEndpoint(std::string_view appID, std::string fields) {
  return Endpoint::resource("apps", appID).adding("fields[apps]", std::move(fields));
}

// Every code point has Unicode's numeric property (Numeric_Type other than None); false for
// invalid UTF-8.
bool isAllNumeric(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  // Walks code points, not bytes: U8_NEXT moves `offset` past one whole sequence and sets `c`
  // negative when it is ill-formed. "2048" passes, while "2.0" stops at the dot and so stays open
  // to the bundle ID and name routes. Empty text would pass, so resolve rejects that first.
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  }
  return true;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// Absent attributes and absent members both end as empty strings, so later sorting and matching
// need no null checks; such an app sorts under the empty name.
AppRef AppRef::from(const api::Resource<api::AppAttributes>& resource) {
  AppRef app{resource.id, {}, {}};
  if (resource.attributes) {
    app.name = resource.attributes->name.value_or("");
    app.bundleID = resource.attributes->bundleId.value_or("");
  }
  return app;
}

// Case still counts here, unlike in sortByName and the name search: "A" and "a" differ, while a
// composed and a decomposed "é" are equal.
bool operator==(const AppRef& a, const AppRef& b) {
  return platform::canonicallyEqual(a.id, b.id) && platform::canonicallyEqual(a.name, b.name) &&
         platform::canonicallyEqual(a.bundleID, b.bundleID);
}

namespace AppResolver {

void sortByName(std::vector<AppRef>& apps, const std::string& locale) {
  std::stable_sort(apps.begin(), apps.end(), [&locale](const AppRef& a, const AppRef& b) {
    return platform::localizedCaseInsensitiveCompare(a.name, b.name, locale) < 0;
  });
}

std::vector<AppRef> apps(ASCClient& client, std::stop_token stop) {
  // 200 is the size of one page, not a cap on the result: the client's list call follows the
  // further pages.
  const AppsPage all = client.list<api::AppAttributes>(
      Endpoint("/v1/apps", {{"fields[apps]", kNameAndBundleID}, {"limit", "200"}}), std::move(stop));
  std::vector<AppRef> result;
  result.reserve(all.data.size());
  for (const auto& resource : all.data) result.push_back(AppRef::from(resource));
  // With no locale passed, the order follows the user's locale. The name search and
  // appOwningProduct take the first match in this order, so the sort also decides results, not
  // just display.
  sortByName(result);
  return result;
}

AppRef resolve(std::string_view query, ASCClient& client, std::stop_token stop) {
  const std::string trimmed = platform::trimSpacesAndTabs(query);
  // Must come before the numeric test, which holds for empty text and would lead to a read with an
  // empty ID.
  if (trimmed.empty()) throw api::ASCError::invalidInput("No app given");

  // An ID is only ever an ID: a failed read is the answer, never a name match.
  if (isAllNumeric(trimmed)) {
    const auto document =
        client.get<AppDocument>(appEndpoint(trimmed, kNameAndBundleID), kReadTimeout, std::move(stop));
    return AppRef::from(document.data);
  }

  if (trimmed.find('.') != std::string::npos) {
    // `stop` is copied here, not moved, because the name search below still needs it when no
    // bundle ID matches.
    const AppsPage matches = client.list<api::AppAttributes>(
        Endpoint("/v1/apps", {{"filter[bundleId]", trimmed}, {"fields[apps]", kNameAndBundleID}, {"limit", "200"}}),
        stop);
    for (const auto& resource : matches.data) {
      // The filter may also give apps whose bundle IDs differ (in case, say): only the exact one counts.
      if (resource.attributes && resource.attributes->bundleId &&
          platform::canonicallyEqual(*resource.attributes->bundleId, trimmed))
        return AppRef::from(resource);
    }
    // A dotted query may still be (part of) a name.
  }

  const std::vector<AppRef> all = apps(client, std::move(stop));
  // Both sides are lower-cased first and then normalised, since find compares bytes: "cafe" plus a
  // combining acute accent has to become the same bytes as the end of a lower-cased "CAFÉ".
  const std::string needle = platform::lowercased(trimmed);
  const std::string needleNFC = platform::nfc(needle);
  // The pointers refer to elements of `all`, which must stay unchanged while they are in use; the
  // returns below copy the app out.
  std::vector<const AppRef*> candidates;
  for (const auto& app : all) {
    if (platform::nfc(platform::lowercased(app.name)).find(needleNFC) != std::string::npos) candidates.push_back(&app);
  }
  if (candidates.empty()) throw api::ASCError::notFound("No app matches " + quoted(trimmed));
  // One partial hit is enough: "pro" gives "Tidewatch Pro" if no other name contains it.
  if (candidates.size() == 1) return *candidates.front();
  // Lets a name that is also the start of another be chosen: "tidewatch" is found in "Tidewatch"
  // and "Tidewatch Pro", but equals only the first.
  for (const AppRef* app : candidates) {
    if (platform::canonicallyEqual(platform::lowercased(app->name), needle)) return *app;
  }
  std::vector<std::string> listed;
  listed.reserve(candidates.size());
  for (const AppRef* app : candidates) listed.push_back(app->name + " (" + app->id + ")");
  throw api::ASCError::ambiguous(quoted(trimmed), std::move(listed));
}

AppRef resolveForProduct(const std::optional<std::string>& appQuery, std::string_view productID, ASCClient& client,
                         std::stop_token stop) {
  if (appQuery) return resolve(*appQuery, client, std::move(stop));
  return forProductID(productID, client, std::move(stop));
}

std::vector<std::string> bundleIDCandidates(std::string_view productID) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // A dot at either end or a doubled dot gives an empty piece, which is dropped: ".com.acme.pro."
  // yields com, acme and pro. The views point into `productID`.
  while (start <= productID.size()) {
    std::size_t dot = productID.find('.', start);
    if (dot == std::string_view::npos) dot = productID.size();
    if (dot > start) parts.push_back(productID.substr(start, dot - start));
    start = dot + 1;
  }
  std::vector<std::string> candidates;
  // Starting at 0 for fewer than three parts skips the loop and keeps the unsigned subtraction
  // from wrapping. For "com.acme.app.coins" k runs 3, 2 and gives "com.acme.app", then "com.acme".
  for (std::size_t k = parts.size() >= 3 ? parts.size() - 1 : 0; k >= 2; --k) {
    std::string joined(parts[0]);
    for (std::size_t i = 1; i < k; ++i) {
      joined += '.';
      joined += parts[i];
    }
    candidates.push_back(std::move(joined));
  }
  return candidates;
}

std::optional<AppRef> appOwningProduct(const std::vector<AppRef>& apps, std::string_view productID) {
  // Candidates form the outer loop so that a longer prefix beats an earlier place in the list: an
  // app with "com.acme.app" wins over one with "com.acme" wherever they stand.
  for (const auto& candidate : bundleIDCandidates(productID)) {
    for (const auto& app : apps) {
      // An app without a bundle ID has the empty one, which no candidate equals.
      if (platform::canonicallyEqual(app.bundleID, candidate)) return app;
    }
  }
  return std::nullopt;
}

AppRef forProductID(std::string_view productID, ASCClient& client, std::stop_token stop) {
  // Checked before the list is read, so a product ID such as "acme.coins" is refused without a
  // request.
  if (bundleIDCandidates(productID).empty())
    throw api::ASCError::invalidInput("Cannot derive a bundle ID from product ID " + std::string(productID) +
                                      "; pass the app");
  if (auto app = appOwningProduct(apps(client, std::move(stop)), productID)) return *app;
  throw api::ASCError::notFound("No app whose bundle ID prefixes product ID " + std::string(productID) +
                                "; pass the app");
}

std::optional<std::string> sku(std::string_view appID, ASCClient& client, std::stop_token stop) {
  const auto document = client.get<AppDocument>(appEndpoint(appID, "sku"), kReadTimeout, std::move(stop));
  if (!document.data.attributes) return std::nullopt;
  return document.data.attributes->sku;
}

std::vector<api::Platform> platformsInUse(ASCClient& client, std::stop_token stop) {
  // The vector fixes the index that ties each probe to its platform; its size is also passed as
  // the concurrency limit, leaving no probe to wait for another's slot.
  const std::vector<api::Platform> platforms(api::allPlatforms.begin(), api::allPlatforms.end());
  // The probes run at once; the first failure stops the others and is thrown once they have ended.
  const std::vector<bool> inUse = platform::concurrentMap(
      platforms, static_cast<int>(platforms.size()),
      [&client](api::Platform probed, std::stop_token token) {
        const Endpoint endpoint("/v1/apps", {{"filter[appStoreVersions.platform]",
                                              std::string(api::platformRawValue(probed))},
                                             {"fields[apps]", "name"},
                                             {"limit", "1"}});
        // One record proves the platform is in use, hence the limit of 1 and a plain get that
        // reads no further page.
        return !client.get<AppsPage>(endpoint, kReadTimeout, std::move(token)).data.empty();
      },
      std::move(stop));
  std::vector<api::Platform> result;
  // Relies on the results standing in input order, whichever probe finished first.
  for (std::size_t i = 0; i < platforms.size(); ++i) {
    if (inUse[i]) result.push_back(platforms[i]);
  }
  return result;
}

}  // namespace AppResolver

}  // namespace cvn::client
