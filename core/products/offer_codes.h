#pragma once
// Offer codes of one product (a subscription or an in-app purchase found by its product ID):
// OfferCodes lists them with their custom codes and each code's redeem link; OfferCodeWrites plans
// a new free offer code with one custom code ("add-offer-code": 500 redemptions, expiring six
// months after planning) and the deactivation of every active offer that holds a custom code
// ("delete-offer-code"). Planners only read. Stateless. Throw api::ASCError (refusals, the lookups'
// not-found errors, the client's errors) and platform::CancellationError.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/products/product_lookup.h"

namespace cvn::products {

struct OfferCodeListing {
  struct CustomCode {
    std::string code{};  // "?" when App Store Connect gives none
    std::optional<std::int64_t> numberOfCodes{};
    std::optional<std::string> expirationDate{};  // as App Store Connect writes it
    bool active = false;
    std::string redeemURL{};

    static constexpr auto fields = api::fields(
        api::field("code", &CustomCode::code), api::field("number_of_codes", &CustomCode::numberOfCodes),
        api::field("expiration_date", &CustomCode::expirationDate), api::field("active", &CustomCode::active),
        api::field("redeem_url", &CustomCode::redeemURL));
    friend bool operator==(const CustomCode&, const CustomCode&) = default;
  };

  struct Offer {
    std::string id{};
    std::string name{};  // name, else reference name, else "(unnamed)"
    bool active = false;
    std::int64_t productionCodeCount = 0;
    std::int64_t sandboxCodeCount = 0;
    std::vector<CustomCode> customCodes{};

    static constexpr auto fields = api::fields(
        api::field("id", &Offer::id), api::field("name", &Offer::name), api::field("active", &Offer::active),
        api::field("production_code_count", &Offer::productionCodeCount),
        api::field("sandbox_code_count", &Offer::sandboxCodeCount), api::field("custom_codes", &Offer::customCodes));
    friend bool operator==(const Offer&, const Offer&) = default;
  };

  std::string appID{};
  std::string productID{};
  std::string kind{};  // "subscription" or "iap"
  std::vector<Offer> offers{};

  static constexpr auto fields =
      api::fields(api::field("app_id", &OfferCodeListing::appID), api::field("product_id", &OfferCodeListing::productID),
                  api::field("kind", &OfferCodeListing::kind), api::field("offers", &OfferCodeListing::offers));
  friend bool operator==(const OfferCodeListing&, const OfferCodeListing&) = default;
};

namespace OfferCodes {

// The store's offer-code redemption address.
inline constexpr std::string_view redeemBase = "https://apps.apple.com/redeem";

// redeemBase?ctx=offercodes&id=<app ID>&code=<code>, names and values percent-encoded.
std::string redeemURL(std::string_view appID, std::string_view code);

// The product's offer codes (every page) and each one's custom codes (every page), one read after
// another. notFound "No subscription or IAP with productId '<productID>'" when the app has no such
// product.
OfferCodeListing list(client::ASCClient& client, std::string_view appID, std::string_view productID,
                      std::stop_token stop);

}  // namespace OfferCodes

namespace OfferCodeWrites {

struct Plan {
  ProductRef product{};
  changes::ChangeSet changeSet{};
  std::optional<std::string> offerName{};        // the offer to create
  std::optional<std::string> existingOfferID{};  // the active offer that holds the code already
  std::string redeemURL{};
};

// The name of a new offer: `base` ("FreeTrial-" or "FreeOffer-" and the code, cut to 64
// characters) when unused, else the first unused base + "-v2", "-v3", ... cut to 64 characters;
// when every such cut is in use (a base of 62 or more characters), the base is shortened so that
// base + "-vK" fits in 64 characters.
std::string offerName(const std::string& base, const std::vector<std::string>& inUse);

// Six calendar months after `now` in the process's time zone (a day the month lacks falls on its
// last day), written as the UTC day; `now`'s own UTC day when that date cannot be formed.
std::string expiryDay(std::chrono::system_clock::time_point now);

// The checks of planAdd. checkCode needs no read and is callable before anything is read: it
// refuses a code that is empty, longer than 64 characters or holds anything but ASCII letters and
// digits: invalidInput "Offer code must be letters and digits only". checkDuration judges a
// subscription's duration, so it belongs after the product has been read (an in-app purchase's is
// not judged): it refuses one that is not one of ProductActions::offerDurations, as written there:
// invalidInput "Invalid duration <d>; use THREE_DAYS, ONE_WEEK, ..." (the eight in their order).
void checkCode(std::string_view code);
void checkDuration(std::string_view duration);

// A free offer code holding the custom code `code`: for a subscription a one-period free trial of
// `duration`, for an in-app purchase a free offer (the duration is not used), priced in every
// territory; then the custom code of 500 redemptions. An active offer that holds the code already
// is reused: no items. Refusals: checkCode's (before any read), checkDuration's (subscriptions,
// once the product was found).
Plan planAdd(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
             std::string_view productID, std::string_view code, std::string_view duration,
             std::chrono::system_clock::time_point now, std::stop_token stop);

// One independent PATCH "active": false per active offer holding `code` (verify: inactive), and
// those offers' names in listing order; no items and no names when none holds it.
std::pair<Plan, std::vector<std::string>> planDeactivate(client::ASCClient& client, std::string_view accountKeyID,
                                                         std::string_view appID, std::string_view productID,
                                                         std::string_view code,
                                                         std::chrono::system_clock::time_point now,
                                                         std::stop_token stop);

}  // namespace OfferCodeWrites

}  // namespace cvn::products
