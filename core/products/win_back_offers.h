#pragma once
// Win-back offers of one subscription: list them, plan a new one ("win-back": one year paid up
// front for customers who lapsed 1 to 24 months ago, priced in every territory from the USA price
// point nearest a price and its equalizations, starting three days from now) and plan the removal
// of one ("win-back-delete"). Planners only read. Stateless. list and planCreate throw
// api::ASCError (refusals, the lookup's not-found, the client's errors) and
// platform::CancellationError; deleteItem only refuses an ID that is not one path segment.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/encoding.h"
#include "core/api/json_fields.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"

namespace cvn::products::WinBackOffers {

// The attributes this feature reads of a win-back offer.
struct Attributes {
  std::optional<std::string> referenceName{};
  std::optional<std::string> offerId{};
  std::optional<std::string> startDate{};
  std::optional<std::string> endDate{};
  std::optional<std::string> priority{};

  using T = Attributes;
  static constexpr auto fields =
      api::fields(api::field("referenceName", &T::referenceName), api::field("offerId", &T::offerId),
                  api::field("startDate", &T::startDate), api::field("endDate", &T::endDate),
                  api::field("priority", &T::priority));
};

struct Offer {
  std::string id{};
  std::optional<std::string> referenceName{};
  std::optional<std::string> offerID{};
  std::optional<std::string> startDate{};
  std::optional<std::string> endDate{};
  std::optional<std::string> priority{};

  static constexpr auto fields = api::fields(
      api::field("id", &Offer::id), api::field("reference_name", &Offer::referenceName),
      api::field("offer_id", &Offer::offerID), api::field("start_date", &Offer::startDate),
      api::field("end_date", &Offer::endDate), api::field("priority", &Offer::priority));
  friend bool operator==(const Offer&, const Offer&) = default;
};

// The subscription's win-back offers (every page), in the order listed.
std::vector<Offer> list(client::ASCClient& client, std::string_view subscriptionID, std::stop_token stop);

struct CreatePlan {
  changes::ChangeSet changeSet{};
  std::string usaPointID{};
  std::size_t territoryCount = 0;
  double usaPrice = 0;
};

// The offer of the subscription `productID` names on the app, at the USA point nearest `usaPrice`
// and its equalizations (the USA point replaces any USA equalization). invalidInput "<productID>
// is not a subscription" for an in-app purchase.
CreatePlan planCreate(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID,
                      std::string_view productID, double usaPrice, std::string_view offerID,
                      std::string_view referenceName, std::chrono::system_clock::time_point now,
                      std::stop_token stop);

// The DELETE of one offer (verify: the offer is gone), in a change set without app or platform.
// invalidInput for an ID that is not one path segment (it goes into the path).
changes::ChangeSet deleteItem(std::string_view offerID, std::string_view accountKeyID,
                              std::chrono::system_clock::time_point now);

// A price as the summary writes it: the shortest text that reads back, whole amounts with ".0".
std::string priceText(double price);

}  // namespace cvn::products::WinBackOffers
