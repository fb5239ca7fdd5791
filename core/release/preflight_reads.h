#pragma once
// The readiness reads: the four reads of a version's build, the age rating declaration, the price
// schedule and the App Review detail, readIfPresent (a 404 means the thing does not exist), and
// the list operations the readiness run applies to versions, localizations, builds and products.
// Stateless. The reads throw the client's api::ASCError and platform::CancellationError
// unchanged; the list operations never throw.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/product_records.h"
#include "core/client/asc_client.h"

namespace cvn::release::Preflight {

// GET /v1/appStoreVersions/<id>/build
api::OptionalSingle<api::BuildAttributes> versionBuild(client::ASCClient& client, std::string_view versionID,
                                                       std::stop_token stop);
// GET /v1/appInfos/<id>/ageRatingDeclaration
api::LinkageOrResource ageRatingDeclaration(client::ASCClient& client, std::string_view appInfoID,
                                            std::stop_token stop);
// GET /v1/apps/<id>/appPriceSchedule
api::LinkageOrResource priceSchedule(client::ASCClient& client, std::string_view appID, std::stop_token stop);
// GET /v1/appStoreVersions/<id>/appStoreReviewDetail
api::OptionalSingle<api::AppStoreReviewDetailAttributes> reviewDetail(client::ASCClient& client,
                                                                      std::string_view versionID,
                                                                      std::stop_token stop);

// Runs `read`; an api::ASCError of kind api with status 404 gives nullopt, every other error passes.
template <class Read>
auto readIfPresent(Read&& read) -> std::optional<decltype(read())> {
  try {
    return std::forward<Read>(read)();
  } catch (const api::ASCError& error) {
    if (error.kind() == api::ASCError::Kind::api && error.status() == 404) return std::nullopt;
    throw;
  }
}

// A product's ID and state (absent when the product has none), in-app purchases or subscriptions.
struct ProductState {
  std::string productID{};
  std::optional<std::string> state{};
  friend bool operator==(const ProductState&, const ProductState&) = default;
};

inline constexpr std::string_view primaryLocale = "en-US";

// Some version is live: its state (appVersionState, else appStoreState) is exactly
// "READY_FOR_DISTRIBUTION" or "READY_FOR_SALE".
bool anyLiveVersion(const std::vector<api::Resource<api::AppStoreVersionAttributes>>& versions);
// Some localization's locale is exactly primaryLocale.
bool hasPrimaryLocale(const std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>>& localizations);
// The first resource with attributes whose key attribute (locale, build version) equals `key`
// exactly; nullptr when none.
const api::Resource<api::AppInfoLocalizationAttributes>* firstMatching(
    const std::vector<api::Resource<api::AppInfoLocalizationAttributes>>& localizations, std::string_view key);
const api::Resource<api::BuildAttributes>* firstMatching(const std::vector<api::Resource<api::BuildAttributes>>& builds,
                                                         std::string_view key);
// Stable, ascending by locale in code point order; a missing locale sorts as "".
std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>> sortByLocale(
    std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>> localizations);
// (productId, else the resource id; state) per product, in order.
std::vector<ProductState> iapStates(const std::vector<api::Resource<api::InAppPurchaseAttributes>>& iaps);
std::vector<ProductState> subscriptionStates(
    const std::vector<api::Resource<api::SubscriptionAttributes>>& subscriptions);
// The pairs in "READY_TO_SUBMIT" / "MISSING_METADATA", order kept.
std::vector<ProductState> readyToSubmit(const std::vector<ProductState>& products);
std::vector<ProductState> missingMetadata(const std::vector<ProductState>& products);
std::vector<std::string> productIDs(const std::vector<ProductState>& products);

}  // namespace cvn::release::Preflight
