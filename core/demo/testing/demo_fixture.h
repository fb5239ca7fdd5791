#pragma once
// Test helper: a demo server seeded with the demo account and the real ASCClient of the demo
// account over it, in one line:
//
//   auto demo = cvn::demo::testing::seededDemo();
//   auto apps = demo.client->list<api::AppAttributes>(client::Endpoint("/v1/apps"), {});
//   demo.server->withStore([](cvn::demo::DemoStore& store) { ... });  // look at what was written
//
// Both run on one fixed clock (demo::testing::fixedNow unless given), the client retries without
// pausing, and nothing touches the network or the user's folders. Link cvn_demo (TEST_DEPS).

#include <chrono>
#include <memory>

#include "core/client/asc_client.h"
#include "core/client/retry_policy.h"
#include "core/demo/demo_account.h"
#include "core/demo/demo_server.h"

namespace cvn::demo::testing {

// The demo account's apps, by their App Store Connect ids.
inline constexpr char kQuillnote[] = "6741000101";
inline constexpr char kTidewatch[] = "6741000102";
inline constexpr char kFernly[] = "6741000103";
inline constexpr char kTempotap[] = "6741000104";
inline constexpr char kLanternfish[] = "6741000105";
inline constexpr char kBrightloaf[] = "6741000106";

// The same instant as cvn::testing::makeTestClient's clock.
inline const std::chrono::system_clock::time_point fixedNow{std::chrono::seconds(1'700'000'000)};

struct SeededDemo {
  std::shared_ptr<DemoServer> server;
  std::shared_ptr<client::ASCClient> client;  // the demo account's key (DemoMode::keyID)
};

// `now` drives both the server (seeding dates, created resources) and the client.
inline SeededDemo seededDemo(DemoStore::Clock now = [] { return fixedNow; }) {
  DemoServer::Options options;
  options.now = now;
  options.iconsFolder = "/demo/Icons";
  auto server = std::make_shared<DemoServer>(std::move(options));
  server->seedIfNeeded();
  auto client = std::make_shared<client::ASCClient>(demoAccount().credentials, server,
                                                    client::RetryPolicy::immediate(), std::move(now));
  return SeededDemo{std::move(server), std::move(client)};
}

// The demo's screenshots carry no image; gives each one an image asset addressed by its file name
// under https://images.test/ (serve "https://images.test/<file name>/1290x2796bb.png" to let a
// step download it).
inline void giveScreenshotsImages(DemoServer& server) {
  server.withStore([](DemoStore& store) {
    for (const DemoStore::Stored* shot : store.list("appScreenshots")) {
      DemoStore::Stored changed = *shot;
      const std::string* fileName = shot->attributes.at("fileName").ifString();
      changed.attributes["imageAsset"] = api::JSONValue::object(
          {{"templateUrl", "https://images.test/" + (fileName ? *fileName : shot->id) + "/{w}x{h}{c}.{f}"},
           {"width", 1290},
           {"height", 2796}});
      store.store(std::move(changed));
    }
  });
}

}  // namespace cvn::demo::testing
