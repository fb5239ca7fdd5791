#pragma once
// The one read the pricing tools share before calling a planner: the app's priced items,
// subscriptions included, as the core's planners take them. Blocking; call it on a worker. Throws
// the client's api::ASCError unchanged and platform::CancellationError.

#include <stop_token>
#include <string>
#include <vector>

#include "core/client/asc_client.h"
#include "core/pricing/priced_item.h"

namespace cvn::app {

std::vector<pricing::PricedItem> pricedItems(client::ASCClient& client, const std::string& appID,
                                             std::stop_token stop);

}  // namespace cvn::app
