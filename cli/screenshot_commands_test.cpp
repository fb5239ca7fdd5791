// `cvn screenshots upload` end to end: a plan saved in the change-set folder of a temporary home,
// applied with `cvn changes apply` against the stateful fake App Store Connect and its asset
// handling.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/client/account.h"
#include "core/client/keychain_credential_store.h"
#include "testing/asset_upload_host.h"
#include "testing/fake_asc.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

class ScreenshotsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    registerSpecialSteps();
    transport = std::make_shared<cvn::testing::AssetUploadHost>(fake);
    client::KeychainCredentialStore(keychain).save(client::Account{"Main", {"ISSUER-1", "KEY1", pem()}, std::nullopt});
    fake->put("/v1/apps/1001",
              JSONValue::object(
                  {{"type", "apps"}, {"id", "1001"}, {"attributes", JSONValue::object({{"name", "Tidewatch"}})}}));
    fake->addToList("/v1/apps/1001/appStoreVersions",
                    fake->putResource("appStoreVersions", "V2",
                                      {{"appStoreState", "PREPARE_FOR_SUBMISSION"}, {"versionString", "2.0"}}));
    fake->addToList("/v1/appStoreVersions/V2/appStoreVersionLocalizations",
                    fake->putResource("appStoreVersionLocalizations", "L1", {{"locale", "en-US"}}));
    fake->addToList("/v1/appStoreVersionLocalizations/L1/appScreenshotSets",
                    fake->putResource("appScreenshotSets", "SET1", {{"screenshotDisplayType", "APP_IPHONE_67"}}));
    fake->addToList("/v1/appScreenshotSets/SET1/appScreenshots",
                    fake->putResource("appScreenshots", "OLD", {{"fileName", "old.png"}}));
    std::filesystem::create_directories(home / "shots");
    // A PNG header of 1290 x 2796 and a little more.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x05\x0a\0\0\x0a\xecpixels", 30);
    platform::writeFileAtomically(home / "shots" / "10.png", png + "ten");
    platform::writeFileAtomically(home / "shots" / "9.png", png + "nine");
  }

  std::shared_ptr<cvn::testing::FakeASC> fake = std::make_shared<cvn::testing::FakeASC>();
};

TEST_F(ScreenshotsTest, UploadPlansTheFilesAndChangesApplyUploadsThem) {
  const std::string folder = (home / "shots").string();
  EXPECT_EQ(run({"screenshots", "upload", "1001", "en-US", "APP_IPHONE_67", folder}), 1);
  EXPECT_THAT(err, HasSubstr("1 screenshot(s) already in this set; pass --replace to overwrite"));

  ASSERT_EQ(run({"screenshots", "upload", "1001", "en-US", "APP_IPHONE_67", folder, "--replace", "--json"}), 0) << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(*planned.find("files"), JSONValue::array({"9.png", "10.png"}));
  EXPECT_EQ(*planned.find("set_exists"), JSONValue(true));
  EXPECT_EQ(*planned.find("replacing"), JSONValue(1));
  EXPECT_EQ(planned.find("items")->ifArray()->size(), 3u);
  EXPECT_TRUE(fake->writes().empty());

  ASSERT_EQ(run({"changes", "apply", *planned.find("changeset_id")->ifString()}), 0) << err << out;
  EXPECT_EQ(fake->resource("/v1/appScreenshots/OLD"), std::nullopt);
  JSONValue::Array names;
  for (std::string id : {"fake-1", "fake-2"}) {
    EXPECT_EQ(fake->attribute("/v1/appScreenshots/" + id, "assetDeliveryState"),
              JSONValue::object({{"state", "COMPLETE"}}));
    names.push_back(*fake->attribute("/v1/appScreenshots/" + id, "fileName"));
  }
  EXPECT_EQ(JSONValue(names), JSONValue::array({"9.png", "10.png"}));
}

TEST_F(ScreenshotsTest, TextOutputAndUsage) {
  ASSERT_EQ(run({"screenshots", "upload", "1001", "en-US", "APP_WATCH_ULTRA", (home / "shots" / "9.png").string(),
                 "--platform", "IOS"}),
            1);
  EXPECT_THAT(err, HasSubstr("9.png is 1290x2796, which APP_WATCH_ULTRA does not accept"));

  fake->remove("/v1/appScreenshots/OLD");
  ASSERT_EQ(run({"screenshots", "upload", "1001", "en-US", "APP_IPHONE_67", (home / "shots" / "9.png").string()}), 0)
      << err;
  EXPECT_THAT(out, HasSubstr("screenshot-upload upload 9.png: (none) -> \"APP_IPHONE_67\""));
  EXPECT_THAT(out, HasSubstr("Version 2.0, en-US APP_IPHONE_67: 1 file(s), replacing 0 screenshot(s)"));

  EXPECT_EQ(run({"screenshots", "upload", "1001", "en-US", "APP_IPHONE_67"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn screenshots upload <app> <locale> <display type> <file or folder>..."));
  EXPECT_EQ(run({"screenshots", "help"}), 0);
  EXPECT_THAT(out, HasSubstr("--replace"));
}

}  // namespace
}  // namespace cvn::cli::test
