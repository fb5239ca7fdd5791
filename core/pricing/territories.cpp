/*
 * Folds the listed territory records into a map ordered by id, so callers iterate the same way
 * whatever order the answer had.
 */
#include "core/pricing/territories.h"

#include "core/api/product_records.h"

namespace cvn::pricing::Territories {

std::map<std::string, std::string> list(client::ASCClient& client, std::stop_token stop) {
  auto document =
      client.list<api::TerritoryAttributes>(client::Endpoint("/v1/territories", {{"limit", "200"}}), std::move(stop));
  std::map<std::string, std::string> currencies;
  for (const auto& territory : document.data) {
    if (territory.attributes && territory.attributes->currency && !territory.attributes->currency->empty()) {
      // Overwrites, where emplace would keep the first; a later duplicate without a currency never
      // gets here, so the earlier value stays.
      currencies.insert_or_assign(territory.id, *territory.attributes->currency);
    }
  }
  return currencies;
}

}  // namespace cvn::pricing::Territories
