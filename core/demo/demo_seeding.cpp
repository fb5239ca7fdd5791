/*
 * Fills an empty-handed store with the demo account's resources, as the App Store Connect API
 * would hold them. seed reads the store's clock once and passes it to seedApp for each app, which
 * stores parents before children, because a child's relationship needs the id its parent was
 * given. Prices go into separate maps keyed by the id of the app or product, as rows that name a
 * ladder tier instead of an amount. createDefaults stands apart from this path: it sets the
 * server-side attributes of a resource by its type.
 */
#include "core/demo/demo_seeding.h"

#include <algorithm>
#include <cmath>

#include "core/demo/demo_assets.h"
#include "core/demo/demo_prices.h"
#include "core/platform/text.h"

namespace cvn::demo::DemoWorld {
namespace {

using api::JSONValue;
using pricing::PriceKind;
using Stored = DemoStore::Stored;

// Both the state written to live resources and the value that Version states are compared with, so
// the two spellings must agree. A version whose state differs gets the generic release notes and
// makes its app gain a second app info.
constexpr const char* kLive = "READY_FOR_DISTRIBUTION";

// The review contact of every demo version: a fictional person, a number from the range set
// aside for fiction and an address on the company's example domain.
constexpr const char* kContactFirstName = "Robin";
constexpr const char* kContactLastName = "Castell";
constexpr const char* kContactPhone = "+1 555 010 0142";
constexpr const char* kContactEmail = "app-review@tidepool.example";

// Builds the type and id pair that a relationship holds. It has no store to look in, so a wrong
// type or id goes unnoticed here; the type must be the one the target was stored under.
JSONValue link(std::string_view type, std::string_view id) { return DemoStore::identifierObject(type, id); }

// Puts a resource with the next id of the store and returns that id.
std::string putNew(DemoStore& store, std::string type, JSONValue::Object attributes,
                   JSONValue::Object relationships = {}) {
  // Drawn first and copied into the resource, not moved, because callers need it afterwards to
  // link children to this one.
  std::string id = store.newID();
  store.store(Stored{std::move(type), id, std::move(attributes), std::move(relationships)});
  return id;
}

// The one manual "USA" price of an app or an in-app purchase: the tier of `price` on the United
// States ladder, or the ladder's first tier when the price is not on it.
std::vector<DemoStore::PriceRow> usaPriceRow(PriceKind kind, double price, DemoStore& store) {
  // Stays 0 only when the price is not found and there is no USA ladder for this kind either.
  std::int64_t tier = 0;
  if (auto found = DemoPrices::usaTier(kind, price)) {
    tier = *found;
  } else if (const DemoPrices::Ladder* usa = DemoPrices::ladder(kind, "USA")) {
    tier = usa->first;
  }
  return {DemoStore::PriceRow{store.newID("p"), "USA", tier, std::nullopt, std::nullopt, true, false}};
}

}  // namespace

void seed(DemoStore& store) {
  // Read once so that the dates of all apps are measured from the same moment.
  const TimePoint now = store.now();
  for (const App& app : apps()) seedApp(app, store, now);
}

// Needs at least one listing: the first one supplies the primary locale, and front() on an empty
// list is undefined.
void seedApp(const App& app, DemoStore& store, TimePoint now) {
  const JSONValue appLink = link("apps", app.id);
  const std::string& primaryLocale = app.listings.front().first;
  const std::string web = webAddress(app);

  // The app and its category.
  store.store(Stored{"apps",
                     app.id,
                     {{"name", app.name},
                      {"bundleId", "com.tidepool." + app.slug},
                      {"sku", app.sku},
                      {"primaryLocale", primaryLocale},
                      {"contentRightsDeclaration", "DOES_NOT_USE_THIRD_PARTY_CONTENT"}},
                     {}});
  // The id is fixed, so each app stores this same category with the same contents, and the app
  // infos below can link to it without looking up an id.
  store.store(Stored{"appCategories", "PRODUCTIVITY", {{"platforms", JSONValue::array({"IOS", "MAC_OS"})}}, {}});

  // App infos: the live one, and one being prepared while a version is not live.
  std::vector<std::string> infoStates{kLive};
  // An app whose versions are all live gets one info; a single version in another state adds the
  // second. The live info is made in either case, even for an app without a live version.
  if (std::any_of(app.versions.begin(), app.versions.end(), [](const Version& v) { return v.state != kLive; })) {
    infoStates.push_back("PREPARE_FOR_SUBMISSION");
  }
  // Each info gets its own age rating and a full set of localizations: two states and three
  // listings make two infos, two ratings and six localizations.
  for (const std::string& state : infoStates) {
    const std::string info = putNew(
        store, "appInfos", {{"state", state}, {"appStoreState", state}, {"appStoreAgeRating", "FOUR_PLUS"}},
        {{"app", appLink}, {"primaryCategory", link("appCategories", "PRODUCTIVITY")}});
    putNew(store, "ageRatingDeclarations", {{"kidsAgeBand", nullptr}}, {{"appInfo", link("appInfos", info)}});
    for (const auto& [locale, listing] : app.listings) {
      putNew(store, "appInfoLocalizations",
             {{"locale", locale},
              {"name", listing.name},
              {"subtitle", listing.subtitle},
              {"privacyPolicyUrl", web + "/privacy"}},
             {{"appInfo", link("appInfos", info)}});
    }
  }

  // Versions with their builds, review details, submission, listings and screenshots.
  for (const Version& version : app.versions) {
    // One date serves as the build's upload, the version's creation and, if there is one, the
    // submission.
    const std::string date = isoDate(daysBefore(now, version.daysAgo));
    const std::string platform(api::platformRawValue(version.platform));
    // Release, build and version are created in this order because the build links to the release
    // and the version to the build.
    const std::string release = putNew(store, "preReleaseVersions",
                                       {{"version", version.version}, {"platform", platform}}, {{"app", appLink}});
    const std::string build = putNew(store, "builds",
                                     {{"version", version.build},
                                      {"uploadedDate", date},
                                      {"expired", false},
                                      {"processingState", "VALID"},
                                      {"usesNonExemptEncryption", false},
                                      {"minOsVersion", "18.0"}},
                                     {{"app", appLink}, {"preReleaseVersion", link("preReleaseVersions", release)}});
    const std::string versionID = putNew(store, "appStoreVersions",
                                         {{"platform", platform},
                                          {"versionString", version.version},
                                          {"appStoreState", version.state},
                                          {"appVersionState", version.state},
                                          {"copyright", "2026 Tidepool Software"},
                                          {"releaseType", "AFTER_APPROVAL"},
                                          {"createdDate", date}},
                                         {{"app", appLink}, {"build", link("builds", build)}});
    const JSONValue versionLink = link("appStoreVersions", versionID);
    putNew(store, "appStoreReviewDetails",
           {{"contactFirstName", kContactFirstName},
            {"contactLastName", kContactLastName},
            {"contactPhone", kContactPhone},
            {"contactEmail", kContactEmail},
            {"demoAccountRequired", false},
            {"notes", ""}},
           {{"appStoreVersion", versionLink}});
    // Only a waiting version gets a submission; for other states no review submission is seeded.
    if (version.state == "WAITING_FOR_REVIEW") {
      putNew(store, "reviewSubmissions",
             {{"platform", platform}, {"state", "WAITING_FOR_REVIEW"}, {"submittedDate", date}},
             {{"app", appLink}, {"appStoreVersionForReview", versionLink}});
    }
    const bool live = version.state == kLive;
    // Every platform other than macOS gets the iPhone display type.
    const char* displayType = version.platform == api::Platform::macOS ? "APP_DESKTOP" : "APP_IPHONE_67";
    for (const auto& [locale, listing] : app.listings) {
      const std::string localization =
          putNew(store, "appStoreVersionLocalizations",
                 {{"locale", locale},
                  {"description", listing.description},
                  {"keywords", listing.keywords},
                  {"promotionalText", listing.promo},
                  {"supportUrl", web + "/support"},
                  {"marketingUrl", web},
                  {"whatsNew", live ? listing.whatsNew : std::string(whatsNewText(locale))}},
                 {{"appStoreVersion", versionLink}});
      const std::string set =
          putNew(store, "appScreenshotSets", {{"screenshotDisplayType", displayType}},
                 {{"appStoreVersionLocalization", link("appStoreVersionLocalizations", localization)}});
      // File names carry neither locale nor version, so the slug "abc" gives abc-1.png to
      // abc-5.png in each set. A version with three listings gets fifteen screenshots.
      for (int k = 1; k <= 5; ++k) {
        const std::string fileName = app.slug + "-" + std::to_string(k) + ".png";
        putNew(store, "appScreenshots",
               {{"fileName", fileName},
                {"assetDeliveryState", JSONValue::object({{"state", "COMPLETE"}})},
                {"imageAsset", DemoAssets::seededImageAsset(fileName, displayType)}},
               {{"appScreenshotSet", link("appScreenshotSets", set)}});
      }
    }
  }

  // The app's own price.
  store.priceKinds()[app.id] = PriceKind::app;
  // The kind and the price rows share the resource's id as key, and apps, purchases and
  // subscriptions are all entered in the same way, so their ids must not coincide.
  store.prices()[app.id] = usaPriceRow(PriceKind::app, app.price, store);

  // In-app purchases, each with its one localization in the primary locale.
  for (const Product& product : app.iaps) {
    // Products keep the id from the demo world's data instead of drawing a new one, so the price
    // entries below can use it directly.
    store.store(Stored{"inAppPurchases",
                       product.id,
                       {{"name", product.name},
                        {"productId", product.productID},
                        {"inAppPurchaseType", product.type},
                        {"state", "APPROVED"},
                        {"familySharable", false},
                        {"contentHosting", false}},
                       {{"app", appLink}}});
    putNew(store, "inAppPurchaseLocalizations",
           {{"locale", primaryLocale},
            {"name", product.name},
            {"description", app.listings.front().second.subtitle},
            {"state", "APPROVED"}},
           {{"inAppPurchaseV2", link("inAppPurchases", product.id)}});
    store.priceKinds()[product.id] = PriceKind::iap;
    store.prices()[product.id] = usaPriceRow(PriceKind::iap, product.price, store);
  }

  // The subscription group and its subscriptions in level order.
  if (app.subscriptionGroup) {
    // Derived from the app's id, so "6741000101" gives "67410001019". Subscriptions of an app
    // without a group name are not seeded at all.
    const std::string group = app.id + "9";
    store.store(Stored{"subscriptionGroups", group, {{"referenceName", *app.subscriptionGroup}}, {{"app", appLink}}});
    // The order of app.subscriptions decides the level: the first listed gets 1, the next 2.
    int level = 1;
    for (const Product& product : app.subscriptions) {
      store.store(Stored{"subscriptions",
                         product.id,
                         {{"name", product.name},
                          {"productId", product.productID},
                          {"familySharable", true},
                          {"state", "APPROVED"},
                          {"subscriptionPeriod", product.type},
                          {"groupLevel", level++}},
                         {{"group", link("subscriptionGroups", group)}}});
      store.priceKinds()[product.id] = PriceKind::subscription;
      store.prices()[product.id] = subscriptionPriceRows(product, store);
    }
  }

  // Customer reviews, dated a few hours apart so that reviews of one day keep an order.
  for (const Review& review : app.reviews) {
    // An offset of 0 to 10 hours that depends on the title alone, so it is the same in every run:
    // a title of 14 characters gives 14 % 11 = 3 hours.
    const auto hours = static_cast<int>(platform::graphemeCount(review.title) % 11);
    // Subtracted, not added, so that a review of today is not dated in the future.
    const TimePoint written = daysBefore(now, review.daysAgo) - std::chrono::hours(hours);
    const std::string reviewID = putNew(store, "customerReviews",
                                        {{"rating", review.rating},
                                         {"title", review.title},
                                         {"body", review.body},
                                         {"reviewerNickname", review.nickname},
                                         {"createdDate", isoDate(written)},
                                         {"territory", review.territory}},
                                        {{"app", appLink}});
    // The reply is dated one day nearer to now than the review, 4 days ago for a review of 5. The
    // clamp to 0 keeps the reply to a review of today from landing tomorrow.
    if (review.reply) {
      putNew(store, "customerReviewResponses",
             {{"responseBody", *review.reply},
              {"state", "PUBLISHED"},
              {"lastModifiedDate", isoDate(daysBefore(now, std::max(review.daysAgo - 1, 0)))}},
             {{"review", link("customerReviews", reviewID)}});
    }
  }
}

// Finds the subscription's price on the USA ladder, then gives each territory the tier that the
// equalization table pairs with that USA tier. Unlike usaPriceRow there is no fallback: without a
// ladder or a matching price the result is empty.
std::vector<DemoStore::PriceRow> subscriptionPriceRows(const Product& subscription, DemoStore& store) {
  const DemoPrices::Ladder* usa = DemoPrices::ladder(PriceKind::subscription, "USA");
  if (!usa) return {};
  // Prices are doubles, so they are matched within a tenth of a cent, which is still too narrow to
  // confuse prices one cent apart.
  auto position = std::find_if(usa->prices.begin(), usa->prices.end(),
                               [&](double price) { return std::fabs(price - subscription.price) < 0.001; });
  if (position == usa->prices.end()) return {};
  // Ladder tiers are consecutive numbers: with a first tier of 100, the price at index 4 is tier
  // 104.
  const std::int64_t usaTier = usa->first + (position - usa->prices.begin());
  const auto& equalized = DemoPrices::tables().equalizations;
  // Remains null when the table has no line for this USA tier; the loop below then yields at most
  // the USA row.
  const std::map<std::string, std::int64_t>* pairs = nullptr;
  if (auto kind = equalized.find("subscription"); kind != equalized.end()) {
    if (auto line = kind->second.find(usaTier); line != kind->second.end()) pairs = &line->second;
  }
  std::vector<DemoStore::PriceRow> rows;
  for (const auto& [code, territory] : DemoPrices::tables().territories) {  // ascending codes
    std::optional<std::int64_t> tier;
    // The USA tier is already known from the ladder, so this row does not depend on the
    // equalization table.
    if (code == "USA") {
      tier = usaTier;
    } else if (pairs) {
      if (auto found = pairs->find(code); found != pairs->end()) tier = found->second;
    }
    // A territory without a paired tier gets no row, and no id is drawn for it.
    if (!tier) continue;
    rows.push_back(DemoStore::PriceRow{store.newID("s"), code, *tier, std::nullopt, std::nullopt, true, false});
  }
  return rows;
}

// Assigns over values already present, so a caller cannot choose these attributes itself. Types
// not named here are left unchanged.
void createDefaults(const std::string& type, api::JSONValue::Object& attributes, TimePoint now) {
  if (type == "customerReviewResponses") {
    attributes["state"] = "PENDING_PUBLISH";
    attributes["lastModifiedDate"] = isoDate(now);
  } else if (type == "appStoreVersions") {
    // Both state attributes get the same value, as in seedApp, so that readers of either one
    // agree.
    attributes["appStoreState"] = "PREPARE_FOR_SUBMISSION";
    attributes["appVersionState"] = "PREPARE_FOR_SUBMISSION";
    attributes["createdDate"] = isoDate(now);
  } else if (type == "reviewSubmissions") {
    attributes["state"] = "READY_FOR_REVIEW";
  } else if (type == "inAppPurchases" || type == "subscriptions") {
    // New products start incomplete, whereas the seeded ones are stored as approved.
    attributes["state"] = "MISSING_METADATA";
  } else if (type == "subscriptionOfferCodes" || type == "subscriptionOfferCodeCustomCodes" ||
             type == "inAppPurchaseOfferCodes" || type == "inAppPurchaseOfferCodeCustomCodes") {
    // App Store Connect switches a new offer code and its custom codes on; without this a code
    // just made would list as inactive, with nothing to deactivate.
    attributes["active"] = true;
  }
}

}  // namespace cvn::demo::DemoWorld
