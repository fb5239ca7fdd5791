// Both upload steps end to end on the demo account: plans made by the real planner (or a plan
// item for the App Review screenshot), applied by the real applier against the in-process demo
// server, with the asset upload host standing in for App Store Connect's upload handling, then
// read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/app_records.h"
#include "core/api/build_records.h"
#include "core/changes/change_set_applier.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"
#include "core/uploads/review_screenshots.h"
#include "core/uploads/screenshot_upload.h"
#include "core/uploads/upload_steps.h"
#include "testing/asset_upload_host.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"

namespace cvn::uploads {
namespace {

using api::JSONValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Quillnote: its iOS version 2.5 is being prepared, and every locale has an APP_IPHONE_67 set of
// five screenshots.
using demo::testing::kQuillnote;
constexpr std::string_view kLifetime = "6741000201";  // Quillnote's in-app purchase

// The first bytes of a PNG of `width` x `height`, then `rest`.
std::string png(std::uint32_t width, std::uint32_t height, const std::string& rest) {
  // The explicit length keeps the zero bytes, at which a plain C string would end. With the two
  // 4-byte sizes the header part comes to 24 bytes.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes + rest;
}

// Puts the real planner, store and applier on top of one seeded demo server. The client's
// transport is the upload host, which is built around that server, so API requests and file
// uploads pass through the same object and can be inspected there. Members are built in the order
// written: the host needs the demo, and the client needs the host.
class UploadsOnDemo : public ::testing::Test {
 protected:
  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  std::shared_ptr<cvn::testing::AssetUploadHost> host = std::make_shared<cvn::testing::AssetUploadHost>(demo.server);
  std::shared_ptr<client::ASCClient> client = std::make_shared<client::ASCClient>(
      demo::demoAccount().credentials, host, client::RetryPolicy::immediate(), [] { return demo::testing::fixedNow; });
  const std::string keyID = demo::demoAccount().credentials.keyID;
  changes::InMemoryChangeSetStore store;
  cvn::testing::RecordingSleep sleep;
  cvn::testing::TemporaryFolder temporary;

  // Registered without a transport, so uploads go out through the client's own, which is the host.
  void SetUp() override { registerSteps(); }

  // Makes no folders, so the name must be a plain file name. Writing the same name again replaces
  // the file.
  std::string write(const std::string& name, const std::string& content) {
    platform::writeFileAtomically(temporary.path() / name, content);
    return (temporary.path() / name).string();
  }
  ScreenshotUpload::Plan plan(std::vector<std::string> paths, std::string displayType, bool replace = false) {
    return ScreenshotUpload::plan(*client, keyID, kQuillnote, api::Platform::iOS,
                                  {"en-US", std::move(displayType), std::move(paths), replace, temporary.path()},
                                  demo::testing::fixedNow, {});
  }
  // The plan is saved first because the applier gets only its id and loads it from the store. The
  // same fixed time serves for planning and applying, so the plan has not expired.
  changes::ApplyReport apply(const changes::ChangeSet& plan) {
    store.save(plan);
    return changes::ChangeSetApplier::apply(plan.id, store, keyID, *client, demo::testing::fixedNow, sleep.function(),
                                            {});
  }
  // "<file name> <delivery state>" of each screenshot in the en-US set of `displayType` of the
  // version being prepared, as App Store Connect lists them.
  std::vector<std::string> setContents(std::string_view displayType, std::string_view versionID) {
    std::vector<std::string> out;
    for (const auto& localization :
         client->list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(versionID), {})
             .data) {
      if (localization.attributes->locale != "en-US") continue;
      const auto sets = client->list<api::AppScreenshotSetAttributes>(
          client::Endpoint("/v1/appStoreVersionLocalizations/" + localization.id + "/appScreenshotSets"), {});
      for (const auto& set : sets.data) {
        if (set.attributes->screenshotDisplayType != displayType) continue;
        for (const auto& shot : client
                                    ->list<api::ScreenshotAttributes>(
                                        client::Endpoint("/v1/appScreenshotSets/" + set.id + "/appScreenshots"), {})
                                    .data) {
          // "?" and "-" stand in for a missing name or state, so a gap shows up in the comparison
          // instead of going unseen.
          out.push_back(shot.attributes->fileName.value_or("?") + " " +
                        shot.attributes->assetDeliveryState.value_or(api::AssetDeliveryState{}).state.value_or("-"));
        }
      }
    }
    return out;
  }
};

TEST_F(UploadsOnDemo, ReplacingTheScreenshotsOfAnExistingSet) {
  // 24 header bytes and 3000 of filler make 3024; the whole content is compared again after the
  // upload.
  const std::string first = png(1290, 2796, std::string(3000, 'a'));
  const std::vector<std::string> files = {write("1.png", first), write("2.png", png(2796, 1290, "landscape"))};
  EXPECT_EQ(cvn::testing::caughtASCError([&] { plan(files, "APP_IPHONE_67"); }).errorDescription(),
            "5 screenshot(s) already in this set; pass --replace to overwrite (check --platform first: a wrong "
            "platform deletes live screenshots)");

  const ScreenshotUpload::Plan planned = plan(files, "APP_IPHONE_67", true);
  EXPECT_EQ(planned.version, "2.5");
  EXPECT_TRUE(planned.setExists);
  EXPECT_EQ(planned.replacing, 5);
  const std::string versionID = *planned.changeSet.versionID;
  // Planning alone has removed nothing: the five old screenshots are still listed.
  EXPECT_THAT(setContents("APP_IPHONE_67", versionID),
              ElementsAre("quillnote-1.png COMPLETE", "quillnote-2.png COMPLETE", "quillnote-3.png COMPLETE",
                          "quillnote-4.png COMPLETE", "quillnote-5.png COMPLETE"));

  const changes::ApplyReport report = apply(planned.changeSet);
  EXPECT_TRUE(report.isClean());
  EXPECT_EQ(report.applied.size(), 7u);
  EXPECT_THAT(setContents("APP_IPHONE_67", versionID), ElementsAre("1.png COMPLETE", "2.png COMPLETE"));
  // Each file went up in the two parts the reservation asked for, the first one whole.
  std::vector<std::string> sent;
  for (const client::HTTPRequest& request : host->offAPIRequests()) sent.push_back(request.method);
  EXPECT_THAT(sent, ElementsAre("PUT", "PUT", "PUT", "PUT"));
  // The folder name just above the last part of the upload address is the asset's id, the key
  // under which the host keeps the received bytes. Comparing them with the first file shows that
  // both parts arrived and were joined in order.
  const std::string firstAsset = fs::path(host->offAPIRequests()[0].url).parent_path().filename().string();
  EXPECT_EQ(host->received(firstAsset), first);
  // The recording sleep holds no pauses, so no step waited for a delivery or a retry.
  EXPECT_THAT(sleep.pauses(), IsEmpty());
}

TEST_F(UploadsOnDemo, AMissingSetIsCreatedAndAChangedFileStopsTheRest) {
  const std::vector<std::string> files = {write("a.png", png(2048, 2732, "a")), write("b.png", png(2048, 2732, "b"))};
  const ScreenshotUpload::Plan changed = plan(files, "APP_IPAD_PRO_3GEN_129");
  EXPECT_FALSE(changed.setExists);
  // Same length and same pixel size as planned, so the checksum alone gives the change away.
  write("a.png", png(2048, 2732, "A"));
  const changes::ApplyReport failed = apply(changed.changeSet);
  ASSERT_EQ(failed.failed.size(), 1u);
  EXPECT_EQ(failed.failed[0].error, files[0] + " changed since the plan; plan again");
  EXPECT_EQ(failed.applied.size(), 1u);  // the new set
  // b.png is unchanged, yet it is not tried once the item before it has failed.
  EXPECT_EQ(failed.notAttempted.size(), 1u);
  // The changed file was refused before any of its bytes went to the upload host.
  EXPECT_THAT(host->offAPIRequests(), IsEmpty());

  // Planned again, the set is there and empty.
  const ScreenshotUpload::Plan again = plan(files, "APP_IPAD_PRO_3GEN_129");
  // The set stays from the failed run: applied items are not undone. Planning again also takes the
  // new checksum of a.png, which lets the same file pass now.
  EXPECT_TRUE(again.setExists);
  EXPECT_EQ(again.replacing, 0);
  EXPECT_TRUE(apply(again.changeSet).isClean());
  EXPECT_THAT(setContents("APP_IPAD_PRO_3GEN_129", *again.changeSet.versionID),
              ElementsAre("a.png COMPLETE", "b.png COMPLETE"));
  // Filling the iPad set leaves the iPhone set with its five screenshots.
  EXPECT_EQ(setContents("APP_IPHONE_67", *again.changeSet.versionID).size(), 5u);
}

TEST_F(UploadsOnDemo, TheReviewScreenshotStepGivesAProductTheAppsScreenshot) {
  // The demo's screenshots carry no image asset; give each one, addressed by its file name.
  demo::testing::giveScreenshotsImages(*demo.server);
  const std::string image = png(1290, 2796, std::string(777, 'q'));
  host->serveImage("https://images.test/quillnote-1.png/1290x2796bb.png", image);

  const changes::ChangeSet plan = changes::ChangeSet::create(
      {.command = "update-iap",
       .accountKeyID = keyID,
       .appID = std::string(kQuillnote),
       .platform = "IOS",
       .items = {ReviewScreenshots::planItem(pricing::PriceKind::iap, std::string(kLifetime), "Quillnote Plus Lifetime",
                                             std::string(kQuillnote), api::Platform::iOS, false, false, std::nullopt)},
       .now = demo::testing::fixedNow});
  const changes::ApplyReport report = apply(plan);
  // gtest evaluates the streamed text only when the check fails, so front() is not called on the
  // list of a clean report.
  EXPECT_TRUE(report.isClean()) << report.problemLines().front();

  // Looks into the server's store directly instead of through the API. ASSERT_EQ returns from the
  // lambda only, which is enough to guard the access to the first element below.
  demo.server->withStore([&](demo::DemoStore& store) {
    const auto screenshots = store.list("inAppPurchaseAppStoreReviewScreenshots");
    ASSERT_EQ(screenshots.size(), 1u);
    const demo::DemoStore::Stored& made = *screenshots[0];
    EXPECT_EQ(made.attributes.at("fileName"), JSONValue("quillnote-1.png"));
    // 24 header bytes and 777 of filler make 801.
    EXPECT_EQ(made.attributes.at("fileSize"), JSONValue(image.size()));
    EXPECT_EQ(made.attributes.at("assetDeliveryState"), JSONValue::object({{"state", "COMPLETE"}}));
    EXPECT_EQ(made.relationships.at("inAppPurchaseV2"),
              JSONValue::object({{"type", "inAppPurchases"}, {"id", kLifetime}}))
        << made.relationships.at("inAppPurchaseV2").serialized();
    // The host files the bytes under the new resource's id, so this ties the stored record to the
    // content that was sent.
    EXPECT_EQ(host->received(made.id), image);
  });
}

}  // namespace
}  // namespace cvn::uploads
