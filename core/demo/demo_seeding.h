#pragma once
// Seeding the demo store from the demo world: the resources of every demo app (app infos,
// listings, versions with builds, review details and screenshots, a submission waiting for
// review, products with their localizations, subscription groups, reviews and replies) and the
// price rows of apps, in-app purchases and subscriptions, always in the same order, so that the
// ids the store makes are the same in every run. Also the attributes the store gives resources
// created through a POST. Runs inside the demo server's lock; nothing here throws.

#include <string>
#include <vector>

#include "core/api/json_value.h"
#include "core/demo/demo_store.h"
#include "core/demo/demo_world.h"

namespace cvn::demo::DemoWorld {

// Fills `store` with every app of apps(), in order; the store's clock is read once.
void seed(DemoStore& store);
// Everything of one app, dated from `now`.
void seedApp(const App& app, DemoStore& store, TimePoint now);
// A subscription's manual prices: the United States tier of its price and, for every other
// territory in code order, the equalized tier (territories without one get no row). Empty when
// the price is not on the United States ladder.
std::vector<DemoStore::PriceRow> subscriptionPriceRows(const Product& subscription, DemoStore& store);
// Sets the attributes App Store Connect gives a new resource of `type`, replacing any the request
// named: review replies start "PENDING_PUBLISH", versions "PREPARE_FOR_SUBMISSION", review
// submissions "READY_FOR_REVIEW", in-app purchases and subscriptions "MISSING_METADATA", offer
// codes and their custom codes active.
void createDefaults(const std::string& type, api::JSONValue::Object& attributes, TimePoint now);

}  // namespace cvn::demo::DemoWorld
