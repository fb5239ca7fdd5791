#pragma once
// SubscriptionPriceWrites: the change items that change an auto-renewable subscription's prices.
// A subscription has no price schedule to replace as a whole: its prices are price resources, one
// per territory and start day, added and deleted one by one. The builders only make request items;
// the change-set applier sends them. Pure functions, callable from any thread; they never throw.
// An identifier that would go into a request path must be one path segment: an item whose path
// would take another one gets no payload, and the applier refuses it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/changes/change_set.h"

namespace cvn::pricing::SubscriptionPriceWrites {

// A new price of one territory, for patchPrices.
struct Entry {
  std::string territory{};     // "FRA"
  std::string pricePointID{};  // a subscription price point of this subscription in that territory
};

// A new price of one territory, for postPrices; `oldPrice` and `newPrice` are shown in the plan.
struct PostEntry {
  std::string territory{};
  std::string pricePointID{};
  std::optional<std::string> oldPrice{};
  std::string newPrice{};
};

// The applier retries a refused POST with the day App Store Connect names, written here.
inline constexpr std::string_view kStartDatePointer = "data.attributes.startDate";

// One DELETE of the subscription's "prices" relationship that removes the price resources `ids`
// (its future-dated rows). `independent` is always written.
changes::ChangeItem clearPending(std::string_view subscriptionID, std::string_view productID,
                                 const std::vector<std::string>& ids, bool independent);

// New prices for `entries`, all from `startDate`, as one PATCH of the subscription with the price
// resources inline ("${newprice-<n>}"), preceded by the deletion of those territories'
// `pendingRows` (not independent, so a failed deletion stops the PATCH). No items without entries.
std::vector<changes::ChangeItem> patchPrices(std::string_view subscriptionID, std::string_view productID,
                                             const std::map<std::string, std::vector<std::string>>& pendingRows,
                                             const std::vector<Entry>& entries, std::string_view startDate);

// The body of a POST to "/v1/subscriptionPrices" that creates one price: "startDate" the day or
// JSON null (always present), "preserveCurrentPrice" false, the subscription, the price point and
// the territory linked.
api::JSONValue priceBody(const std::optional<std::string>& startDate, std::string_view subscriptionID,
                         std::string_view pricePointID, std::string_view territory);

// One POST per entry creating a price resource from `startDate` (JSON null without one); a
// territory in `replacing` first deletes that price resource, both in the group
// "<subscription id> <territory>", so a new price whose old one survived is not created.
std::vector<changes::ChangeItem> postPrices(std::string_view subscriptionID, const std::vector<PostEntry>& entries,
                                            const std::optional<std::string>& startDate,
                                            const std::map<std::string, std::string>& replacing);

}  // namespace cvn::pricing::SubscriptionPriceWrites
