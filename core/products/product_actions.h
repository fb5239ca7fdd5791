#pragma once
// ProductActions: the App Store Connect requests that the product steps send while a plan is
// applied (a subscription's price in one territory, free-trial offers), the USA price point
// nearest a price, and the offer durations with the reading of trial lengths. Each request is sent
// at once, through the client's write with a 60 s time-out, and never repeated by the client.
// Stateless and thread-safe: the steps run many of these side by side. usaPricePoints and
// postSubscriptionPrice throw api::ASCError; priceTerritory, deleteIntroOffer and
// createIntroOffer turn every failure but cancellation (platform::CancellationError, which always
// travels up) and running out of memory (std::bad_alloc, which ends the whole apply) into their
// result.

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/pricing/price_kind.h"

namespace cvn::products::ProductActions {

// The time-out of every write, in seconds.
inline constexpr double writeTimeout = 60;

// App Store Connect's offer durations, shortest first.
inline constexpr std::array<std::string_view, 8> offerDurations = {
    "THREE_DAYS", "ONE_WEEK", "TWO_WEEKS", "ONE_MONTH", "TWO_MONTHS", "THREE_MONTHS", "SIX_MONTHS", "ONE_YEAR"};

// The offer duration of a trial length: white space at both ends dropped, then one of
// offerDurations in any letter case ("one_week" -> "ONE_WEEK"), or a whole number of days (an
// optional sign and digits only) of 3, 7, 14, 30, 60, 90, 180 or 365. nullopt for anything else.
std::optional<std::string> trialDuration(std::string_view text);

// A price point in the USA storefront.
struct USAPricePoint {
  std::string id{};
  double customerPrice = 0;
  friend bool operator==(const USAPricePoint&, const USAPricePoint&) = default;
};

// The USA price point of the product nearest `target`: every page of the product's USA price
// points (in-app purchases "/v2/inAppPurchases/<id>/pricePoints", any other kind
// "/v1/subscriptions/<id>/pricePoints"), points whose customer price does not read whole as a
// decimal number passed over, distances measured in whole cents, the first of equally near points
// kept. A target above 0 never takes a free point ($0.00): below the lowest paid point it takes
// that one. A target beyond a trillion dollars counts as that far. Throws ASCError notFound "No
// USA price points for product <id>" when no point is left, "No paid USA price points for product
// <id>" when only free ones are left for a target above 0, invalidInput for an ID that is not one
// path segment or a target that is not a number, and the client's errors.
USAPricePoint usaPricePoints(pricing::PriceKind kind, std::string_view productID, double target,
                             client::ASCClient& client, std::stop_token stop);

// The body of a new subscription price: "startDate" the date or JSON null (always present),
// "preserveCurrentPrice" false, and the subscription, price point and territory linked.
api::JSONValue subscriptionPriceBody(const std::optional<std::string>& startDate, std::string_view subscriptionID,
                                     std::string_view pricePointID, std::string_view territory);

// POSTs a new subscription price. When App Store Connect refuses it because the price "must be on
// or after <date>", it is sent once more with that date as its start; that second answer is final.
// Throws the client's error (the first one when no date was named).
void postSubscriptionPrice(std::string_view subscriptionID, std::string_view territory, std::string_view pricePointID,
                           const std::optional<std::string>& startDate, client::ASCClient& client,
                           std::stop_token stop);

// postSubscriptionPrice for one territory: nullopt when it succeeded, else "<territory>: <the
// error's message>".
std::optional<std::string> priceTerritory(std::string_view subscriptionID, std::string_view territory,
                                          std::string_view pricePointID, const std::optional<std::string>& startDate,
                                          client::ASCClient& client, std::stop_token stop);

// DELETEs one introductory offer; true when the removal failed (the error is dropped).
bool deleteIntroOffer(std::string_view offerID, client::ASCClient& client, std::stop_token stop);

// POSTs a one-period free trial of `duration` in `territory`; the territory code when the creation
// failed (the error is dropped), else nullopt.
std::optional<std::string> createIntroOffer(std::string_view territory, std::string_view duration,
                                            std::string_view subscriptionID, client::ASCClient& client,
                                            std::stop_token stop);

}  // namespace cvn::products::ProductActions
