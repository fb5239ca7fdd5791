/*
 * Drives the upload steps, alone and chained, against scripted answers, then compares the recorded
 * requests, pauses and error texts. The range uploads run on a bare transport, the delivery reads
 * on an API client with a recording sleep, and the chained run uses both, so that API traffic and
 * upload traffic can be told apart. GoogleTest builds a new fixture for each test, so recordings
 * start empty; within one test they add up unless they are cleared or a new transport is used.
 */
#include "core/uploads/asset_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api/asc_error.h"
#include "core/api/url.h"
#include "core/localization/testing/listing_asc.h"
#include "testing/caught_asc_error.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"

namespace cvn::uploads::ReviewScreenshots {
namespace {

using api::ASCError;
using api::JSONValue;
using api::UploadOperation;
using cvn::testing::caughtASCError;
using cvn::testing::ScriptedAnswer;
using cvn::testing::ScriptedTransport;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace t = cvn::localization::testing;

// Arguments left out stay unset in the operation, so the defaults that show up in the requests are
// those of uploadOperations.
UploadOperation operation(std::string url, std::optional<std::int64_t> offset = std::nullopt,
                          std::optional<std::int64_t> length = std::nullopt, std::optional<std::string> method = {},
                          std::vector<UploadOperation::Header> headers = {}) {
  UploadOperation made;
  made.url = api::URL::parse(url);
  made.offset = offset;
  made.length = length;
  made.method = std::move(method);
  // No headers given means an absent list, not an empty one, which exercises the fallback for
  // absent headers.
  if (!headers.empty()) made.requestHeaders = std::move(headers);
  return made;
}

// The digests of "" and "abc" are well-known MD5 test values, so they check the algorithm as well
// as the text form.
TEST(MD5, ChecksumTextIsTwoLowerCaseDigitsPerByteWithLeadingZeros) {
  EXPECT_EQ(md5Hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // A digest made by hand fixes the edge cases: 0x0a must keep its leading zero, the 14 zero bytes
  // between must give "00" each, and 0xff must use the highest digit twice.
  MD5Digest digest{};
  digest[0] = 0x0a;
  digest[15] = 0xff;
  EXPECT_EQ(md5Hex(digest), "0a0000000000000000000000000000ff");
}

class UploadOperationsTest : public ::testing::Test {
 protected:
  ScriptedTransport transport;
  // Each digit equals its own offset, so a body tells where it was cut: "234" is offset 2, length
  // 3.
  const std::string file = "0123456789";

  // Requests without an answer of their own get 200, so a test scripts just the ones that should
  // differ.
  void SetUp() override { transport.otherwise(ScriptedAnswer::status(200)); }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    // The marker keeps a request without a body apart from one with an empty body, which a range
    // at the end of the file produces.
    for (const client::HTTPRequest& request : transport.requests()) out.push_back(request.body.value_or("<none>"));
    return out;
  }
};

TEST_F(UploadOperationsTest, SendsEachRangeInOrderWithItsMethodAndOnlyItsHeaders) {
  uploadOperations(file,
                   {operation("https://up.test/a"),
                    operation("https://up.test/b", 2, 3, "POST",
                              {{"Content-Type", "image/png"},
                               {"X-Part", "1"},
                               {"X-Part", "2"},
                               {std::nullopt, "lost"},
                               {"X-Empty", std::nullopt}}),
                    operation("https://up.test/c", 7), operation("https://up.test/d", 10)},
                   transport, {});

  const std::vector<client::HTTPRequest> sent = transport.requests();
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 4u);
  // The four ranges are the whole file by default, three bytes from offset 2, the rest from offset
  // 7 (10 - 7 = 3 bytes), and nothing from offset 10, which is still sent.
  EXPECT_THAT(bodies(), ElementsAre("0123456789", "234", "789", ""));
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].url, "https://up.test/a");
  EXPECT_THAT(sent[0].headers, IsEmpty());  // no bearer token, nothing added
  EXPECT_EQ(sent[0].timeout, 120);
  EXPECT_EQ(sent[1].method, "POST");
  // Five headers go in and three come out: the second "X-Part" replaces the first, the nameless
  // one is dropped, and the missing value becomes empty. Comparing the whole map would also catch
  // an added header.
  EXPECT_EQ(sent[1].headers,
            (std::map<std::string, std::string>{{"Content-Type", "image/png"}, {"X-Empty", ""}, {"X-Part", "2"}}));
}

TEST_F(UploadOperationsTest, RefusesBadOperationsBeforeSendingThemAndKeepsEarlierOnesSent) {
  struct Case {
    std::vector<UploadOperation> operations;
    std::string message;
    // Requests that had already gone out when the refusal came: the position of the bad operation
    // in its list.
    std::size_t sent;
  };
  // Offset 10 is allowed by itself, but length 1 exceeds the 10 - 10 = 0 bytes left. Offset 11
  // without a length gives -1. With offset 1 and INT64_MAX, adding the two would overflow, so this
  // case also guards the form of the check.
  const std::vector<Case> cases = {
      {{}, "ASC returned no upload operations", 0},
      {{operation("https://up.test/a"), UploadOperation{}}, "Upload operation without a URL", 1},
      {{operation("https://up.test/a", 10, 1)}, "Upload range outside the file", 0},
      {{operation("https://up.test/a", 0, 4), operation("https://up.test/b", -1, 2)},
       "Upload range outside the file",
       1},
      {{operation("https://up.test/a", 0, -1)}, "Upload range outside the file", 0},
      {{operation("https://up.test/a", 11)}, "Upload range outside the file", 0},
      {{operation("https://up.test/a", 1, INT64_MAX)}, "Upload range outside the file", 0},
  };
  for (const Case& c : cases) {
    // A transport per case, so that the request count starts at zero.
    ScriptedTransport fresh;
    fresh.otherwise(ScriptedAnswer::status(200));
    EXPECT_EQ(caughtASCError([&] { uploadOperations(file, c.operations, fresh, {}); }).errorDescription(), c.message)
        << c.message;
    EXPECT_EQ(fresh.requests().size(), c.sent) << c.message;
  }
}

TEST_F(UploadOperationsTest, StatusOutside2xxOrATransportFailureEndsTheUpload) {
  // 204 shows that success is not limited to 200, and 300 is the first status above the accepted
  // range.
  transport.on("PUT https://up.test/a", ScriptedAnswer::status(204));
  transport.on("PUT https://up.test/b", ScriptedAnswer::status(300));
  const std::vector<UploadOperation> three = {operation("https://up.test/a", 0, 5), operation("https://up.test/b", 5),
                                              operation("https://up.test/c", 0, 1)};
  EXPECT_EQ(caughtASCError([&] { uploadOperations(file, three, transport, {}); }).errorDescription(),
            "Network error: Upload chunk HTTP 300");
  // The third operation was not sent, although its range is valid and the default answer would
  // have been 200.
  EXPECT_EQ(transport.requests().size(), 2u);

  ScriptedTransport failing;
  // The transport's own exception must come out as it is, not turned into an ASCError, and the
  // count of one shows that there is no retry.
  failing.otherwise(ScriptedAnswer::failure(client::TransportError::Code::timedOut, "The request timed out."));
  EXPECT_THROW(uploadOperations(file, three, failing, {}), client::TransportError);
  EXPECT_EQ(failing.requests().size(), 1u);
}

// The delivery reads of one asset, answered in turn.
class WaitForDeliveryTest : public ::testing::Test {
 protected:
  t::ListingASC asc;
  cvn::testing::RecordingSleep sleep;
  const std::string path = "/v1/appScreenshots/S1";

  // Without a state the resource keeps an empty attributes object, which stands for an asset whose
  // delivery state is not reported yet.
  static std::string asset(std::optional<JSONValue> state) {
    JSONValue::Object attributes;
    if (state) attributes.emplace("assetDeliveryState", *state);
    return JSONValue::object({{"data", t::resource("appScreenshots", "S1", JSONValue(attributes))}}).serialized();
  }
  // One body per read, in order; they all belong to the same GET on the fixture's path.
  void answers(std::vector<std::string> bodies) {
    std::vector<ScriptedAnswer> scripted;
    for (std::string& body : bodies) scripted.push_back(ScriptedAnswer::status(200, std::move(body)));
    asc.transport->on("GET " + path, std::move(scripted));
  }
  void wait(int attempts) { waitForDelivery(path, attempts, *asc.client, sleep.function(), {}); }
  // Runs the wait expecting an ASCError and returns its text, so a case can compare the message in
  // one line.
  std::string refusal(int attempts) {
    return caughtASCError([&] { wait(attempts); }).errorDescription();
  }
};

TEST_F(WaitForDeliveryTest, ReturnsOnCompleteAndLooksAtErrorsFirst) {
  // The empty error list is deliberate: it must not count as a rejection.
  const JSONValue complete = JSONValue::object({{"state", "COMPLETE"}, {"errors", JSONValue::Array{}}});
  const JSONValue error1 = JSONValue::object({{"code", "IMAGE_TOO_SMALL"}});
  // Has both code and description, and the expected message shows the description alone; error1
  // covers the fallback to the code.
  const JSONValue error2 = JSONValue::object({{"code", "X"}, {"description", "Wrong size"}});
  const JSONValue error3 = JSONValue::object({{"description", "Alpha channel"}});
  struct Case {
    std::vector<std::string> bodies;
    std::optional<std::string> refusal;
    // One less than the number of reads: three reads make two pauses, and an outcome on the first
    // read makes none.
    std::size_t pauses;
  };
  // From top to bottom: delivered at once; delivered on the third read after an absent and an
  // unfinished state; rejected by code; rejected despite "COMPLETE", with two descriptions joined;
  // and rejected by an error that says nothing, with no state beside it.
  const std::vector<Case> cases = {
      {{asset(complete)}, std::nullopt, 0},
      {{asset(std::nullopt), asset(JSONValue::object({{"state", "UPLOAD_COMPLETE"}})), asset(complete)},
       std::nullopt,
       2},
      {{asset(JSONValue::object({{"state", "FAILED"}, {"errors", JSONValue::array({error1})}}))},
       "Asset rejected: IMAGE_TOO_SMALL",
       0},
      {{asset(JSONValue::object({{"state", "COMPLETE"}, {"errors", JSONValue::array({error2, error3})}}))},
       "Asset rejected: Wrong size; Alpha channel",
       0},
      {{asset(JSONValue::object({{"errors", JSONValue::array({JSONValue::object({})})}}))}, "Asset rejected: ", 0},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the pauses of the case before must go or the counts would
    // add up.
    sleep.clear();
    answers(c.bodies);
    if (c.refusal) {
      EXPECT_EQ(refusal(15), *c.refusal);
    } else {
      EXPECT_NO_THROW(wait(15));
    }
    EXPECT_EQ(sleep.pauses().size(), c.pauses) << c.refusal.value_or("delivered");
  }
}

TEST_F(WaitForDeliveryTest, GivesUpAfterTheLastReadWithoutAFinalPause) {
  // This single body serves all 15 reads below, so the asset never leaves the unfinished state.
  answers({asset(std::nullopt)});
  EXPECT_EQ(refusal(15),
            "Uploaded, but Apple was still processing it after 30 s; check it in App Store Connect before planning "
            "again");
  EXPECT_EQ(asc.transport->count("GET " + path), 15u);
  // 15 reads have 14 gaps, while the message counts 2 s per attempt and so says 30 s.
  EXPECT_EQ(sleep.pauses(), std::vector<std::chrono::nanoseconds>(14, std::chrono::seconds(2)));

  sleep.clear();
  // The smallest useful count: one read, no pause, and 2 x 1 = 2 s in the message.
  EXPECT_THAT(refusal(1), ::testing::HasSubstr("after 2 s;"));
  EXPECT_THAT(sleep.pauses(), IsEmpty());
}

TEST_F(WaitForDeliveryTest, AFailingSleepOrReadEndsTheWait) {
  answers({asset(std::nullopt)});
  // The asset has no state yet, so the first read leads to the sleep, which throws in place of
  // pausing.
  sleep.onSleep([](auto, const std::stop_token&) { throw platform::CancellationError(); });
  EXPECT_THROW(waitForDelivery(path, 15, *asc.client, sleep.function(), {}), platform::CancellationError);
  // The exception left the loop before a second read.
  EXPECT_EQ(asc.transport->count("GET " + path), 1u);

  // A number cannot be decoded as a resource. The error names the path and ends the wait instead
  // of counting as an unfinished read.
  asc.transport->on("GET " + path, ScriptedAnswer::status(200, "{\"data\": 7}"));
  EXPECT_THAT(refusal(15), ::testing::StartsWith("Unexpected response from /v1/appScreenshots/S1: "));
}

class UploadAssetTest : public ::testing::Test {
 protected:
  t::ListingASC asc;
  // Kept apart from the API client's transport, so file bytes sent over the wrong channel would be
  // missing here.
  ScriptedTransport uploads;
  cvn::testing::RecordingSleep sleep;
  const AssetTarget target{"appScreenshots", "appScreenshotSet", "appScreenshotSets", "SET1"};

  // The id S9 differs from the owner's SET1, so the commit and delivery paths show which of the
  // two was used.
  void reservationAnswer(JSONValue attributes) {
    asc.transport->on(
        "POST /v1/appScreenshots",
        ScriptedAnswer::status(
            201,
            JSONValue::object({{"data", t::resource("appScreenshots", "S9", std::move(attributes))}}).serialized()));
  }
};

TEST_F(UploadAssetTest, ReservesUploadsCommitsAndWaitsInTurn) {
  // The operations split the six bytes by complementary defaults: the first has a length but no
  // offset, so it starts at 0; the second has an offset but no length, so it takes 6 - 3 = 3
  // bytes.
  reservationAnswer(JSONValue::object(
      {{"uploadOperations", JSONValue::array({JSONValue::object({{"url", "https://up.test/1"}, {"length", 3}}),
                                              JSONValue::object({{"url", "https://up.test/2"}, {"offset", 3}})})}}));
  uploads.otherwise(ScriptedAnswer::status(200));
  asc.transport->on("PATCH /v1/appScreenshots/S9", ScriptedAnswer::status(200, ""));
  asc.transport->on(
      "GET /v1/appScreenshots/S9",
      ScriptedAnswer::status(
          200,
          JSONValue::object({{"data", t::resource("appScreenshots", "S9",
                                                  JSONValue::object({{"assetDeliveryState",
                                                                      JSONValue::object({{"state", "COMPLETE"}})}}))}})
              .serialized()));

  // The checksum is passed through and not computed here, so a recognisable text is enough to
  // follow it into the commit.
  EXPECT_EQ(uploadAsset(target, "shot 1.png", "abcdef", "the-checksum", *asc.client, uploads, sleep.function(), {}),
            "S9");

  EXPECT_THAT(asc.lines(),
              ElementsAre("POST /v1/appScreenshots", "PATCH /v1/appScreenshots/S9", "GET /v1/appScreenshots/S9"));
  const std::vector<client::HTTPRequest> sent = asc.transport->requests();
  // Both sides are parsed, so member order and spacing do not matter. The size 6 is the length of
  // "abcdef".
  EXPECT_EQ(JSONValue::parse(*sent[0].body), JSONValue::parse(R"({"data": {"type": "appScreenshots",
                "attributes": {"fileName": "shot 1.png", "fileSize": 6},
                "relationships": {"appScreenshotSet": {"data": {"type": "appScreenshotSets", "id": "SET1"}}}}})"));
  EXPECT_EQ(sent[0].timeout, 60);
  EXPECT_EQ(JSONValue::parse(*sent[1].body), JSONValue::parse(R"({"data": {"type": "appScreenshots", "id": "S9",
                "attributes": {"uploaded": true, "sourceFileChecksum": "the-checksum"}}})"));
  EXPECT_EQ(sent[1].timeout, 60);
  std::vector<std::string> parts;
  // Joining URL and body makes swapped parts fail, not just wrong ones.
  for (const client::HTTPRequest& request : uploads.requests()) parts.push_back(request.url + "=" + *request.body);
  EXPECT_THAT(parts, ElementsAre("https://up.test/1=abc", "https://up.test/2=def"));
}

TEST_F(UploadAssetTest, AReservationWithoutOperationsOrUsableIDStopsBeforeTheCommit) {
  // The attributes are present but list no operations, so the reservation succeeds and the refusal
  // comes from the upload step.
  reservationAnswer(JSONValue::object({{"fileName", "x.png"}}));
  EXPECT_EQ(caughtASCError([&] {
              uploadAsset(target, "x.png", "abc", "c", *asc.client, uploads, sleep.function(), {});
            }).errorDescription(),
            "ASC returned no upload operations");

  // As a path segment, ".." would point the commit and the reads at another resource, so the id is
  // refused inside the reservation step.
  asc.transport->on("POST /v1/appScreenshots",
                    ScriptedAnswer::status(201, R"({"data": {"type": "appScreenshots", "id": ".."}})"));
  EXPECT_THAT(caughtASCError([&] {
                uploadAsset(target, "x.png", "abc", "c", *asc.client, uploads, sleep.function(), {});
              }).errorDescription(),
              ::testing::StartsWith("Refused the identifier"));

  // An empty answer holds no resource to decode, which is a DecodingError and not an ASCError.
  asc.transport->on("POST /v1/appScreenshots", ScriptedAnswer::status(201, ""));
  EXPECT_THROW(uploadAsset(target, "x.png", "abc", "c", *asc.client, uploads, sleep.function(), {}),
               api::DecodingError);
  EXPECT_EQ(asc.transport->count("PATCH /v1/appScreenshots/S9"), 0u);
  // None of the three runs sent file bytes: the first had no operation to send, and the other two
  // failed before the upload step.
  EXPECT_THAT(uploads.requests(), IsEmpty());
}

}  // namespace
}  // namespace cvn::uploads::ReviewScreenshots
