/*
 * Gives an in-app purchase or a subscription a review screenshot by reusing one from the app's own
 * store listing. planItem writes the decision into a change item's members and run reads them back
 * from the payload, so the two must agree on keys and raw values. run looks for a screenshot the
 * product already has, fetches the app's image through the bare transport, removes the old one
 * when replacing, and hands the bytes to uploadAsset. No state is held between calls.
 */
#include "core/uploads/review_screenshots.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/url.h"
#include "core/client/endpoint.h"
#include "core/platform/error_text.h"
#include "core/uploads/asset_upload.h"
#include "core/uploads/screenshot_reads.h"

namespace cvn::uploads::ReviewScreenshots {

namespace {

// Display types to take the screenshot from, most preferred first, matched as prefixes.
constexpr std::array<std::string_view, 3> kPreferredDisplayTypes = {"APP_IPHONE_67", "APP_IPHONE_65", "APP_IPHONE"};
// The localization to take the image from when the version has it; otherwise the first one listed
// is used.
constexpr std::string_view kSourceLocale = "en-US";
// Stands in when the chosen screenshot has no file name; the extension fits because the download
// asks for png.
constexpr std::string_view kFallbackFileName = "review-screenshot.png";
// Seconds for the image download alone; the API requests and the upload have limits of their own.
constexpr double kDownloadTimeout = 60;

// The resources of a product's review screenshot.
struct ProductResources {
  std::string productPath;  // the product's API path
  AssetTarget target;
};

ProductResources resourcesOf(pricing::PriceKind kind, const std::string& productID) {
  // The id is joined into the paths below, so it has to be a plain segment first. This also stops
  // run before its first request.
  client::checkPathSegment(productID);
  // The product path is under /v2 for purchases and /v1 for subscriptions, but the screenshots of
  // both are created under /v1, by type. The relationship name "inAppPurchaseV2" goes with the
  // owner type "inAppPurchases", so the two texts differ on purpose.
  if (kind == pricing::PriceKind::iap) {
    return {"/v2/inAppPurchases/" + productID,
            {"inAppPurchaseAppStoreReviewScreenshots", "inAppPurchaseV2", "inAppPurchases", productID}};
  }
  return {"/v1/subscriptions/" + productID,
          {"subscriptionAppStoreReviewScreenshots", "subscription", "subscriptions", productID}};
}

// Has to give the same types as resourcesOf: the plan shows this one, while run creates and
// deletes by the other. It needs no product id and cannot refuse one.
std::string_view resourceTypeOf(pricing::PriceKind kind) {
  return kind == pricing::PriceKind::iap ? "inAppPurchaseAppStoreReviewScreenshots"
                                         : "subscriptionAppStoreReviewScreenshots";
}

// The id of the product's review screenshot, or nullopt: a read that fails for any reason other
// than cancellation counts as none.
std::optional<std::string> existingScreenshot(const std::string& productPath, client::ASCClient& client,
                                              std::stop_token stop) {
  const client::Endpoint endpoint(productPath + "/appStoreReviewScreenshot");
  try {
    const auto document = client.get<api::OptionalSingle<api::EmptyAttributes>>(endpoint, readTimeout, stop);
    if (document.data) return document.data->id;
  } catch (const platform::CancellationError&) {
    // Caught ahead of the general handler, so that a cancelled run ends here instead of going on
    // as if the product had no screenshot.
    throw;
  } catch (const std::exception&) {
    platform::passOutOfMemory();
  }
  // After a failed read run carries on as for a product without a screenshot: it fetches and
  // uploads an image and deletes nothing.
  return std::nullopt;
}

std::optional<std::string> stringMember(const api::JSONValue& payload, std::string_view key) {
  const api::JSONValue* member = payload.find(key);
  // A member of another type is treated like a missing one, so the caller has a single case to
  // handle.
  if (member == nullptr || !member->isString()) return std::nullopt;
  return *member->ifString();
}

bool flagMember(const api::JSONValue& payload, std::string_view key) {
  const api::JSONValue* member = payload.find(key);
  // Missing or not a boolean means false, so replacing happens only when the payload says true
  // outright.
  return member != nullptr && member->isBool() && *member->ifBool();
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contained the placeholder would
  // not be expanded again and the loop still ends.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The set of the first preferred display-type prefix that any set has, else the first set.
const api::Resource<api::AppScreenshotSetAttributes>& chooseSet(
    const std::vector<api::Resource<api::AppScreenshotSetAttributes>>& sets) {
  // The preference is the outer loop, so it outranks list order: with APP_IPHONE_65 listed before
  // APP_IPHONE_67, the second set is chosen. The last prefix, APP_IPHONE, takes in the remaining
  // iPhone types.
  for (std::string_view prefix : kPreferredDisplayTypes) {
    auto found = std::find_if(sets.begin(), sets.end(), [prefix](const auto& set) {
      return set.attributes && set.attributes->screenshotDisplayType &&
             set.attributes->screenshotDisplayType->starts_with(prefix);
    });
    // The result refers into the caller's vector and must not outlive it.
    if (found != sets.end()) return *found;
  }
  // Needs at least one set; appScreenshot checks that before calling.
  return sets.front();
}

}  // namespace

changes::ChangeItem planItem(pricing::PriceKind kind, const std::string& productID, const std::string& name,
                             const std::string& appID, api::Platform platform, bool force, bool last,
                             const std::optional<std::string>& group) {
  // Kind and platform travel as raw text, which run turns back into enum values.
  std::map<std::string, api::JSONValue> members{
      {"kind", pricing::priceKindRawValue(kind)},    {"product", productID}, {"app", appID},
      {"platform", api::platformRawValue(platform)}, {"force", force},       {"last", last}};
  // Left out altogether when there is no group, not stored as null; run does not read it.
  if (group) members.emplace("group", *group);
  return changes::ChangeActions::item(std::string(stepName), std::move(members), std::string(resourceTypeOf(kind)),
                                      productID, "review screenshot " + name, std::nullopt,
                                      force ? "replace with the app's screenshot" : "the app's screenshot");
}

// Narrows the listing down step by step, from version to localization to display set to a single
// screenshot, and reports an empty level as not found before asking for the next.
Image appScreenshot(const std::string& appID, api::Platform platform, bool last, client::ASCClient& client,
                    client::HTTPTransport& transport, std::stop_token stop) {
  auto versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data;
  if (versions.empty()) throw api::ASCError::notFound("No App Store version to take a screenshot from");
  // Sorting comes before front() is used below, because it decides which version supplies the
  // image.
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);

  const auto localizations = client
                                 .list<api::AppStoreVersionLocalizationAttributes>(
                                     client::Endpoint::versionLocalizations(versions.front().id), stop)
                                 .data;
  if (localizations.empty()) throw api::ASCError::notFound("No version localization to take a screenshot from");
  auto localization = std::find_if(localizations.begin(), localizations.end(), [](const auto& candidate) {
    return candidate.attributes && candidate.attributes->locale == kSourceLocale;
  });
  if (localization == localizations.end()) localization = localizations.begin();

  const auto sets = screenshotSets(client, localization->id, stop);
  if (sets.empty()) throw api::ASCError::notFound("The app has no screenshots to reuse");

  const auto shots = screenshots(client, chooseSet(sets).id, stop);
  if (shots.empty()) throw api::ASCError::notFound("The screenshot set is empty or has no asset");
  // A set with one screenshot gives the same one either way.
  const api::Resource<api::ScreenshotAttributes>& shot = last ? shots.back() : shots.front();
  const std::optional<api::ImageAsset> asset = shot.attributes ? shot.attributes->imageAsset : std::nullopt;
  // Width and height are needed to fill the template. Passing this check also proves that
  // shot.attributes is set, because the asset can come from nowhere else; the file name below
  // relies on that.
  if (!asset || !asset->templateUrl || !asset->width || !asset->height) {
    throw api::ASCError::notFound("The screenshot set is empty or has no asset");
  }

  // With width 1290 and height 2796, a template ending in "{w}x{h}{c}.{f}" becomes
  // "1290x2796bb.png". A placeholder the template lacks is simply not found.
  std::string url = *asset->templateUrl;
  replaceAll(url, "{w}", std::to_string(*asset->width));
  replaceAll(url, "{h}", std::to_string(*asset->height));
  replaceAll(url, "{c}", "bb");
  replaceAll(url, "{f}", "png");
  // Checked after the placeholders are filled, since the finished text is what gets requested.
  if (!api::URL::parse(url)) throw api::ASCError::invalidInput("Bad screenshot URL");

  client::HTTPRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.timeout = kDownloadTimeout;
  client::HTTPResponse response = transport.send(request, stop);
  // An empty body fails even with status 200, so the message can read "HTTP 200". Other 2xx
  // answers are refused too.
  if (response.status != 200 || response.body.empty()) {
    throw api::ASCError::transport(fmt::format("Screenshot download HTTP {}", response.status));
  }
  return {std::move(response.body), shot.attributes->fileName.value_or(std::string(kFallbackFileName))};
}

std::optional<std::string> run(const api::JSONValue& payload, client::ASCClient& client,
                               client::HTTPTransport& transport, const platform::SleepFunction& sleep,
                               std::stop_token stop) {
  const std::optional<std::string> kindText = stringMember(payload, "kind");
  const std::optional<pricing::PriceKind> kind = kindText ? pricing::priceKindFromRawValue(*kindText) : std::nullopt;
  const std::optional<std::string> productID = stringMember(payload, "product");
  const std::optional<std::string> appID = stringMember(payload, "app");
  // These three have no sensible default, so their absence ends the step before any request.
  if (!kind || !productID || !appID) throw api::ASCError::invalidInput("review-screenshot step is missing its product");
  const std::optional<std::string> platformText = stringMember(payload, "platform");
  // An absent platform and an unknown text both fall back to iOS.
  const api::Platform platform =
      (platformText ? api::platformFromRawValue(*platformText) : std::nullopt).value_or(api::Platform::iOS);
  const bool force = flagMember(payload, "force");

  const ProductResources resources = resourcesOf(*kind, *productID);
  const std::optional<std::string> existing = existingScreenshot(resources.productPath, client, stop);
  // Without force a screenshot already there is the result, so running the step again uploads
  // nothing new.
  if (existing && !force) return existing;

  // The image comes first, so that a failing download leaves the old screenshot in place.
  const Image image = appScreenshot(*appID, platform, flagMember(payload, "last"), client, transport, stop);
  // Holds a value here only when force is set, because the return above took the other case.
  if (existing) {
    client.write("DELETE", client::Endpoint::resource(resources.target.resourceType, *existing), std::nullopt,
                 writeTimeout, stop);
  }
  // The checksum is computed over the same bytes that are uploaded. The result is the new asset's
  // id, matching the id returned above for a kept screenshot.
  return uploadAsset(resources.target, image.fileName, image.data, md5Hex(md5(image.data)), client, transport, sleep,
                     stop);
}

}  // namespace cvn::uploads::ReviewScreenshots
