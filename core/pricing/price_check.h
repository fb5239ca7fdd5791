#pragma once
// PriceCheck: the "price-check" step of price plans. The planner stores a fingerprint of an item's
// prices as they stood when it planned; when the plan is applied, the step reads the prices again
// (for the day they were planned for) and fails, naming the changed territories, when they differ,
// so that a plan never overwrites prices changed in App Store Connect after planning. Free
// functions without state: the step's whole memory is its payload in the saved plan. run() throws
// api::ASCError (and platform::CancellationError); the rest throws only std::bad_alloc.

#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/pricing/price_kind.h"
#include "core/pricing/price_state.h"
#include "core/pricing/priced_item.h"

namespace cvn::pricing::PriceCheck {

// The step's action and its name in the applier's table.
inline constexpr std::string_view stepName = changes::ChangeActions::priceCheck;

using Fingerprint = std::map<std::string, std::string>;

// Territory -> its price point in force (else its price, "4.99", "10.0"); for in-app purchases and
// the app only "USA" and the manual territories, since Apple moves automatic prices by itself.
// "pending <territory>" -> a subscription's future-dated row ids, sorted, joined by ",".
// "upcoming" -> the upcoming manual prices joined by ";".
Fingerprint fingerprint(PriceKind kind, const PriceState& state);

// The step of `item`: its payload holds the item, `today` (the day the state was read for) and the
// fingerprint of `state`.
changes::ChangeItem item(const PricedItem& item, const PriceState& state, std::string_view today);

// Reads the item's prices for the stored day and compares fingerprints. Throws api::ASCError
// invalidInput "price check step is incomplete" for a payload without a readable item, a text
// "today" or an object "fingerprint", "<product ID>: prices changed in App Store Connect since
// planning (<first five changed keys>); plan again" when they differ, and the read's errors.
void run(const api::JSONValue& payload, client::ASCClient& client, std::stop_token stop);

// The text members of a JSON object; members of other kinds (and anything but an object) are left
// out.
std::map<std::string, std::string> stringMembers(const api::JSONValue& object);

// The keys whose texts differ between `a` and `b` (a key on one side only counts), sorted.
std::vector<std::string> changedKeys(const Fingerprint& a, const Fingerprint& b);

}  // namespace cvn::pricing::PriceCheck
