/*
 * Drives the sales part of AppModel against scripted App Store Connect answers and judges it by
 * the outcome a load delivers, the requests the transport recorded and the state the model shows
 * afterwards. The fixture's credential store is settled before makeModel is called, while scripted
 * answers may also change between two loads. Loads finish through a callback, so a test waits for
 * it before reading results. A failed load carries an exception inside its Outcome, which
 * failureText turns into text to compare or print.
 */
#include "app/model/sales_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QSignalSpy>

#include "app/model/accounts_model.h"
#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/testing/qt_printers.h"
#include "app/testing/routed_demo_model.h"
#include "core/api/asc_error.h"

namespace cvn::app {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using cvn::testing::ScriptedAnswer;
using testing::await;

// The key ID a request was signed with: the "kid" of its bearer token's header.
std::string signingKey(const client::HTTPRequest& request) {
  // `at` throws when the header is absent, so pass only requests that were signed.
  const std::string& bearer = request.headers.at("Authorization");
  const std::string token = bearer.substr(bearer.find(' ') + 1);
  // A JWT is header.payload.signature in unpadded base64url, so the part before the first dot
  // decodes alone; the signature is not checked.
  const QByteArray header = QByteArray::fromBase64(QByteArray::fromStdString(token.substr(0, token.find('.'))),
                                                   QByteArray::Base64UrlEncoding);
  const std::string json = header.toStdString();
  // Seven is the length of `"kid":"`, which moves from the match to the first character of the
  // value. The search needs compact JSON, with no space after the colon.
  const std::size_t kid = json.find("\"kid\":\"") + 7;
  return json.substr(kid, json.find('"', kid) - kid);
}

// The error's user text.
std::string failureText(const Outcome<SalesLoad>& outcome) {
  if (outcome.ok()) return "(loaded)";
  try {
    // The outcome stores an exception pointer, and rethrowing is the way to reach its text. An
    // exception not derived from std::exception would leave this function.
    std::rethrow_exception(outcome.error());
  } catch (const std::exception& error) {
    return error.what();
  }
}

class AppModelSalesTest : public ::testing::Test {
 protected:
  Outcome<SalesLoad> loadSales(AppModel& model, int days = 30) {
    return await<SalesLoad>([&](Done<SalesLoad> done) { model.sales().loadSales(demo::testing::kQuillnote, days, done); });
  }
  std::vector<client::HTTPRequest> dailyReports() const {
    std::vector<client::HTTPRequest> daily;
    for (const client::HTTPRequest& request : fixture.transport->requests()) {
      // Both parts must match: the path alone would also count sales reports of another frequency.
      if (request.url.find("/v1/salesReports") != std::string::npos && request.url.find("DAILY") != std::string::npos) {
        daily.push_back(request);
      }
    }
    return daily;
  }

  testing::DemoModelFixture fixture;
};

TEST_F(AppModelSalesTest, LoadsAnAppsSalesEndToEndThroughTheReportsKey) {
  client::Account account = demo::demoAccount();
  account.reportsCredentials = testing::credentials("REPORTS1");
  // Replaced before makeModel, so that the model starts with the account that has a separate
  // reports key.
  fixture.store = std::make_shared<client::InMemoryCredentialStore>(std::vector<client::Account>{account});
  fixture.storeVendorNumber();
  auto model = fixture.makeModel();

  const Outcome<SalesLoad> loaded = loadSales(*model);
  ASSERT_TRUE(loaded.ok()) << failureText(loaded);
  EXPECT_FALSE(loaded.value().summary.daily.empty());
  EXPECT_EQ(loaded.value().failedDays, 0);
  EXPECT_EQ(loaded.value().failureReason, std::nullopt);
  // The period and the 14 days before it. (The exchange-rate service cannot be reached here, which
  // does not fail the load.)
  const std::vector<client::HTTPRequest> daily = dailyReports();
  // 30 days asked for plus 14 before them makes 44 requests, one a day.
  EXPECT_EQ(daily.size(), 44u);
  std::vector<std::string> reportKeys;
  for (const client::HTTPRequest& request : daily) reportKeys.push_back(signingKey(request));
  EXPECT_THAT(reportKeys, Each(std::string("REPORTS1")));
  std::vector<std::string> skuKeys;
  for (const client::HTTPRequest& request : fixture.transport->requests()) {
    // The brackets of `fields[apps]=sku` are percent-encoded in the recorded URL, so the search
    // text is too.
    if (request.url.find("fields%5Bapps%5D=sku") != std::string::npos) skuKeys.push_back(signingKey(request));
  }
  // Comparing whole vectors checks two things: the SKU was read exactly once, and with the main
  // key, although the reports used the other one.
  EXPECT_EQ(skuKeys, std::vector<std::string>{account.credentials.keyID});

  // One cache for every load, also for two at once.
  const std::shared_ptr<sales::SalesStore> store = model->sales().salesStore();
  ASSERT_NE(store, nullptr);
  // Both stay empty until their callbacks run. The second load is started without waiting for the
  // first, so the two overlap on one store.
  std::optional<Outcome<SalesLoad>> first, second;
  model->sales().loadSales(demo::testing::kQuillnote, 90, [&](const Outcome<SalesLoad>& o) { first = o; });
  model->sales().loadSales(demo::testing::kTidewatch, 30, [&](const Outcome<SalesLoad>& o) { second = o; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 10'000));
  EXPECT_TRUE(first->ok()) << failureText(*first);
  EXPECT_TRUE(second->ok()) << failureText(*second);
  // Pointer equality: neither load replaced the store opened by the first one.
  EXPECT_EQ(model->sales().salesStore(), store);
}

TEST_F(AppModelSalesTest, FailuresNameTheirFix) {
  struct Case {
    const char* name;
    bool account, vendorNumber, reportsKey;
    // Without a value the fixture's standard answers stay in place.
    std::optional<ScriptedAnswer> reports;
    std::string text;
  };
  const Case cases[] = {
      {"no account", false, false, false, std::nullopt, "No App Store Connect account; add one in Settings"},
      {"no vendor number", true, false, false, std::nullopt, "Add your vendor number to see downloads"},
      {"403, main key", true, true, false, ScriptedAnswer::apiError(403, "FORBIDDEN", "role"),
       "This API key cannot read sales reports. Add a reports key with the Sales role in Settings > Accounts."},
      {"403, reports key", true, true, true, ScriptedAnswer::apiError(403, "FORBIDDEN", "role"),
       "The reports key cannot read sales reports; it needs the Sales, Finance or Admin role."},
      // The client turns 401 into `unauthorized`: days that fail, not a refusal of the key.
      {"401", true, true, false, ScriptedAnswer::apiError(401, "NOT_AUTHORIZED", "key"),
       "Network error: No daily sales report could be downloaded: App Store Connect rejected the credentials (401): "
       "key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps scripted answers and stored vendor numbers from leaking
    // into the next one.
    testing::DemoModelFixture fresh;
    client::Account account = demo::demoAccount();
    // With the same 403 answer, this key alone decides which of the two texts is expected.
    if (c.reportsKey) account.reportsCredentials = testing::credentials("REPORTS1");
    fresh.store = std::make_shared<client::InMemoryCredentialStore>(
        c.account ? std::vector<client::Account>{account} : std::vector<client::Account>{});
    if (c.vendorNumber) fresh.storeVendorNumber();
    if (c.reports) fresh.onPath("/v1/salesReports", *c.reports);
    auto model = fresh.makeModel();
    EXPECT_EQ(failureText(await<SalesLoad>([&](Done<SalesLoad> done) {
                model->sales().loadSales(demo::testing::kQuillnote, 30, done);
              })),
              c.text);
    if (!c.vendorNumber) {
      EXPECT_EQ(model->sales().salesStore(), nullptr) << "the cache is not opened without a vendor number";
      // The missing number has to be noticed before any report is requested.
      EXPECT_EQ(fresh.countPath("/v1/salesReports"), 0);
    }
  }
}

TEST_F(AppModelSalesTest, DaysThatFailBesideCachedDaysAreCountedNotThrown) {
  fixture.storeVendorNumber();
  auto model = fixture.makeModel();
  // This load fills the cache; without it the second load would have no good days to fall back on.
  ASSERT_TRUE(loadSales(*model).ok());
  // 72 hours bring three days the cache cannot hold yet, hence at least 3 failed days below.
  fixture.clock.advance(std::chrono::hours(24 * 3));
  fixture.onPath("/v1/salesReports", ScriptedAnswer::apiError(409, "CONFLICT", "report busy"));
  const Outcome<SalesLoad> loaded = loadSales(*model);
  ASSERT_TRUE(loaded.ok()) << failureText(loaded);
  EXPECT_GE(loaded.value().failedDays, 3);
  ASSERT_TRUE(loaded.value().failureReason.has_value());
  EXPECT_THAT(*loaded.value().failureReason, HasSubstr("report busy"));
}

// The same load as `cvn sales summary`: the longest period syncs at most the days one sync asks
// for, and the SKU is only a refinement.
TEST_F(AppModelSalesTest, TheLongestPeriodSyncsAYearAndAFailedSkuReadIsNoFailure) {
  fixture.storeVendorNumber();
  // Fails the app's own path while the report path keeps answering.
  fixture.onPath(std::string("/v1/apps/") + demo::testing::kQuillnote, ScriptedAnswer::apiError(500, "SERVER", "down"));
  auto model = fixture.makeModel();
  const Outcome<SalesLoad> loaded = loadSales(*model, sales::SalesHistory::maxDays);
  ASSERT_TRUE(loaded.ok()) << failureText(loaded);
  // Here the 14 earlier days add nothing: the count stops at maxDays, where a 30-day load asks for
  // 44.
  EXPECT_EQ(dailyReports().size(), static_cast<std::size_t>(sales::SalesHistory::maxDays));
  // Shows that the failing path was really asked, so the success above is not due to a skipped
  // read.
  EXPECT_GT(fixture.countPath(std::string("/v1/apps/") + demo::testing::kQuillnote), 0);
  EXPECT_GT(loaded.value().summary.downloads, 0);
}

TEST_F(AppModelSalesTest, TheVendorNumberIsKeptPerSelectedKey) {
  fixture.store->save(testing::account("Other", "K2"));
  auto model = fixture.makeModel();
  // Attached before the first change, so that both notices are recorded.
  QSignalSpy changed(&model->catalogue(), &CatalogueModel::changed);
  // Surrounding blanks and tabs are dropped before the number is kept.
  model->sales().setVendorNumber(" \t89012345 ");
  EXPECT_EQ(model->sales().vendorNumber(), "89012345");
  EXPECT_EQ(model->sales().vendorRevision(), 1);
  EXPECT_EQ(model->catalogue().downloads().state(), Loadable<CatalogueModel::Downloads>::State::idle);
  model->sales().setVendorNumber("89012345");  // unchanged still counts: downloads load again
  EXPECT_EQ(model->sales().vendorRevision(), 2);
  // `changed` names the field it is about, so notices for other fields are left out of the count.
  const auto downloadsNotices = std::count_if(changed.begin(), changed.end(), [](const QList<QVariant>& arguments) {
    return arguments.at(0).value<CatalogueModel::Field>() == CatalogueModel::Field::downloads;
  });
  EXPECT_EQ(downloadsNotices, 2);

  model->accounts().setSelectedKeyID("K2");
  EXPECT_EQ(model->sales().vendorNumber(), "");
  // Clears the number under K2 only; the demo account's must survive, as the switch back shows.
  model->sales().setVendorNumber("");
  model->accounts().setSelectedKeyID(demo::demoAccount().credentials.keyID);
  EXPECT_EQ(model->sales().vendorNumber(), "89012345");
  model->sales().setVendorNumber("");
  EXPECT_EQ(model->sales().vendorNumber(), "");

  // With no account there is no key to keep a number under: the call changes neither the number
  // nor the revision.
  fixture.store = std::make_shared<client::InMemoryCredentialStore>();
  auto empty = fixture.makeModel();
  empty->sales().setVendorNumber("1");
  EXPECT_EQ(empty->sales().vendorRevision(), 0);
  EXPECT_EQ(empty->sales().vendorNumber(), "");
}

}  // namespace
}  // namespace cvn::app
