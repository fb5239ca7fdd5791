/*
 * Exercises the step that reuses an app's own screenshot as a product's review screenshot. Two
 * scripted transports keep the traffic apart: one answers the API calls, the other the image
 * download and the upload operations, so what went where can be checked on each side. The fixture
 * scripts the reads for app A1, and a test then overrides just the answers it is about. Cases
 * about the whole step go through run, those about choosing and fetching an image call
 * appScreenshot directly, and planItem is checked with no transport at all.
 */
#include "core/uploads/review_screenshots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/localization/testing/listing_asc.h"
#include "core/uploads/asset_upload.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"

namespace cvn::uploads::ReviewScreenshots {
namespace {

using api::ASCError;
using api::JSONValue;
using cvn::testing::caughtASCError;
using cvn::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace t = cvn::localization::testing;

// SC1's template with its placeholders filled in: 1290 for {w}, 2796 for {h}, "bb" for {c} and
// "png" for {f}. An address expanded in another way misses this answer and gets the catch-all one.
constexpr std::string_view kImageURL = "https://img.test/shot/1290x2796bb.png";

// The scripted transport matches whole request lines, so the limit has to be part of the key:
// listOf("/v1/x", "50") gives "GET /v1/x?limit=50".
std::string listOf(std::string_view path, std::string_view limit) {
  return "GET " + std::string(path) + "?limit=" + std::string(limit);
}

// A missing fileName or templateURL leaves the attribute out instead of sending null. Without a
// template the width and height go too, because they sit inside imageAsset.
JSONValue screenshot(std::string id, std::optional<std::string> fileName, std::optional<std::string> templateURL,
                     int width = 1290, int height = 2796) {
  JSONValue::Object attributes;
  if (fileName) attributes.emplace("fileName", *fileName);
  if (templateURL) {
    attributes.emplace("imageAsset",
                       JSONValue::object({{"templateUrl", *templateURL}, {"width", width}, {"height", height}}));
  }
  return t::resource("appScreenshots", std::move(id), JSONValue(std::move(attributes)));
}

JSONValue set(std::string id, std::string displayType) {
  return t::resource("appScreenshotSets", std::move(id),
                     JSONValue::object({{"screenshotDisplayType", std::move(displayType)}}));
}

// The app "A1": newest version V2 with localizations en-US (L-en) and de-DE, whose en-US set
// SET67 holds two screenshots; the image of the first is served on the upload transport.
class ReviewScreenshotTest : public ::testing::Test {
 protected:
  t::ListingASC asc;
  // Stands in for the bare transport, so it must see the image download and the upload operations
  // but no API call.
  cvn::testing::ScriptedTransport uploads;
  cvn::testing::RecordingSleep sleep;

  void SetUp() override {
    // V2 stands between an older version and one without a creation date, so neither taking the
    // first nor the last entry finds it. An undated version must not win over a dated one.
    asc.serveVersions("A1", {t::version("V1", "1.0", "READY_FOR_SALE", "2024-01-01T00:00:00Z"),
                             t::version("V2", "2.0", "PREPARE_FOR_SUBMISSION", "2024-06-01T00:00:00Z"),
                             t::version("V0", "0.9", "PREPARE_FOR_SUBMISSION", std::nullopt)});
    // de-DE comes first, so reaching L-en proves that en-US is searched for and not merely taken
    // by position.
    asc.serveVersionLocalizations("V2", {t::localization("L-de", "de-DE"), t::localization("L-en", "en-US")});
    sets({set("SET67", "APP_IPHONE_67")});
    // The two differ on purpose: SC1 has a name and a template with placeholders, SC2 has no name
    // and a plain address, which brings the fallback file name into play.
    shots("SET67", {screenshot("SC1", "home.png", "https://img.test/shot/{w}x{h}{c}.{f}"),
                    screenshot("SC2", std::nullopt, "https://img.test/last.png")});
    uploads.on("GET " + std::string(kImageURL), ScriptedAnswer::status(200, "PNGDATA"));
    uploads.on("GET https://img.test/last.png", ScriptedAnswer::status(200, "LASTPNG"));
    uploads.otherwise(ScriptedAnswer::status(200));
  }

  // Tests call this again after SetUp and rely on the later answer for the same request line
  // replacing the earlier one.
  void sets(std::vector<JSONValue> data) {
    asc.transport->on(listOf("/v1/appStoreVersionLocalizations/L-en/appScreenshotSets", "50"),
                      ScriptedAnswer::status(200, t::listPage(std::move(data))));
  }
  // The set id is part of the request line, so screenshots scripted for one set are not served for
  // another. That is how a test sees which set was chosen.
  void shots(const std::string& setID, std::vector<JSONValue> data) {
    asc.transport->on(listOf("/v1/appScreenshotSets/" + setID + "/appScreenshots", "50"),
                      ScriptedAnswer::status(200, t::listPage(std::move(data))));
  }
  // The caller gives the version prefix with the path, because in-app purchases are read under /v2
  // and subscriptions under /v1.
  void existing(std::string_view productPath, ScriptedAnswer answer) {
    asc.transport->on("GET " + std::string(productPath) + "/appStoreReviewScreenshot", std::move(answer));
  }
  // Answers the reservation, commit and delivery read of `type` with the asset "NEW".
  void acceptUploads(const std::string& type) {
    // The reservation hands out a single upload operation holding nothing but an address. The
    // whole image then goes there in one request on the upload transport.
    asc.transport->on(
        "POST /v1/" + type,
        ScriptedAnswer::status(
            201,
            JSONValue::object({{"data", t::resource(type, "NEW",
                                                    JSONValue::object({{"uploadOperations",
                                                                        JSONValue::array({JSONValue::object(
                                                                            {{"url", "https://up.test/NEW"}})})}}))}})
                .serialized()));
    asc.transport->on("PATCH /v1/" + type + "/NEW", ScriptedAnswer::status(200, ""));
    // COMPLETE on the first read ends the wait for delivery, so a successful run shows exactly one
    // such GET.
    asc.transport->on(
        "GET /v1/" + type + "/NEW",
        ScriptedAnswer::status(
            200, JSONValue::object(
                     {{"data", t::resource(type, "NEW",
                                           JSONValue::object(
                                               {{"assetDeliveryState", JSONValue::object({{"state", "COMPLETE"}})}}))}})
                     .serialized()));
  }
  std::optional<std::string> run(const JSONValue& payload) {
    // A default stop token has no stop state, so no run started here can be cancelled.
    return ReviewScreenshots::run(payload, *asc.client, uploads, sleep.function(), {});
  }
  // Gives the body of the first request with this line, also when several runs have sent it. The
  // line must be one that carries a body, since the optional is dereferenced; with no match the
  // result is a default JSON value.
  JSONValue bodyOf(std::string_view line) const {
    for (const client::HTTPRequest& request : asc.transport->requests()) {
      if (cvn::testing::ScriptedTransport::requestLine(request) == line) return JSONValue::parse(*request.body);
    }
    return {};
  }
};

// The smallest usable payload. Without "platform", "force" and "last" the step works on iOS, keeps
// an existing screenshot and takes the first one of the set.
const JSONValue kIAP = JSONValue::object({{"kind", "iap"}, {"product", "P1"}, {"app", "A1"}});

// The payload is a copy, so kIAP itself stays as it is for the next case. An existing key is
// overwritten and a new one added; the payload must be an object.
JSONValue with(JSONValue payload, std::string key, JSONValue value) {
  payload.ifObject()->insert_or_assign(std::move(key), std::move(value));
  return payload;
}

TEST_F(ReviewScreenshotTest, AnExistingScreenshotStaysUnlessForceIsTheBooleanTrue) {
  existing("/v2/inAppPurchases/P1", ScriptedAnswer::status(200, R"({"data": {"type": "x", "id": "OLD"}})"));
  // The key is absent, then the string "true", then false; none of them may count as a wish to
  // replace.
  for (const JSONValue& payload : {kIAP, with(kIAP, "force", "true"), with(kIAP, "force", false)}) {
    EXPECT_EQ(run(payload), "OLD");
  }
  // One read for each of the three payloads and nothing more: when the screenshot stays, the app's
  // versions and sets are not looked up.
  EXPECT_THAT(asc.lines(), ElementsAre("GET /v2/inAppPurchases/P1/appStoreReviewScreenshot",
                                       "GET /v2/inAppPurchases/P1/appStoreReviewScreenshot",
                                       "GET /v2/inAppPurchases/P1/appStoreReviewScreenshot"));
  EXPECT_THAT(uploads.requests(), IsEmpty());
}

TEST_F(ReviewScreenshotTest, ForceDownloadsTheImageBeforeDeletingTheOldScreenshotThenUploadsIt) {
  existing("/v1/subscriptions/S1", ScriptedAnswer::status(200, R"({"data": {"type": "x", "id": "OLD"}})"));
  acceptUploads("subscriptionAppStoreReviewScreenshots");
  // The deletion path takes its resource type from the product's kind, not from the "x" in the
  // answer above.
  asc.transport->on("DELETE /v1/subscriptionAppStoreReviewScreenshots/OLD", ScriptedAnswer::status(204));
  bool deletedBeforeDownload = false;
  // Replaces the fixture's answer with a handler that runs at the moment of the download. The two
  // transports keep separate request lists, so the order between the download and the DELETE can
  // only be seen from inside it.
  uploads.on("GET " + std::string(kImageURL), ScriptedAnswer([&](const client::HTTPRequest& request, std::stop_token) {
               deletedBeforeDownload = asc.transport->count("DELETE /v1/subscriptionAppStoreReviewScreenshots/OLD") > 0;
               // No headers at all means no bearer token goes to the image host.
               EXPECT_THAT(request.headers, IsEmpty());
               EXPECT_EQ(request.timeout, 60);
               return client::HTTPResponse{200, "PNGDATA", std::nullopt};
             }));

  // "app" takes the subscription resources.
  EXPECT_EQ(run(JSONValue::object({{"kind", "app"}, {"product", "S1"}, {"app", "A1"}, {"force", true}})), "NEW");

  EXPECT_FALSE(deletedBeforeDownload);
  // The old screenshot is deleted only after all the reads and before the new one is reserved.
  EXPECT_THAT(asc.lines(), ElementsAre("GET /v1/subscriptions/S1/appStoreReviewScreenshot",
                                       "GET /v1/apps/A1/appStoreVersions?filter%5Bplatform%5D=IOS&limit=200",
                                       "GET /v1/appStoreVersions/V2/appStoreVersionLocalizations?limit=200",
                                       listOf("/v1/appStoreVersionLocalizations/L-en/appScreenshotSets", "50"),
                                       listOf("/v1/appScreenshotSets/SET67/appScreenshots", "50"),
                                       "DELETE /v1/subscriptionAppStoreReviewScreenshots/OLD",
                                       "POST /v1/subscriptionAppStoreReviewScreenshots",
                                       "PATCH /v1/subscriptionAppStoreReviewScreenshots/NEW",
                                       "GET /v1/subscriptionAppStoreReviewScreenshots/NEW"));
  // The file name is SC1's, and the size 7 is the length of "PNGDATA".
  EXPECT_EQ(bodyOf("POST /v1/subscriptionAppStoreReviewScreenshots"), JSONValue::parse(R"({"data": {
      "type": "subscriptionAppStoreReviewScreenshots", "attributes": {"fileName": "home.png", "fileSize": 7},
      "relationships": {"subscription": {"data": {"type": "subscriptions", "id": "S1"}}}}})"));
  // The checksum is taken over the downloaded bytes, the same ones that are uploaded.
  EXPECT_EQ(*bodyOf("PATCH /v1/subscriptionAppStoreReviewScreenshots/NEW").find("data"),
            JSONValue::parse(R"({"type": "subscriptionAppStoreReviewScreenshots", "id": "NEW",
                "attributes": {"uploaded": true, "sourceFileChecksum": ")" +
                             md5Hex(md5("PNGDATA")) + R"("}})"));
  // The first request is the image download, the second the upload operation, which must carry the
  // downloaded bytes unchanged.
  ASSERT_EQ(uploads.requests().size(), 2u);
  EXPECT_EQ(uploads.requests()[1].body, "PNGDATA");
}

TEST_F(ReviewScreenshotTest, AFailingDownloadLeavesTheOldScreenshotInPlace) {
  existing("/v2/inAppPurchases/P1", ScriptedAnswer::status(200, R"({"data": {"type": "x", "id": "OLD"}})"));
  // Only a 200 with a non-empty body counts as a download. An empty 200 is refused, and so is a
  // 201 that does carry bytes.
  for (auto [answer, message] : std::vector<std::pair<ScriptedAnswer, std::string>>{
           {ScriptedAnswer::status(404, "gone"), "Network error: Screenshot download HTTP 404"},
           {ScriptedAnswer::status(200, ""), "Network error: Screenshot download HTTP 200"},
           {ScriptedAnswer::status(201, "PNG"), "Network error: Screenshot download HTTP 201"}}) {
    uploads.on("GET " + std::string(kImageURL), answer);
    EXPECT_EQ(caughtASCError([&] { run(with(kIAP, "force", true)); }).errorDescription(), message);
  }
  // Nothing but reads reached the API, so no DELETE was sent and the product still has its old
  // screenshot.
  for (const std::string& line : asc.lines()) EXPECT_THAT(line, ::testing::StartsWith("GET ")) << line;
}

TEST_F(ReviewScreenshotTest, AnyFailureOfTheExistingScreenshotReadCountsAsNone) {
  acceptUploads("inAppPurchaseAppStoreReviewScreenshots");
  // An API error, a null "data", a body that is not JSON and a transport failure: each must lead
  // on to a complete upload instead of ending the run.
  for (ScriptedAnswer answer :
       {ScriptedAnswer::apiError(404, "NOT_FOUND", "none"), ScriptedAnswer::status(200, R"({"data": null})"),
        ScriptedAnswer::status(200, "not json"), ScriptedAnswer::failure()}) {
    existing("/v2/inAppPurchases/P1", answer);
    EXPECT_EQ(run(kIAP), "NEW");
  }
  // The count adds up over the loop, one reservation for each of the four answers.
  EXPECT_EQ(asc.transport->count("POST /v1/inAppPurchaseAppStoreReviewScreenshots"), 4u);
  // The relationship is called inAppPurchaseV2 while the linked type remains inAppPurchases.
  // Subscriptions have no such difference in their names.
  EXPECT_EQ(bodyOf("POST /v1/inAppPurchaseAppStoreReviewScreenshots"), JSONValue::parse(R"({"data": {
      "type": "inAppPurchaseAppStoreReviewScreenshots", "attributes": {"fileName": "home.png", "fileSize": 7},
      "relationships": {"inAppPurchaseV2": {"data": {"type": "inAppPurchases", "id": "P1"}}}}})"));
}

TEST_F(ReviewScreenshotTest, APayloadWithoutUsableKindProductOrAppIsRefusedBeforeAnyRead) {
  // The values are a null, a string that is no object, a kind in the wrong case, values of the
  // wrong type, a null app and an object with no app.
  for (const JSONValue& payload :
       {JSONValue(), JSONValue("iap"), with(kIAP, "kind", "IAP"), with(kIAP, "kind", 1), with(kIAP, "product", 7),
        with(kIAP, "app", JSONValue()), JSONValue::object({{"kind", "subscription"}, {"product", "S1"}})}) {
    EXPECT_EQ(caughtASCError([&] { run(payload); }).errorDescription(), "review-screenshot step is missing its product")
        << payload.serialized();
  }
  EXPECT_THAT(asc.lines(), IsEmpty());
}

TEST_F(ReviewScreenshotTest, PlatformOtherThanAnExactAPIValueMeansIOS) {
  // macOS gets an empty version list, so that run ends at the versions read, while the iOS runs go
  // on to the reservation and fail there. The unscripted read of an existing screenshot counts as
  // none and stops neither.
  asc.serveVersions("A1", {}, api::Platform::macOS);
  for (const JSONValue& platform : {JSONValue("ios"), JSONValue(7), JSONValue("mac_os"), JSONValue("MAC_OS")}) {
    EXPECT_THROW(run(with(kIAP, "platform", platform)), ASCError);  // no upload is scripted
  }
  // "ios", the number 7 and "mac_os" fall back to iOS, which makes three; only "MAC_OS" asks for
  // macOS.
  EXPECT_EQ(asc.transport->count(t::ListingASC::versionsLine("A1", api::Platform::iOS)), 3u);
  EXPECT_EQ(asc.transport->count(t::ListingASC::versionsLine("A1", api::Platform::macOS)), 1u);
}

TEST_F(ReviewScreenshotTest, TheSetOfTheMostPreferredIPhoneSizeWinsElseTheFirstSet) {
  struct Case {
    std::vector<JSONValue> sets;
    std::string chosen;
  };
  // In turn: the preferred size wins although it is listed second, an iPhone set beats an iPad set
  // listed first, the first set is taken when there is no iPhone one, and a set without attributes
  // is passed over.
  const std::vector<Case> cases = {
      {{set("S65", "APP_IPHONE_65"), set("S67", "APP_IPHONE_67")}, "S67"},
      {{set("SPAD", "APP_IPAD_PRO_3GEN_129"), set("S58", "APP_IPHONE_58")}, "S58"},
      {{set("SPAD", "APP_IPAD_PRO_3GEN_129"), set("SMAC", "APP_DESKTOP")}, "SPAD"},
      {{t::resource("appScreenshotSets", "SBARE"), set("S65", "APP_IPHONE_65")}, "S65"},
  };
  for (const Case& c : cases) {
    sets(c.sets);
    // Screenshots are scripted just for the set that should win, so a wrong choice cannot yield
    // "chosen.png".
    shots(c.chosen, {screenshot("X", "chosen.png", "https://img.test/last.png")});
    EXPECT_EQ(appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {}).fileName, "chosen.png")
        << c.chosen;
  }
}

TEST_F(ReviewScreenshotTest, TheURLTemplateGetsEveryPlaceholderReplaced) {
  uploads.otherwise(ScriptedAnswer::status(200, "IMG"));
  // {w} and {f} each occur twice, so replacing only the first occurrence would fail. An address
  // without placeholders must come through unchanged.
  for (auto [templateURL, downloaded] : std::vector<std::pair<std::string, std::string>>{
           {"https://img.test/{w}/{w}x{h}{c}.{f}?f={f}", "https://img.test/1290/1290x2796bb.png?f=png"},
           {"https://img.test/plain.png", "https://img.test/plain.png"}}) {
    shots("SET67", {screenshot("X", "x.png", templateURL)});
    appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {});
    EXPECT_EQ(uploads.requests().back().url, downloaded);
  }
  const std::size_t downloads = uploads.requests().size();
  // The spaces survive the expansion and make the address unusable. This has to be noticed before
  // sending, hence the unchanged request count below.
  shots("SET67", {screenshot("X", "x.png", "https://img.test/{w} x {h}.png")});
  EXPECT_EQ(caughtASCError([&] {
              appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {});
            }).errorDescription(),
            "Bad screenshot URL");
  EXPECT_EQ(uploads.requests().size(), downloads);
}

TEST_F(ReviewScreenshotTest, TakesTheFirstOrLastScreenshotOfTheNewestVersionWithItsFileName) {
  const Image first = appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {});
  EXPECT_EQ(first.data, "PNGDATA");
  EXPECT_EQ(first.fileName, "home.png");
  const Image last = appScreenshot("A1", api::Platform::iOS, true, *asc.client, uploads, {});
  EXPECT_EQ(last.data, "LASTPNG");
  // SC2 carries no fileName, so this is the fallback name.
  EXPECT_EQ(last.fileName, "review-screenshot.png");
  // No en-US localization: the first one.
  asc.serveVersionLocalizations("V2", {t::localization("L-en", "de-DE"), t::localization("L-fr", "en-us")});
  EXPECT_EQ(appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {}).fileName, "home.png");
}

TEST_F(ReviewScreenshotTest, RefusesWhenThereIsNothingToReuse) {
  struct Case {
    std::function<void()> change;
    std::string message;
  };
  // The order matters, because each change stays in force for the cases after it. They go from the
  // screenshot back to the version, so each new failure comes earlier in the lookup than those
  // left behind and is the one reported.
  const std::vector<Case> cases = {
      {[&] { shots("SET67", {screenshot("X", "x.png", std::nullopt)}); },
       "The screenshot set is empty or has no asset"},
      {[&] { shots("SET67", {}); }, "The screenshot set is empty or has no asset"},
      {[&] { sets({}); }, "The app has no screenshots to reuse"},
      {[&] { asc.serveVersionLocalizations("V2", {}); }, "No version localization to take a screenshot from"},
      {[&] { asc.serveVersions("A1", {}); }, "No App Store version to take a screenshot from"},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(caughtASCError([&] {
                appScreenshot("A1", api::Platform::iOS, false, *asc.client, uploads, {});
              }).errorDescription(),
              c.message);
  }
}

TEST(ReviewScreenshotPlanItem, CarriesTheKindAndForceInItsResourceTypeAndPayload) {
  const changes::ChangeItem iap =
      planItem(pricing::PriceKind::iap, "P1", "Gems", "A1", api::Platform::macOS, false, true, std::nullopt);
  EXPECT_EQ(iap.action, "review-screenshot");
  EXPECT_EQ(iap.resourceType, "inAppPurchaseAppStoreReviewScreenshots");
  EXPECT_EQ(iap.resourceID, "P1");
  EXPECT_EQ(iap.field, "review screenshot Gems");
  EXPECT_EQ(iap.newValue, "the app's screenshot");
  EXPECT_EQ(iap.locale, std::nullopt);
  EXPECT_EQ(iap.oldValue, std::nullopt);
  // The whole payload is compared: "force" and "last" are written even when false, while "group"
  // is left out when not given.
  EXPECT_EQ(iap.payload, JSONValue::parse(R"({"kind": "iap", "product": "P1", "app": "A1", "platform": "MAC_OS",
                                              "force": false, "last": true})"));
  const changes::ChangeItem subscription =
      planItem(pricing::PriceKind::subscription, "S1", "Pro", "A1", api::Platform::iOS, true, false, "offer");
  EXPECT_EQ(subscription.resourceType, "subscriptionAppStoreReviewScreenshots");
  EXPECT_EQ(subscription.newValue, "replace with the app's screenshot");
  // Stops the test here if the key is missing, since the next line dereferences the pointer.
  ASSERT_NE(subscription.payload->find("group"), nullptr);
  EXPECT_EQ(*subscription.payload->find("group"), JSONValue("offer"));
}

}  // namespace
}  // namespace cvn::uploads::ReviewScreenshots
