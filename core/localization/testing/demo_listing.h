#pragma once
// Test helper of the listing planners end to end: a seeded demo server, its client and the real
// ChangeSetApplier over an in-memory plan store, with read-backs of a version's listing. Test-only;
// a fixture is used from one test thread. Link cvn_demo (TEST_DEPS).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/localization/localization_snapshot.h"
#include "testing/manual_clock.h"

namespace cvn::localization::testing {

class DemoListingTest : public ::testing::Test {
 protected:
  static std::string keyID() { return demo::demoAccount().credentials.keyID; }

  // Saves and applies `set` once, at the demo's fixed time.
  changes::ApplyReport apply(const changes::ChangeSet& set) {
    store.save(set);
    return changes::ChangeSetApplier::apply(set.id, store, keyID(), *demo.client, demo::testing::fixedNow,
                                            sleep.function(), {});
  }

  LocalizationSnapshot snapshot(std::string_view appID) {
    return LocalizationSnapshot::load(*demo.client, appID, api::Platform::iOS, {});
  }
  // The localizations of the iOS version being prepared, by locale, read back.
  std::map<std::string, LocalizationSnapshot::Localization> targets(std::string_view appID) {
    std::map<std::string, LocalizationSnapshot::Localization> found;
    for (const auto& localization : snapshot(appID).targets) {
      if (localization.attributes && localization.attributes->locale) {
        found.emplace(*localization.attributes->locale, localization);
      }
    }
    return found;
  }
  // Sets attributes of a version localization on the server, as someone editing by hand would.
  void patch(const LocalizationSnapshot::Localization& localization, api::JSONValue::Object attributes) {
    const api::JSONValue data = api::JSONValue::object({{"type", "appStoreVersionLocalizations"},
                                                        {"id", localization.id},
                                                        {"attributes", api::JSONValue(std::move(attributes))}});
    demo.client->write("PATCH", client::Endpoint("/v1/appStoreVersionLocalizations/" + localization.id),
                       api::JSONValue::object({{"data", data}}), 30, {});
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
};

}  // namespace cvn::localization::testing
