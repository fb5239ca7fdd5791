// `cvn screenshots upload` end to end: a plan saved in the change-set folder of a temporary home,
// applied with `cvn changes apply` against the demo server and the asset upload host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/products/step_registration.h"
#include "testing/asset_upload_host.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

// On the demo account, whose app Quillnote has an APP_IPHONE_67 set of five screenshots in every
// locale of its iOS version 2.5 being prepared.
class ScreenshotsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    products::registerSpecialSteps();
    environment["CVN_DEMO"] = "1";
    transport = host;
    std::filesystem::create_directories(home / "shots");
    // A PNG header of 1290 x 2796 and a little more.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x05\x0a\0\0\x0a\xecpixels", 30);
    platform::writeFileAtomically(home / "shots" / "10.png", png + "ten");
    platform::writeFileAtomically(home / "shots" / "9.png", png + "nine");
  }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<cvn::testing::AssetUploadHost> host = std::make_shared<cvn::testing::AssetUploadHost>(demo.server);
};

TEST_F(ScreenshotsTest, UploadPlansTheFilesAndChangesApplyUploadsThem) {
  const std::string folder = (home / "shots").string();
  EXPECT_EQ(run({"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", folder}), 1);
  EXPECT_THAT(err, HasSubstr("5 screenshot(s) already in this set; pass --replace to overwrite"));

  ASSERT_EQ(run({"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67", folder, "--replace", "--json"}), 0)
      << err;
  const JSONValue planned = JSONValue::parse(out);
  EXPECT_EQ(*planned.find("files"), JSONValue::array({"9.png", "10.png"}));
  EXPECT_EQ(*planned.find("version"), JSONValue("2.5"));
  EXPECT_EQ(*planned.find("set_exists"), JSONValue(true));
  EXPECT_EQ(*planned.find("replacing"), JSONValue(5));
  EXPECT_EQ(planned.find("items")->ifArray()->size(), 7u);

  ASSERT_EQ(run({"changes", "apply", *planned.find("changeset_id")->ifString()}), 0) << err << out;
  // The set now holds the two files, delivered, in upload order.
  JSONValue::Array names;
  demo.server->withStore([&](demo::DemoStore& store) {
    for (const demo::DemoStore::Stored* shot : store.list("appScreenshots")) {
      if (shot->attributes.at("fileName") == JSONValue("9.png") ||
          shot->attributes.at("fileName") == JSONValue("10.png")) {
        EXPECT_EQ(shot->attributes.at("assetDeliveryState"), JSONValue::object({{"state", "COMPLETE"}}));
        names.push_back(shot->attributes.at("fileName"));
      }
    }
  });
  EXPECT_EQ(JSONValue(names), JSONValue::array({"9.png", "10.png"}));
}

TEST_F(ScreenshotsTest, TextOutputAndUsage) {
  ASSERT_EQ(run({"screenshots", "upload", "Quillnote", "en-US", "APP_WATCH_ULTRA", (home / "shots" / "9.png").string(),
                 "--platform", "IOS"}),
            1);
  EXPECT_THAT(err, HasSubstr("9.png is 1290x2796, which APP_WATCH_ULTRA does not accept"));

  ASSERT_EQ(run({"screenshots", "upload", "Quillnote", "de-DE", "APP_IPHONE_65", (home / "shots" / "9.png").string()}),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("request create APP_IPHONE_65 set (de-DE) [POST /v1/appScreenshotSets]"));
  EXPECT_THAT(out, HasSubstr("screenshot-upload upload 9.png: (none) -> \"APP_IPHONE_65\""));
  EXPECT_THAT(out, HasSubstr("Version 2.5, de-DE APP_IPHONE_65: 1 file, new set"));
  // Counts take the noun in their number: the set made above holds one screenshot once applied.
  const std::size_t at = out.find("cvn changes apply ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(run({"changes", "apply", out.substr(at + 18, 36)}), 0) << err << out;
  ASSERT_EQ(run({"screenshots", "upload", "Quillnote", "de-DE", "APP_IPHONE_65", (home / "shots").string(), "--replace"}),
            0)
      << err;
  EXPECT_THAT(out, HasSubstr("Version 2.5, de-DE APP_IPHONE_65: 2 files, replacing 1 screenshot\n"));

  EXPECT_EQ(run({"screenshots", "upload", "Quillnote", "en-US", "APP_IPHONE_67"}), 2);
  EXPECT_THAT(err, HasSubstr("cvn screenshots upload <app> <locale> <display type> <file or folder>..."));
  EXPECT_EQ(run({"screenshots", "help"}), 0);
  EXPECT_THAT(out, HasSubstr("--replace"));
}

}  // namespace
}  // namespace cvn::cli::test
