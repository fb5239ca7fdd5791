/*
 * Maps JSON attribute objects onto plain structs without parsing code in any of them. Each struct
 * pairs optional members with a constexpr `fields` table, which ties a JSON key to a pointer to
 * the member that holds its value; generic code can walk that table to read or write a record. A
 * new attribute therefore needs both a member and a table entry. The records check nothing across
 * members, such as the order of two dates, so code that uses them must do so.
 */
#pragma once
// Attribute records of what an app sells and at which price: in-app purchases, subscriptions and
// their groups and localizations, prices, price points, territories, availability, offer codes
// and win-back offers. Read-only plain values; decoding throws DecodingError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api/json_fields.h"

namespace cvn::api {

// Type and state are kept as text rather than enumerations, so the record itself rules out no
// value; code that compares them must allow for one it does not know.
struct InAppPurchaseAttributes {
  std::optional<std::string> name{};
  std::optional<std::string> productId{};
  std::optional<std::string> inAppPurchaseType{};
  std::optional<std::string> state{};
  std::optional<std::string> reviewNote{};
  // An optional bool has three states. Testing the optional itself asks only whether a value is
  // present, so it is true even when the value held is false; read the value or use value_or.
  std::optional<bool> familySharable{};
  std::optional<bool> contentHosting{};

  using T = InAppPurchaseAttributes;
  // The function is written with its namespace because the member being declared is also called
  // `fields` and would hide it. The table has to stay below the members, since their names must be
  // declared before the initializer can use them.
  static constexpr auto fields = cvn::api::fields(
      field("name", &T::name), field("productId", &T::productId), field("inAppPurchaseType", &T::inAppPurchaseType),
      field("state", &T::state), field("reviewNote", &T::reviewNote), field("familySharable", &T::familySharable),
      field("contentHosting", &T::contentHosting));
};

// One localization of an in-app purchase or of a subscription.
struct ProductLocalizationAttributes {
  std::optional<std::string> locale{};
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  // Both sorts of localization share this record, so a member one of them does not carry simply
  // stays empty.
  std::optional<std::string> customAppName{};
  std::optional<std::string> state{};

  using T = ProductLocalizationAttributes;
  // Keys are plain string text: renaming a C++ member leaves the JSON key as it was, and a
  // misspelt key still compiles.
  static constexpr auto fields =
      cvn::api::fields(field("locale", &T::locale), field("name", &T::name), field("description", &T::description),
                       field("customAppName", &T::customAppName), field("state", &T::state));
};

// With a single member the table names the struct directly, so there is no alias `T`.
struct SubscriptionGroupAttributes {
  std::optional<std::string> referenceName{};

  static constexpr auto fields = cvn::api::fields(field("referenceName", &SubscriptionGroupAttributes::referenceName));
};

struct SubscriptionAttributes {
  std::optional<std::string> name{};
  std::optional<std::string> productId{};
  std::optional<bool> familySharable{};
  std::optional<std::string> state{};
  // The period is text, not a number of months; it cannot be compared directly with the month
  // counts in WinBackOfferAttributes.
  std::optional<std::string> subscriptionPeriod{};
  std::optional<std::string> reviewNote{};
  // An empty level means that none was given, which differs from a level of 0; value_or(0) would
  // merge the two.
  std::optional<std::int64_t> groupLevel{};

  using T = SubscriptionAttributes;
  static constexpr auto fields = cvn::api::fields(
      field("name", &T::name), field("productId", &T::productId), field("familySharable", &T::familySharable),
      field("state", &T::state), field("subscriptionPeriod", &T::subscriptionPeriod),
      field("reviewNote", &T::reviewNote), field("groupLevel", &T::groupLevel));
};

// The amount is not part of this record: it says from when a price applies and whether it is
// preserved, and PricePointAttributes holds the amounts.
struct SubscriptionPriceAttributes {
  std::optional<std::string> startDate{};
  std::optional<bool> preserved{};

  using T = SubscriptionPriceAttributes;
  static constexpr auto fields = cvn::api::fields(field("startDate", &T::startDate), field("preserved", &T::preserved));
};

// A manual or automatic price of an app's or an in-app purchase's price schedule.
struct ScheduledPriceAttributes {
  // Dates are unparsed text, and either end may be empty, so a schedule can be open on one side.
  // Check each for a value before comparing.
  std::optional<std::string> startDate{};
  std::optional<std::string> endDate{};
  std::optional<bool> manual{};

  using T = ScheduledPriceAttributes;
  static constexpr auto fields =
      cvn::api::fields(field("startDate", &T::startDate), field("endDate", &T::endDate), field("manual", &T::manual));
};

// Prices and proceeds stay decimal text as sent.
struct PricePointAttributes {
  // A value such as 4.99 has no exact binary form, so a double would change it. Convert before
  // comparing sizes: as text, "10.00" sorts before "9.99".
  std::optional<std::string> customerPrice{};
  std::optional<std::string> proceeds{};
  std::optional<std::string> proceedsYear2{};

  using T = PricePointAttributes;
  static constexpr auto fields = cvn::api::fields(field("customerPrice", &T::customerPrice),
                                                  field("proceeds", &T::proceeds),
                                                  field("proceedsYear2", &T::proceedsYear2));
};

// There is no member for the territory itself, so code that passes this record on must keep track
// of which territory the currency belongs to.
struct TerritoryAttributes {
  std::optional<std::string> currency{};

  static constexpr auto fields = cvn::api::fields(field("currency", &TerritoryAttributes::currency));
};

// Covers only territories added later; the state of a single territory is in
// TerritoryAvailabilityAttributes.
struct AvailabilityAttributes {
  std::optional<bool> availableInNewTerritories{};

  static constexpr auto fields =
      cvn::api::fields(field("availableInNewTerritories", &AvailabilityAttributes::availableInNewTerritories));
};

struct TerritoryAvailabilityAttributes {
  std::optional<bool> available{};
  std::optional<std::string> releaseDate{};
  std::optional<bool> preOrderEnabled{};
  // An empty optional and an optional holding an empty list are different: the first has no list
  // at all, the second a list without statuses.
  std::optional<std::vector<std::string>> contentStatuses{};

  using T = TerritoryAvailabilityAttributes;
  static constexpr auto fields =
      cvn::api::fields(field("available", &T::available), field("releaseDate", &T::releaseDate),
                       field("preOrderEnabled", &T::preOrderEnabled), field("contentStatuses", &T::contentStatuses));
};

struct OfferCodeAttributes {
  std::optional<std::string> name{};
  // This is a list, while `offerEligibility` below is a single text; the similar names are
  // separate keys and do not stand in for each other.
  std::optional<std::vector<std::string>> customerEligibilities{};
  std::optional<std::string> offerEligibility{};
  std::optional<std::string> duration{};
  std::optional<std::string> offerMode{};
  // The key here is "numberOfPeriods", while WinBackOfferAttributes uses "periodCount", so table
  // entries cannot be copied between the two.
  std::optional<std::int64_t> numberOfPeriods{};
  // The three code counts are read independently, and nothing here makes the total agree with the
  // production and sandbox counts.
  std::optional<std::int64_t> totalNumberOfCodes{};
  std::optional<std::int64_t> productionCodeCount{};
  std::optional<std::int64_t> sandboxCodeCount{};
  std::optional<bool> active{};
  std::optional<bool> autoRenewEnabled{};
  std::optional<std::string> referenceName{};

  using T = OfferCodeAttributes;
  static constexpr auto fields = cvn::api::fields(
      field("name", &T::name), field("customerEligibilities", &T::customerEligibilities),
      field("offerEligibility", &T::offerEligibility), field("duration", &T::duration),
      field("offerMode", &T::offerMode), field("numberOfPeriods", &T::numberOfPeriods),
      field("totalNumberOfCodes", &T::totalNumberOfCodes), field("productionCodeCount", &T::productionCodeCount),
      field("sandboxCodeCount", &T::sandboxCodeCount), field("active", &T::active),
      field("autoRenewEnabled", &T::autoRenewEnabled), field("referenceName", &T::referenceName));
};

// One batch of codes of an offer code; `customCode` holds a custom code.
struct OfferCodeBatchAttributes {
  // Test this for a value before use: an empty optional means no custom code was given, which is
  // not the same as an empty text.
  std::optional<std::string> customCode{};
  std::optional<std::int64_t> numberOfCodes{};
  std::optional<std::string> createdDate{};
  std::optional<std::string> expirationDate{};
  std::optional<bool> active{};

  using T = OfferCodeBatchAttributes;
  static constexpr auto fields =
      cvn::api::fields(field("customCode", &T::customCode), field("numberOfCodes", &T::numberOfCodes),
                       field("createdDate", &T::createdDate), field("expirationDate", &T::expirationDate),
                       field("active", &T::active));
};

struct WinBackOfferAttributes {
  // A nested JSON object with its own table, defined before the members because one of them holds
  // it by value. Either bound may be empty, and nothing ensures that the minimum is below the
  // maximum.
  struct MonthRange {
    std::optional<std::int64_t> minimum{};
    std::optional<std::int64_t> maximum{};

    static constexpr auto fields =
        cvn::api::fields(field("minimum", &MonthRange::minimum), field("maximum", &MonthRange::maximum));
  };

  std::optional<std::string> referenceName{};
  std::optional<std::string> offerId{};
  std::optional<std::string> duration{};
  std::optional<std::string> offerMode{};
  std::optional<std::int64_t> periodCount{};
  std::optional<std::int64_t> customerEligibilityPaidSubscriptionDurationInMonths{};
  // Needs two checks: first that the range is present, then that the bound wanted has a value. The
  // neighbouring conditions are single month counts.
  std::optional<MonthRange> customerEligibilityTimeSinceLastSubscribedInMonths{};
  std::optional<std::int64_t> customerEligibilityWaitBetweenOffersInMonths{};
  std::optional<std::string> startDate{};
  std::optional<std::string> endDate{};
  std::optional<std::string> priority{};
  std::optional<std::string> promotionIntent{};

  using T = WinBackOfferAttributes;
  // `T` means the outer struct here; MonthRange spells out its own name in its table.
  static constexpr auto fields = cvn::api::fields(
      field("referenceName", &T::referenceName), field("offerId", &T::offerId), field("duration", &T::duration),
      field("offerMode", &T::offerMode), field("periodCount", &T::periodCount),
      field("customerEligibilityPaidSubscriptionDurationInMonths",
            &T::customerEligibilityPaidSubscriptionDurationInMonths),
      field("customerEligibilityTimeSinceLastSubscribedInMonths", &T::customerEligibilityTimeSinceLastSubscribedInMonths),
      field("customerEligibilityWaitBetweenOffersInMonths", &T::customerEligibilityWaitBetweenOffersInMonths),
      field("startDate", &T::startDate), field("endDate", &T::endDate), field("priority", &T::priority),
      field("promotionIntent", &T::promotionIntent));
};

}  // namespace cvn::api
