/*
 * Checks how JSON becomes API records and how the records' own helpers choose and order resources.
 * The decoding tests pass an attributes object through attributesOf, which runs it through a whole
 * list document, or through fails, which reports whether decoding was refused. The rule they pin
 * down is that a missing or null key leaves the field absent and an unknown key is ignored, while
 * a value of the wrong JSON type is an error. The remaining tests build resources by hand or
 * decode documents whose data may be absent. No state is shared, so the tests can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>

#include "core/api/app_records.h"
#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/product_records.h"
#include "core/api/review_records.h"

namespace cvn::api {
namespace {

// Decodes `attributes` as the attributes of one resource of a list page.
template <class A>
std::optional<A> attributesOf(const std::string& attributes) {
  // The text is spliced in unquoted, so it must be a complete JSON value such as {"name":"N"}. A
  // DecodingError passes through to the caller, which is what fails relies on.
  auto doc = decode<ListDocument<A>>(R"({"data":[{"type":"t","id":"1","attributes":)" + attributes + "}]}");
  return doc.data.at(0).attributes;
}

// True only when decoding throws DecodingError. Any other exception escapes and fails the test, so
// a crash elsewhere in the decoder can't pass for a proper refusal. The decoded value is dropped:
// a record with absent fields still counts as success.
template <class A>
bool fails(const std::string& attributes) {
  try {
    attributesOf<A>(attributes);
    return false;
  } catch (const DecodingError&) {
    return true;
  }
}

// Builds two different undated cases: attributes present with createdDate nullopt, and, with
// withAttributes false, no attributes at all. In the second case createdDate is ignored.
Resource<AppStoreVersionAttributes> version(const std::string& id, std::optional<std::string> createdDate,
                                            bool withAttributes = true) {
  Resource<AppStoreVersionAttributes> r{.id = id, .type = "appStoreVersions"};
  if (withAttributes) r.attributes = AppStoreVersionAttributes{.createdDate = std::move(createdDate)};
  return r;
}

// Reduces resources to their ids so that an order can be compared, and printed on failure, as a
// list of strings.
std::vector<std::string> ids(const std::vector<Resource<AppStoreVersionAttributes>>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.id);
  return out;
}

// Decodes `attributes`, written with every key the record is documented to have, and expects the
// record to declare exactly `count` fields and every one of them to have been read: a key the
// record misses or misspells leaves its field absent (data silently dropped).
template <class A>
void expectEveryFieldRead(const std::string& attributes, std::size_t count) {
  // One test calls this helper for many records; the trace adds the JSON text to each failure and
  // so tells which record it belongs to.
  SCOPED_TRACE(attributes);
  const auto record = attributesOf<A>(attributes);
  // Guards the dereference of record below. A failed ASSERT leaves only this helper, so the
  // calling test goes on to its next record.
  ASSERT_TRUE(record.has_value());
  // The walk below sees only what A::fields lists, so an entry dropped from that table would go
  // unnoticed without the count. Adding or removing a field therefore means changing both the JSON
  // and the number at the call.
  EXPECT_EQ(std::tuple_size_v<std::remove_cvref_t<decltype(A::fields)>>, count);
  // f.member is a pointer to member, so the same lambda serves fields of different types. Only
  // presence is tested: false, 0, {} and [] count as read, but null would not.
  auto expectRead = [&](const auto& f) { EXPECT_TRUE(((*record).*(f.member)).has_value()) << f.key; };
  // The comma fold visits the table's entries from left to right and carries on after a failed
  // EXPECT, so one run names all the unread keys of a record.
  std::apply([&](const auto&... f) { (expectRead(f), ...); }, A::fields);
}

TEST(RecordKeysTest, EveryDocumentedKeyIsRead) {
  // Worked through: the object has four keys and the table must have 4 entries, each filled. If
  // the table spelled "bundleId" differently, the count would still match, but that field would
  // stay absent and be named in the failure.
  expectEveryFieldRead<AppAttributes>(R"({"name":"t","bundleId":"t","sku":"t","primaryLocale":"t"})", 4);
  expectEveryFieldRead<AppStoreVersionAttributes>(
      R"({"platform":"t","versionString":"t","appStoreState":"t","appVersionState":"t","copyright":"t",
          "releaseType":"t","earliestReleaseDate":"t","createdDate":"t"})",
      8);
  expectEveryFieldRead<AppStoreVersionLocalizationAttributes>(
      R"({"locale":"t","description":"t","keywords":"t","marketingUrl":"t","promotionalText":"t","supportUrl":"t",
          "whatsNew":"t"})",
      7);
  expectEveryFieldRead<AppInfoAttributes>(R"({"appStoreState":"t","state":"t","appStoreAgeRating":"t"})", 3);
  expectEveryFieldRead<AppInfoLocalizationAttributes>(
      R"({"locale":"t","name":"t","subtitle":"t","privacyPolicyUrl":"t","privacyChoicesUrl":"t"})", 5);

  expectEveryFieldRead<InAppPurchaseAttributes>(
      R"({"name":"t","productId":"t","inAppPurchaseType":"t","state":"t","reviewNote":"t","familySharable":true,
          "contentHosting":false})",
      7);
  expectEveryFieldRead<ProductLocalizationAttributes>(
      R"({"locale":"t","name":"t","description":"t","customAppName":"t","state":"t"})", 5);
  expectEveryFieldRead<SubscriptionGroupAttributes>(R"({"referenceName":"t"})", 1);
  expectEveryFieldRead<SubscriptionAttributes>(
      R"({"name":"t","productId":"t","familySharable":true,"state":"t","subscriptionPeriod":"t","reviewNote":"t",
          "groupLevel":1})",
      7);
  expectEveryFieldRead<SubscriptionPriceAttributes>(R"({"startDate":"t","preserved":true})", 2);
  expectEveryFieldRead<ScheduledPriceAttributes>(R"({"startDate":"t","endDate":"t","manual":true})", 3);
  expectEveryFieldRead<PricePointAttributes>(R"({"customerPrice":"t","proceeds":"t","proceedsYear2":"t"})", 3);
  expectEveryFieldRead<TerritoryAttributes>(R"({"currency":"t"})", 1);
  expectEveryFieldRead<AvailabilityAttributes>(R"({"availableInNewTerritories":true})", 1);
  expectEveryFieldRead<TerritoryAvailabilityAttributes>(
      R"({"available":true,"releaseDate":"t","preOrderEnabled":false,"contentStatuses":["t"]})", 4);
  expectEveryFieldRead<OfferCodeAttributes>(
      R"({"name":"t","customerEligibilities":["t"],"offerEligibility":"t","duration":"t","offerMode":"t",
          "numberOfPeriods":1,"totalNumberOfCodes":1,"productionCodeCount":1,"sandboxCodeCount":1,"active":true,
          "autoRenewEnabled":true,"referenceName":"t"})",
      12);
  expectEveryFieldRead<OfferCodeBatchAttributes>(
      R"({"customCode":"t","numberOfCodes":1,"createdDate":"t","expirationDate":"t","active":true})", 5);
  expectEveryFieldRead<WinBackOfferAttributes>(
      R"({"referenceName":"t","offerId":"t","duration":"t","offerMode":"t","periodCount":1,
          "customerEligibilityPaidSubscriptionDurationInMonths":1,
          "customerEligibilityTimeSinceLastSubscribedInMonths":{"minimum":1,"maximum":2},
          "customerEligibilityWaitBetweenOffersInMonths":1,"startDate":"t","endDate":"t","priority":"t",
          "promotionIntent":"t"})",
      12);
  // The outer check shows only that the range object was present, not that its members were read,
  // so nested records get a call of their own. The same goes for the image asset, delivery state,
  // error and header records below.
  expectEveryFieldRead<WinBackOfferAttributes::MonthRange>(R"({"minimum":1,"maximum":2})", 2);

  expectEveryFieldRead<BuildAttributes>(
      R"({"version":"t","uploadedDate":"t","expirationDate":"t","expired":true,"minOsVersion":"t",
          "processingState":"t","usesNonExemptEncryption":false})",
      7);
  expectEveryFieldRead<PreReleaseVersionAttributes>(R"({"version":"t","platform":"t"})", 2);
  expectEveryFieldRead<AppStoreReviewDetailAttributes>(
      R"({"contactFirstName":"t","contactLastName":"t","contactPhone":"t","contactEmail":"t","demoAccountName":"t",
          "demoAccountPassword":"t","demoAccountRequired":true,"notes":"t"})",
      8);
  expectEveryFieldRead<AppCategoryAttributes>(R"({"platforms":["t"]})", 1);
  expectEveryFieldRead<ReviewSubmissionAttributes>(R"({"platform":"t","submittedDate":"t","state":"t"})", 3);
  expectEveryFieldRead<ReviewSubmissionItemAttributes>(R"({"state":"t"})", 1);
  expectEveryFieldRead<BundleIDAttributes>(R"({"identifier":"t","name":"t","platform":"t","seedId":"t"})", 4);
  expectEveryFieldRead<AppScreenshotSetAttributes>(R"({"screenshotDisplayType":"t"})", 1);
  // Empty objects and an empty array are enough here, because an object without keys still yields
  // a present record.
  expectEveryFieldRead<ScreenshotAttributes>(
      R"({"fileSize":1,"fileName":"t","sourceFileChecksum":"t","imageAsset":{},"assetDeliveryState":{},
          "uploadOperations":[]})",
      6);
  // The braces in the template are outside URL syntax, so this also shows that templateUrl is
  // taken as plain text and not put through URL parsing.
  expectEveryFieldRead<ImageAsset>(R"({"templateUrl":"t{w}","width":1,"height":1})", 3);
  expectEveryFieldRead<AssetDeliveryState>(R"({"state":"t","errors":[],"warnings":[]})", 3);
  expectEveryFieldRead<AssetDeliveryState::AssetError>(R"({"code":"t","description":"t"})", 2);
  expectEveryFieldRead<UploadOperation>(
      R"({"method":"t","url":"https://upload.example.com/1","length":1,"offset":0,"requestHeaders":[]})", 5);
  expectEveryFieldRead<UploadOperation::Header>(R"({"name":"t","value":"t"})", 2);

  expectEveryFieldRead<CustomerReviewAttributes>(
      R"({"rating":5,"title":"t","body":"t","reviewerNickname":"t","createdDate":"t","territory":"t"})", 6);
  expectEveryFieldRead<CustomerReviewResponseAttributes>(R"({"responseBody":"t","lastModifiedDate":"t","state":"t"})",
                                                         3);
}

TEST(AppRecordsTest, Decoding) {
  // Null leaves sku absent and the unknown key "extra" is skipped, so keys added by the server
  // don't break decoding.
  const auto app = attributesOf<AppAttributes>(R"({"name":"N","bundleId":"com.x","sku":null,"extra":5})");
  EXPECT_EQ(app->name, "N");
  EXPECT_EQ(app->bundleId, "com.x");
  EXPECT_FALSE(app->sku.has_value());
  EXPECT_TRUE(fails<AppAttributes>(R"({"name":3})"));

  // States the program has no constant for must survive as their raw text instead of failing the
  // whole record.
  const auto v = attributesOf<AppStoreVersionAttributes>(R"({"appStoreState":"BRAND_NEW_STATE","platform":"WATCH_OS"})");
  EXPECT_EQ(v->appStoreState->rawValue(), "BRAND_NEW_STATE");
  EXPECT_EQ(v->platform, "WATCH_OS");
  EXPECT_TRUE(fails<AppStoreVersionAttributes>(R"({"appStoreState":1})"));
  const auto empty = attributesOf<AppInfoLocalizationAttributes>("{}");
  // Each operand tests presence, not content: a field holding an empty string would make the chain
  // true.
  EXPECT_FALSE(empty->name || empty->locale || empty->subtitle || empty->privacyPolicyUrl || empty->privacyChoicesUrl);
}

// The fields are set one after the other to show precedence: nothing set gives nullopt,
// appStoreState alone is used, and appVersionState wins once both are present.
TEST(AppRecordsTest, EffectiveState) {
  AppStoreVersionAttributes a;
  EXPECT_FALSE(a.effectiveState().has_value());
  a.appStoreState = VersionState::readyForSale;
  EXPECT_EQ(a.effectiveState(), "READY_FOR_SALE");
  a.appVersionState = "PREPARE_FOR_SUBMISSION";
  EXPECT_EQ(a.effectiveState(), "PREPARE_FOR_SUBMISSION");
}

// newA and newB name the same instant with and without a fraction, so their input order must be
// kept. The three entries without a usable date go last, also in input order, whether the date is
// unparsable, the attributes are missing or only the date is.
TEST(AppRecordsTest, SortsNewestFirstAndStably) {
  std::vector<Resource<AppStoreVersionAttributes>> versions{
      version("undated1", "not a date"),
      version("old", "2023-01-01T00:00:00Z"),
      version("noAttributes", std::nullopt, false),
      version("newA", "2024-05-01T12:30:00Z"),
      version("missing", std::nullopt),
      version("newB", "2024-05-01T12:30:00.000Z"),
      version("middle", "2023-06-01T00:00:00.5Z"),
  };
  const auto sorted = AppStoreVersionAttributes::sortedByCreatedDate(versions);
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"newA", "newB", "middle", "old", "undated1", "noAttributes", "missing"}));
  EXPECT_EQ(versions.front().id, "undated1");  // the argument of the copying form is unchanged
  // The in-place form runs last, because the checks above need the vector still unsorted.
  AppStoreVersionAttributes::sortByCreatedDate(versions);
  EXPECT_EQ(ids(versions), ids(sorted));
}

TEST(AppRecordsTest, WorkingInfo) {
  // Leaves appStoreState absent when none is given, so the cases can tell a missing state from a
  // set one.
  auto info = [](const std::string& id, std::optional<std::string> state, std::optional<std::string> appStoreState,
                 bool withAttributes = true) {
    Resource<AppInfoAttributes> r{.id = id, .type = "appInfos"};
    if (withAttributes) {
      r.attributes = AppInfoAttributes{.state = std::move(state)};
      if (appStoreState) r.attributes->appStoreState = VersionState(*appStoreState);
    }
    return r;
  };
  using Infos = std::vector<Resource<AppInfoAttributes>>;
  // chosen is the id expected from workingInfo, or nullopt when there is nothing to choose.
  struct Case {
    Infos infos;
    std::optional<std::string> chosen;
  };
  // The first info that isn't READY_FOR_DISTRIBUTION wins, by list position: in the first case b
  // is taken although c is also unreleased. When all are released, the first one is returned. In
  // the third case b's state outranks its appStoreState, so b counts as released and a is chosen;
  // in the fourth b has no state, so DEVELOPER_REJECTED decides. The fifth shows that an info
  // without attributes can be returned, and an empty list gives nothing.
  const Case cases[] = {
      {{info("a", "READY_FOR_DISTRIBUTION", {}), info("b", "WAITING_FOR_REVIEW", {}),
        info("c", "PREPARE_FOR_SUBMISSION", {})},
       "b"},
      {{info("a", "READY_FOR_DISTRIBUTION", {}), info("b", "READY_FOR_DISTRIBUTION", {})}, "a"},
      {{info("a", "READY_FOR_DISTRIBUTION", {}), info("b", "READY_FOR_DISTRIBUTION", "PREPARE_FOR_SUBMISSION")}, "a"},
      {{info("a", "READY_FOR_DISTRIBUTION", {}), info("b", {}, "DEVELOPER_REJECTED")}, "b"},
      {{info("a", {}, {}, false), info("b", "READY_FOR_DISTRIBUTION", {}), info("c", {}, {})}, "a"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = AppInfoAttributes::workingInfo(c.infos);
    // Maps an empty result to nullopt before reading the id, so the empty list goes through the
    // same comparison as the others.
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.chosen);
  }
}

TEST(ProductRecordsTest, Decoding) {
  const auto iap = attributesOf<InAppPurchaseAttributes>("{}");
  EXPECT_FALSE(iap->name || iap->productId || iap->inAppPurchaseType || iap->state || iap->reviewNote ||
               iap->familySharable || iap->contentHosting);
  // contentHosting belongs to the in-app purchase record, so here it is just an unknown key. The
  // temporary record lives until the end of the full expression, which makes reading through ->
  // valid.
  EXPECT_FALSE(attributesOf<SubscriptionAttributes>(R"({"groupLevel":null,"contentHosting":true})")->groupLevel);
  EXPECT_EQ(attributesOf<SubscriptionAttributes>(R"({"groupLevel":2})")->groupLevel, 2);
  // Numbers and text are not converted into each other, in either direction: "1" is no level, and
  // below an unquoted 0.99 is no price.
  EXPECT_TRUE(fails<SubscriptionAttributes>(R"({"groupLevel":"1"})"));
  EXPECT_EQ(attributesOf<PricePointAttributes>(R"({"customerPrice":"0.99"})")->customerPrice, "0.99");
  EXPECT_TRUE(fails<PricePointAttributes>(R"({"customerPrice":0.99})"));
  EXPECT_EQ(attributesOf<OfferCodeBatchAttributes>(R"({"numberOfCodes":500})")->numberOfCodes, 500);
  // A fraction is refused, not truncated to 2.
  EXPECT_TRUE(fails<OfferCodeBatchAttributes>(R"({"numberOfCodes":2.5})"));
  EXPECT_EQ(attributesOf<TerritoryAvailabilityAttributes>(R"({"contentStatuses":["AVAILABLE"]})")->contentStatuses,
            (std::vector<std::string>{"AVAILABLE"}));
  EXPECT_TRUE(fails<TerritoryAvailabilityAttributes>(R"({"contentStatuses":"AVAILABLE"})"));
  EXPECT_TRUE(fails<InAppPurchaseAttributes>(R"({"familySharable":1})"));

  // A range may be open at one end: the object is present with minimum 1 and no maximum, whereas a
  // null range below is absent as a whole.
  const auto winBack =
      attributesOf<WinBackOfferAttributes>(R"({"customerEligibilityTimeSinceLastSubscribedInMonths":{"minimum":1}})");
  EXPECT_EQ(winBack->customerEligibilityTimeSinceLastSubscribedInMonths->minimum, 1);
  EXPECT_FALSE(winBack->customerEligibilityTimeSinceLastSubscribedInMonths->maximum);
  EXPECT_FALSE(attributesOf<WinBackOfferAttributes>(R"({"customerEligibilityTimeSinceLastSubscribedInMonths":null})")
                   ->customerEligibilityTimeSinceLastSubscribedInMonths);

  // Included price points are read from their JSON value.
  const auto doc = decode<ListDocument<ScheduledPriceAttributes>>(
      R"({"data":[],"included":[{"type":"inAppPurchasePricePoints","id":"p","attributes":{"customerPrice":"1.99"}}]})");
  // Included resources can differ in type from the list's own, so the caller names the record to
  // read, here price points inside a list of scheduled prices.
  EXPECT_EQ(doc.included->at(0).attributesAs<PricePointAttributes>()->customerPrice, "1.99");
}

TEST(BuildRecordsTest, Decoding) {
  // Keys match by exact case: "Version" is an unknown key and leaves version absent.
  const auto build = attributesOf<BuildAttributes>(R"({"expired":null,"processingState":"SOMETHING_NEW","Version":"1"})");
  EXPECT_FALSE(build->expired);
  EXPECT_FALSE(build->version);
  EXPECT_EQ(build->processingState, "SOMETHING_NEW");
  EXPECT_TRUE(fails<BuildAttributes>(R"({"expired":0})"));

  // The second upload operation carries only a method, to show that elements of an array follow
  // the same absent-field rule as top-level records.
  const auto shot = attributesOf<ScreenshotAttributes>(R"({
      "fileSize": 512, "uploaded": true,
      "imageAsset": {"templateUrl": "https://img.example.com/{w}x{h}{c}.{f}", "width": 1290, "height": 2796},
      "assetDeliveryState": {"state": "FAILED", "errors": [{"code": "IMAGE_TOO_BIG", "description": "Too big"}]},
      "uploadOperations": [{"method": "PUT", "url": "https://upload.example.com/part1", "length": 100, "offset": 0,
                            "requestHeaders": [{"name": "Content-Type", "value": "image/png"}]},
                           {"method": "PUT"}]})");
  EXPECT_EQ(shot->fileSize, 512);
  EXPECT_EQ(shot->imageAsset->templateUrl, "https://img.example.com/{w}x{h}{c}.{f}");
  EXPECT_EQ(shot->assetDeliveryState->errors->at(0).code, "IMAGE_TOO_BIG");
  EXPECT_FALSE(shot->assetDeliveryState->warnings);
  // host() returns a view into the text held by the URL inside shot, so shot must outlive its use.
  EXPECT_EQ(shot->uploadOperations->at(0).url->host(), "upload.example.com");
  EXPECT_EQ(shot->uploadOperations->at(0).requestHeaders->at(0).value, "image/png");
  EXPECT_FALSE(shot->uploadOperations->at(1).url);

  // An empty array and a missing key stay distinguishable: the first is a present, empty list, the
  // second is absent.
  EXPECT_TRUE(attributesOf<ScreenshotAttributes>(R"({"uploadOperations":[]})")->uploadOperations->empty());
  EXPECT_FALSE(attributesOf<ScreenshotAttributes>("{}")->uploadOperations);
  // One bad element spoils the whole record: the space in the url and the null operation are not
  // skipped or turned into absent values.
  for (const char* bad : {R"({"fileSize":"512"})", R"({"fileSize":512.5})",
                          R"({"uploadOperations":[{"url":"https://a b/"}]})", R"({"uploadOperations":[null]})"}) {
    EXPECT_TRUE(fails<ScreenshotAttributes>(bad)) << bad;
  }
  EXPECT_TRUE(fails<AppCategoryAttributes>(R"({"platforms":["IOS",null]})"));
  EXPECT_TRUE(attributesOf<AppCategoryAttributes>(R"({"platforms":[]})")->platforms->empty());
}

TEST(ReviewRecordsTest, Decoding) {
  // An out-of-range rating is passed on as sent, and the date keeps its fraction and offset
  // because it is stored as text.
  const auto review =
      attributesOf<CustomerReviewAttributes>(R"({"rating":9,"title":null,"createdDate":"2024-05-01T12:30:00.123-07:00"})");
  EXPECT_EQ(review->rating, 9);
  EXPECT_FALSE(review->title);
  EXPECT_EQ(review->createdDate, "2024-05-01T12:30:00.123-07:00");
  EXPECT_TRUE(fails<CustomerReviewAttributes>(R"({"rating":"4"})"));
  EXPECT_TRUE(fails<CustomerReviewAttributes>(R"({"rating":4.5})"));
  EXPECT_FALSE(attributesOf<CustomerReviewAttributes>(R"({"Rating":4})")->rating);
  EXPECT_EQ(attributesOf<CustomerReviewResponseAttributes>(R"({"state":"UNHEARD_OF"})")->state, "UNHEARD_OF");
}

TEST(OptionalDocumentsTest, DataMayBeAbsent) {
  // A missing data key and an explicit null must look the same to callers in all three document
  // types.
  for (const char* text : {"{}", R"({"data":null})"}) {
    EXPECT_FALSE(decode<LinkageDocument>(text).data) << text;
    EXPECT_FALSE(decode<LinkageOrResource>(text).data) << text;
    EXPECT_FALSE(decode<OptionalSingle<BuildAttributes>>(text).data) << text;
  }
  // The included entry 1 is no resource object, so decoding succeeds only if these documents don't
  // read that member.
  const std::string build =
      R"({"data":{"type":"builds","id":"b1","attributes":{"version":"42"},"relationships":{}},"included":[1]})";
  // Only type and id are kept from a full resource, giving the same identifier as the bare linkage
  // below.
  EXPECT_EQ(decode<LinkageOrResource>(build).data, (ResourceIdentifier{"builds", "b1"}));
  EXPECT_EQ(decode<OptionalSingle<BuildAttributes>>(build).data->attributes->version, "42");
  EXPECT_EQ(decode<LinkageDocument>(R"({"data":{"type":"builds","id":"b1"}})").data, (ResourceIdentifier{"builds", "b1"}));
  // Absence is allowed for data as a whole, not for its parts: once an object is there, it needs
  // an id, and the id must be a string.
  EXPECT_THROW(decode<OptionalSingle<BuildAttributes>>(R"({"data":{"type":"builds"}})"), DecodingError);
  EXPECT_THROW(decode<LinkageOrResource>(R"({"data":{"type":"builds","id":1}})"), DecodingError);
  // An empty array is not taken as "no data"; these documents hold at most one resource.
  EXPECT_THROW(decode<LinkageDocument>(R"({"data":[]})"), DecodingError);
}

}  // namespace
}  // namespace cvn::api
