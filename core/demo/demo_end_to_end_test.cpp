// The core offline on the demo account, as the programs run it: the real client on the URL-loading
// transport, whose demo hook hands every request to the demo server; a month of daily sales synced
// into a temporary SQLite cache; a purchasing-power plan of Brightloaf's price made from the demo's
// own exchange rates, applied by the real applier and read back; a product's App Review screenshot
// and new screenshots uploaded through the demo's own upload route.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/api/utc_day.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/demo_mode.h"
#include "core/client/url_session_transport.h"
#include "core/demo/demo_account.h"
#include "core/demo/demo_sales.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/pricing/ppp_prices.h"
#include "core/pricing/price_ladders.h"
#include "core/pricing/price_reader.h"
#include "core/pricing/price_text.h"
#include "core/pricing/priced_item.h"
#include "core/pricing/pricing_steps.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"
#include "core/sales/sales_store.h"
#include "core/sales/sales_sync.h"
#include "core/uploads/review_screenshots.h"
#include "core/uploads/screenshot_upload.h"
#include "core/uploads/upload_steps.h"
#include "core/platform/files.h"
#include "core/api/build_records.h"
#include "core/demo/demo_icons.h"
#include "core/demo/demo_world.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::demo {
namespace {

using api::JSONValue;

using demo::testing::kBrightloaf;

class DemoEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What installHook() does for the process's server, for this test's server on a fixed clock.
    client::DemoMode::setInterceptor([server = demo.server](const client::HTTPRequest& request, std::stop_token stop) {
      return std::optional<client::HTTPResponse>(server->send(request, std::move(stop)));
    });
  }
  void TearDown() override { client::DemoMode::setInterceptor({}); }

  client::DemoMode::ScopedOverride demoMode{true};
  testing::SeededDemo demo = testing::seededDemo();
  const std::chrono::system_clock::time_point now = testing::fixedNow;
  std::shared_ptr<client::URLSessionTransport> transport = std::make_shared<client::URLSessionTransport>();
  client::ASCClient client{demoAccount().credentials, transport, client::RetryPolicy::immediate(),
                           [this] { return now; }};
  cvn::testing::TemporaryFolder folder;
};

TEST_F(DemoEndToEndTest, PlansAndAppliesPurchasingPowerPrices) {
  pricing::registerSteps();
  // The store lookup reaches the demo server through the hook too.
  EXPECT_EQ(client::AppListing::fetch({std::string(kBrightloaf)}, *transport, {}).size(), 1u);

  const platform::Environment environment = {{"EXCHANGE_RATES_PATH", CVN_DEMO_RATES_FILE}};
  const pricing::PPP::MarketData market = pricing::PPP::loadMarketData(environment, *transport, client, now, {});
  const std::vector<pricing::PricedItem> items = pricing::PricedItem::list(kBrightloaf, false, {}, {});
  const pricing::PriceLadders ladders{folder.path() / "ladders"};
  pricing::PPP::PricesPlan planned = pricing::PPP::planPrices(client, client.credentials().keyID, kBrightloaf, items,
                                                              {}, market, ladders, now, {});
  ASSERT_GT(planned.changeCount(), 100u);
  ASSERT_FALSE(planned.changeSet.items.empty());

  changes::FileChangeSetStore plans(folder.path() / "ChangeSets");
  plans.save(planned.changeSet);
  cvn::testing::RecordingSleep sleep;
  const changes::ApplyReport report = changes::ChangeSetApplier::apply(
      planned.changeSet.id, plans, client.credentials().keyID, client, now, sleep.function(), {});
  EXPECT_EQ(report.applied.size(), planned.changeSet.items.size());
  EXPECT_TRUE(report.failed.empty());

  // Read back: India's planned price is now a manual price of the app.
  const auto& changes = planned.plans.front().changes;
  auto india = std::find_if(changes.begin(), changes.end(), [](const auto& change) { return change.territory == "IND"; });
  ASSERT_NE(india, changes.end());
  const auto prices = pricing::PriceReader::appPrices(kBrightloaf, client, api::UTCDay::string(now), {});
  auto readBack = std::find_if(prices.begin(), prices.end(), [](const auto& price) { return price.territory == "IND"; });
  ASSERT_NE(readBack, prices.end());
  EXPECT_EQ(readBack->manual, true);
  ASSERT_TRUE(readBack->price);
  EXPECT_EQ(pricing::readPrice(*readBack->price), india->to);
}

TEST_F(DemoEndToEndTest, SyncsTheDemoSalesIntoTheCache) {
  // The fixture's clock: 2023-11-14 in Los Angeles; the cache holds 2023-10-16 to 2023-11-13.
  const std::string vendor(client::DemoMode::vendorNumber);
  sales::SalesStore store(folder.path() / "sales.sqlite");
  const sales::SalesHistory::SyncResult synced =
      sales::SalesHistory::sync(vendor, 29, client, store, now, {});
  EXPECT_EQ(synced, (sales::SalesHistory::SyncResult{29, 0, {}}));

  // Every generated unit arrives: the cached rows of each day add up to the generator's lines.
  const std::string first = sales::SalesHistory::pacificDate(now, -29);
  const std::string last = sales::SalesHistory::pacificDate(now, -1);
  std::map<std::string, std::int64_t> cached;  // day | apple id | type | country -> units
  for (const sales::SalesRow& row : store.rows(vendor, first, last)) {
    EXPECT_EQ(row.currency, "USD");
    cached[row.date + "|" + row.appleID + "|" + row.productType + "|" + row.country] += row.units;
  }
  std::map<std::string, std::int64_t> generated;
  for (int offset = -29; offset <= -1; ++offset) {
    const std::string day = sales::SalesHistory::pacificDate(now, offset);
    for (const auto& [line, units] : DemoSales::dayLines(day, now)) {
      generated[day + "|" + line.appleID + "|" + line.type + "|" + line.territory] += units;
    }
  }
  EXPECT_EQ(cached, generated);
  // A second sync finds nothing missing.
  EXPECT_EQ(sales::SalesHistory::sync(vendor, 29, client, store, now, {}).fetched, 0);

  // Last month's downloads rank the apps by the monthly report: Quillnote sells most.
  const sales::SalesReports::MonthUnits month =
      sales::SalesReports::latestMonthUnits(vendor, client, now, {});
  EXPECT_EQ(month.month, "2023-10");
  ASSERT_EQ(month.units.size(), 8u);
  const auto best = std::max_element(month.units.begin(), month.units.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(best->first, "6741000101");
}

TEST_F(DemoEndToEndTest, UploadsScreenshotsWithoutTheNetwork) {
  uploads::registerSteps();
  changes::FileChangeSetStore plans(folder.path() / "ChangeSets");
  cvn::testing::RecordingSleep sleep;
  auto apply = [&](const changes::ChangeSet& plan) {
    plans.save(plan);
    return changes::ChangeSetApplier::apply(plan.id, plans, client.credentials().keyID, client, now, sleep.function(),
                                            {});
  };

  // Quillnote's in-app purchase gets the app's first screenshot as its App Review screenshot: the
  // seeded image is downloaded and goes up again through the demo's upload route.
  auto reviewShot = [&] {
    return changes::ChangeSet::create(
        {.command = "update-iap",
         .accountKeyID = client.credentials().keyID,
         .appID = "6741000101",
         .items = {uploads::ReviewScreenshots::planItem(pricing::PriceKind::iap, "6741000201", "Quillnote Plus Lifetime",
                                                        "6741000101", api::Platform::iOS, false, false, std::nullopt)},
         .now = now});
  };
  changes::ApplyReport report = apply(reviewShot());
  ASSERT_TRUE(report.isClean()) << report.problemLines().front();
  const auto shot = client.get<api::SingleDocument<api::ScreenshotAttributes>>(
      client::Endpoint("/v2/inAppPurchases/6741000201/appStoreReviewScreenshot"), 30, {});
  EXPECT_EQ(shot.data.attributes->fileName, "quillnote-1.png");
  EXPECT_EQ(shot.data.attributes->assetDeliveryState->state, "COMPLETE");
  const api::ImageAsset asset = *shot.data.attributes->imageAsset;
  EXPECT_EQ(asset.width, 1290);
  EXPECT_EQ(asset.height, 2796);
  // What was uploaded is the seeded screenshot's image: Quillnote's gradient at that size.
  const DemoWorld::App& quillnote = DemoWorld::apps().front();
  const std::string image = *DemoMode::renderGradient(1290, 2796, quillnote.colors.first, quillnote.colors.second);
  client::HTTPResponse download =
      transport->send({"GET", "https://api.appstoreconnect.apple.com/demo-assets/" + shot.data.id + "/1290x2796bb.png",
                       {}, std::nullopt, 60},
                      {});
  EXPECT_EQ(download.status, 200);
  EXPECT_TRUE(download.body == image);
  // Planned again, the step finds the screenshot and keeps it.
  report = apply(reviewShot());
  EXPECT_TRUE(report.isClean());
  EXPECT_EQ(demo.server->withStore([](DemoStore& store) { return store.list("inAppPurchaseAppStoreReviewScreenshots").size(); }),
            1u);

  // Two screenshots into a new iPad set of Quillnote's version being prepared.
  std::vector<std::string> files;
  for (const char* name : {"a.png", "b.png"}) {
    platform::writeFileAtomically(folder.path() / name, *DemoMode::renderGradient(2048, 2732, "112233", name));
    files.push_back((folder.path() / name).string());
  }
  const uploads::ScreenshotUpload::Plan planned =
      uploads::ScreenshotUpload::plan(client, client.credentials().keyID, "6741000101", api::Platform::iOS,
                                      {"en-US", "APP_IPAD_PRO_3GEN_129", files, false, folder.path()}, now, {});
  report = apply(planned.changeSet);
  EXPECT_TRUE(report.isClean()) << report.problemLines().front();
  EXPECT_EQ(report.applied.size(), 3u);  // the set and two screenshots
  demo.server->withStore([&](DemoStore& store) {
    std::vector<std::string> delivered;
    for (const DemoStore::Stored* made : store.list("appScreenshots")) {
      if (*made->attributes.at("assetDeliveryState").find("state") == JSONValue("COMPLETE") &&
          made->attributes.contains("sourceFileChecksum")) {
        delivered.push_back(*made->attributes.at("fileName").ifString());
      }
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"a.png", "b.png"}));
  });
  EXPECT_TRUE(sleep.pauses().empty());  // delivered at the first look
}

}  // namespace
}  // namespace cvn::demo
