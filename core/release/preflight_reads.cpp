/*
 * Builds GET paths for single records belonging to a version, an app info or an app, and sifts
 * record lists that the caller already holds. The four fetches share one helper, which checks the
 * ID, joins the path and lets errors through, so a caller that accepts a 404 wraps the call in
 * readIfPresent. Product lists take two steps: both kinds are first reduced to ProductState pairs,
 * which are then filtered by state and reduced to IDs. No state is kept between calls, so the
 * fetches can run in any order.
 */
#include "core/release/preflight_reads.h"

#include <algorithm>

namespace cvn::release::Preflight {
namespace {

constexpr double kTimeout = 30;

// Doc is named explicitly by each caller and decides how the response is decoded. Nothing is
// caught here, so cancellation and API errors reach the caller as thrown.
template <class Doc>
Doc read(client::ASCClient& client, std::string_view prefix, std::string_view id, std::string_view suffix,
         std::stop_token stop) {
  // Must run before the path is joined, because the ID goes into it as given, with no escaping
  // here.
  client::checkPathSegment(id);
  return client.get<Doc>(client::Endpoint(std::string(prefix) + std::string(id) + std::string(suffix)), kTimeout,
                         std::move(stop));
}

// One template serves purchases and subscriptions, since both attribute types have productId and
// state. Each product yields one pair, even without attributes, so the result matches the input in
// length and order.
template <class A>
std::vector<ProductState> states(const std::vector<api::Resource<A>>& products) {
  std::vector<ProductState> result;
  result.reserve(products.size());
  for (const auto& product : products) {
    // Starts from the resource ID, so a product lacking attributes or a productId can still be
    // named in the report.
    ProductState pair{product.id, std::nullopt};
    if (product.attributes) {
      if (product.attributes->productId) pair.productID = *product.attributes->productId;
      pair.state = product.attributes->state;
    }
    result.push_back(std::move(pair));
  }
  return result;
}

std::vector<ProductState> inState(const std::vector<ProductState>& products, std::string_view state) {
  std::vector<ProductState> result;
  std::copy_if(products.begin(), products.end(), std::back_inserter(result),
               [&](const ProductState& product) { return product.state == state; });
  return result;
}

}  // namespace

api::OptionalSingle<api::BuildAttributes> versionBuild(client::ASCClient& client, std::string_view versionID,
                                                       std::stop_token stop) {
  return read<api::OptionalSingle<api::BuildAttributes>>(client, "/v1/appStoreVersions/", versionID, "/build",
                                                         std::move(stop));
}

api::LinkageOrResource ageRatingDeclaration(client::ASCClient& client, std::string_view appInfoID,
                                            std::stop_token stop) {
  return read<api::LinkageOrResource>(client, "/v1/appInfos/", appInfoID, "/ageRatingDeclaration", std::move(stop));
}

api::LinkageOrResource priceSchedule(client::ASCClient& client, std::string_view appID, std::stop_token stop) {
  return read<api::LinkageOrResource>(client, "/v1/apps/", appID, "/appPriceSchedule", std::move(stop));
}

api::OptionalSingle<api::AppStoreReviewDetailAttributes> reviewDetail(client::ASCClient& client,
                                                                      std::string_view versionID,
                                                                      std::stop_token stop) {
  return read<api::OptionalSingle<api::AppStoreReviewDetailAttributes>>(client, "/v1/appStoreVersions/", versionID,
                                                                        "/appStoreReviewDetail", std::move(stop));
}

bool anyLiveVersion(const std::vector<api::Resource<api::AppStoreVersionAttributes>>& versions) {
  // An empty list gives false, as do versions without attributes or state.
  return std::any_of(versions.begin(), versions.end(), [](const auto& version) {
    if (!version.attributes) return false;
    const std::optional<std::string> state = version.attributes->effectiveState();
    return state == "READY_FOR_DISTRIBUTION" || state == "READY_FOR_SALE";
  });
}

bool hasPrimaryLocale(const std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>>& localizations) {
  return std::any_of(localizations.begin(), localizations.end(), [](const auto& localization) {
    return localization.attributes && localization.attributes->locale == primaryLocale;
  });
}

// The pointer refers into the caller's vector, so it is valid only while that vector lives and is
// not reallocated.
const api::Resource<api::AppInfoLocalizationAttributes>* firstMatching(
    const std::vector<api::Resource<api::AppInfoLocalizationAttributes>>& localizations, std::string_view key) {
  for (const auto& localization : localizations) {
    if (localization.attributes && localization.attributes->locale == key) return &localization;
  }
  return nullptr;
}

const api::Resource<api::BuildAttributes>* firstMatching(const std::vector<api::Resource<api::BuildAttributes>>& builds,
                                                         std::string_view key) {
  for (const auto& build : builds) {
    if (build.attributes && build.attributes->version == key) return &build;
  }
  return nullptr;
}

std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>> sortByLocale(
    std::vector<api::Resource<api::AppStoreVersionLocalizationAttributes>> localizations) {
  // The lambda below returns a reference, so the fallback for a missing locale must outlive the
  // call; a temporary would dangle.
  static const std::string none;
  auto locale = [](const auto& localization) -> const std::string& {
    return localization.attributes && localization.attributes->locale ? *localization.attributes->locale : none;
  };
  // std::string compares UTF-8 bytes as unsigned values: code point order.
  std::stable_sort(localizations.begin(), localizations.end(),
                   [&](const auto& a, const auto& b) { return locale(a) < locale(b); });
  return localizations;
}

std::vector<ProductState> iapStates(const std::vector<api::Resource<api::InAppPurchaseAttributes>>& iaps) {
  return states(iaps);
}

std::vector<ProductState> subscriptionStates(
    const std::vector<api::Resource<api::SubscriptionAttributes>>& subscriptions) {
  return states(subscriptions);
}

std::vector<ProductState> readyToSubmit(const std::vector<ProductState>& products) {
  return inState(products, "READY_TO_SUBMIT");
}

std::vector<ProductState> missingMetadata(const std::vector<ProductState>& products) {
  return inState(products, "MISSING_METADATA");
}

std::vector<std::string> productIDs(const std::vector<ProductState>& products) {
  std::vector<std::string> ids;
  ids.reserve(products.size());
  // Duplicates are kept, and an entry may be a resource ID where states found no productId.
  for (const ProductState& product : products) ids.push_back(product.productID);
  return ids;
}

}  // namespace cvn::release::Preflight
