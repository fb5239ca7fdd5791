/*
 * Builds the priced items from a single catalog load, so in-app purchases and subscriptions in the
 * list come from the same read.
 */
#include "app/pricing_reads.h"

#include "core/products/product_catalog.h"

namespace cvn::app {

std::vector<pricing::PricedItem> pricedItems(client::ASCClient& client, const std::string& appID,
                                             std::stop_token stop) {
  const products::ProductCatalog catalog = products::ProductCatalog::load(appID, client, stop);
  return pricing::PricedItem::list(appID, true, catalog.iaps, catalog.allSubscriptions());
}

}  // namespace cvn::app
