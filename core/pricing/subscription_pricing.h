#pragma once
// SubscriptionPricing: the subscription price tools. Here: reading a list of price points (such as
// the equalizations of a price point) into one LadderPoint per territory. Throws the client's
// api::ASCError unchanged (and platform::CancellationError).

#include <map>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/client/asc_client.h"
#include "core/pricing/ladder_point.h"

namespace cvn::pricing::SubscriptionPricing {

// Every price point of the list at `path` (an API path beginning "/v"; all pages, "include" =
// "territory"), by territory: the point's linked territory, else the territory its id names;
// points without a territory or a readable customer price are skipped, and a later point of a
// territory replaces an earlier one.
std::map<std::string, LadderPoint> pricePoints(std::string_view path, client::ASCClient& client, std::stop_token stop);

}  // namespace cvn::pricing::SubscriptionPricing
