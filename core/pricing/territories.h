#pragma once
// Territories: App Store Connect's territories with the currency in which the store prices each.
// A read through the client; throws its api::ASCError unchanged (and platform::CancellationError).

#include <map>
#include <stop_token>
#include <string>

#include "core/client/asc_client.h"

namespace cvn::pricing::Territories {

// Territory code -> currency code, from every page of "/v1/territories"; territories without a
// currency are left out, and of an id listed twice the later one counts.
std::map<std::string, std::string> list(client::ASCClient& client, std::stop_token stop);

}  // namespace cvn::pricing::Territories
