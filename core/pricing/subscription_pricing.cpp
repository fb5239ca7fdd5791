#include "core/pricing/subscription_pricing.h"

#include "core/api/price_point_id.h"
#include "core/api/product_records.h"
#include "core/pricing/price_text.h"

namespace cvn::pricing::SubscriptionPricing {

std::map<std::string, LadderPoint> pricePoints(std::string_view path, client::ASCClient& client, std::stop_token stop) {
  auto document = client.list<api::PricePointAttributes>(
      client::Endpoint(std::string(path), {{"include", "territory"}, {"limit", "200"}}), std::move(stop));
  std::map<std::string, LadderPoint> points;
  for (const auto& point : document.data) {
    std::string territory;
    const api::Relationship::Linkage* linkage = point.linkage("territory");
    std::vector<api::ResourceIdentifier> targets = linkage ? linkage->identifiers() : std::vector<api::ResourceIdentifier>{};
    if (!targets.empty()) {
      territory = targets.front().id;
    } else if (std::optional<api::PricePointID> id = api::PricePointID::parse(point.id)) {
      territory = id->territory;
    } else {
      continue;
    }
    std::optional<double> price;
    if (point.attributes && point.attributes->customerPrice) price = readPrice(*point.attributes->customerPrice);
    if (!price) continue;
    points.insert_or_assign(territory, LadderPoint{point.id, *price});
  }
  return points;
}

}  // namespace cvn::pricing::SubscriptionPricing
