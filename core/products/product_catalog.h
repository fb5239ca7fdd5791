#pragma once
// ProductCatalog: an app's in-app purchases and subscription groups with their subscriptions, as
// App Store Connect lists them, searchable by product ID; and ProductResolver, which finds the app
// a product ID belongs to for the command-line tool. The catalog is a plain value (thread-safe to
// read); load() and ProductResolver::resolve only read, one request after another, and throw
// api::ASCError (refusals and the client's failures, unchanged) and platform::CancellationError.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/api/documents.h"
#include "core/api/product_records.h"
#include "core/client/app_resolver.h"
#include "core/client/asc_client.h"

namespace cvn::products {

struct ProductCatalog {
  using IAP = api::Resource<api::InAppPurchaseAttributes>;
  using Subscription = api::Resource<api::SubscriptionAttributes>;

  struct Group {
    api::Resource<api::SubscriptionGroupAttributes> group;
    std::vector<Subscription> subscriptions;  // in the order the API listed them
  };

  // One product found in the catalog: a subscription or an in-app purchase.
  class Product {
   public:
    // In declaration order.
    enum class Case { subscription, iap };

    static Product subscription(Subscription resource) { return Product(std::move(resource)); }
    static Product iap(IAP resource) { return Product(std::move(resource)); }

    Case kind() const noexcept { return static_cast<Case>(value_.index()); }
    const Subscription* ifSubscription() const noexcept { return std::get_if<Subscription>(&value_); }
    const IAP* ifIAP() const noexcept { return std::get_if<IAP>(&value_); }
    // The resource ID of either case.
    const std::string& id() const noexcept {
      return std::visit([](const auto& resource) -> const std::string& { return resource.id; }, value_);
    }

   private:
    explicit Product(Subscription resource) : value_(std::move(resource)) {}
    explicit Product(IAP resource) : value_(std::move(resource)) {}
    std::variant<Subscription, IAP> value_;
  };

  std::vector<IAP> iaps;      // in the order the API listed them
  std::vector<Group> groups;  // in the order the API listed them

  // Reads, strictly one after another: every page of the app's in-app purchases, of its
  // subscription groups, then of each group's subscriptions in group order (2 + groups list
  // reads). The first failure ends the load; no partial catalog is returned.
  static ProductCatalog load(std::string_view appID, client::ASCClient& client, std::stop_token stop);

  // The subscriptions of all groups: the first group's in their order, then the second's, ...
  std::vector<Subscription> allSubscriptions() const;

  // The first subscription (in allSubscriptions order) whose productId equals `productID` exactly,
  // else the first such in-app purchase, else nullopt.
  std::optional<Product> product(std::string_view productID) const;
};

namespace ProductResolver {

// client::AppResolver::resolve(*appQuery) when an app query is given (even an empty one); otherwise the
// app whose bundle ID is the longest proper dot-prefix of `productID`, as
// AppResolver::forProductID finds it, with refusals that name the command-line tool's --app
// option: invalidInput "Cannot derive a bundle ID from product ID '<id>'; pass --app" (nothing is
// read) and notFound "No app found matching product ID '<id>'".
client::AppRef resolve(std::string_view productID, const std::optional<std::string>& appQuery,
                       client::ASCClient& client, std::stop_token stop);

}  // namespace ProductResolver

}  // namespace cvn::products
