// The demo's image assets at the edges: commits that do not match what was sent, and paths the
// asset routes do not serve.

#include "core/demo/demo_assets.h"

#include <gtest/gtest.h>

#include "core/demo/testing/demo_fixture.h"
#include "core/uploads/asset_upload.h"

namespace cvn::demo {
namespace {

using api::JSONValue;

// GoogleTest builds a new fixture object for each TEST_F, so seededDemo() runs again and the
// screenshots one test reserves do not reach the other.
class DemoAssetsTest : public ::testing::Test {
 protected:
  // An omitted body goes out as nullopt, which is not the same as sending an empty text.
  client::HTTPResponse send(std::string method, const std::string& path, std::optional<std::string> body = {}) {
    return demo.server->send({std::move(method), "https://api.appstoreconnect.apple.com" + path, {}, std::move(body), 60},
                             {});
  }
  // Reserves a review screenshot of Quillnote's in-app purchase declaring `size` bytes; its id.
  std::string reserve(int size) {
    const client::HTTPResponse answer =
        send("POST", "/v1/inAppPurchaseAppStoreReviewScreenshots",
             JSONValue::object({{"data", JSONValue::object(
                                             {{"type", "inAppPurchaseAppStoreReviewScreenshots"},
                                              {"attributes", JSONValue::object({{"fileName", "x.png"}, {"fileSize", size}})},
                                              {"relationships",
                                               JSONValue::object({{"inAppPurchaseV2",
                                                                   JSONValue::object({{"data", JSONValue::object(
                                                                                                   {{"type", "inAppPurchases"},
                                                                                                    {"id", "6741000201"}})}})}})}})}})
                 .serialized());
    // A failed EXPECT is recorded and the helper runs on; ASSERT_* is no choice here because it
    // needs a function returning void.
    EXPECT_EQ(answer.status, 201);
    // Copied out, since find() points into the parsed document, which is gone at the end of this
    // statement.
    const JSONValue data = *JSONValue::parse(answer.body).find("data");
    const JSONValue& operation = (*data.find("attributes")->find("uploadOperations")->ifArray())[0];
    // One operation covers the whole declared file, so its length is the declared size.
    EXPECT_EQ(*operation.find("length"), JSONValue(size));
    return *data.find("id")->ifString();
  }
  // Commits and returns the merged attributes. The status is 200 for a mismatch too: a failed
  // delivery shows in assetDeliveryState, not in the HTTP answer.
  JSONValue commit(const std::string& id, const std::string& checksum) {
    const client::HTTPResponse answer =
        send("PATCH", "/v1/inAppPurchaseAppStoreReviewScreenshots/" + id,
             JSONValue::object({{"data", JSONValue::object({{"type", "inAppPurchaseAppStoreReviewScreenshots"},
                                                            {"id", id},
                                                            {"attributes", JSONValue::object({{"uploaded", true},
                                                                                              {"sourceFileChecksum",
                                                                                               checksum}})}})}})
                 .serialized());
    EXPECT_EQ(answer.status, 200);
    return *JSONValue::parse(answer.body).find("data")->find("attributes");
  }

  testing::SeededDemo demo = testing::seededDemo();
};

// Each case reserves its own screenshot, so bytes put by one case cannot complete the next.
TEST_F(DemoAssetsTest, ACommitIsDeliveredOnlyWhenTheBytesMatch) {
  using uploads::ReviewScreenshots::md5;
  using uploads::ReviewScreenshots::md5Hex;
  // 20 bytes without a PNG signature. The split case sends bytes 0 to 4 and then 5 to 19.
  const std::string file = "not a PNG, but whole";
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> parts;  // offset, bytes
    std::string checksum;
    std::string state;
  };
  // Each failing case breaks one thing: the wrong checksum comes with the full 20 bytes, while the
  // missing part leaves 15 bytes sent from offset 5 under the checksum of the whole file.
  const std::vector<Case> cases = {
      {"whole", {{0, file}}, md5Hex(md5(file)), "COMPLETE"},
      {"in two parts", {{0, file.substr(0, 5)}, {5, file.substr(5)}}, md5Hex(md5(file)), "COMPLETE"},
      {"wrong checksum", {{0, file}}, md5Hex(md5("other")), "FAILED"},
      {"a part missing", {{5, file.substr(5)}}, md5Hex(md5(file)), "FAILED"},
      {"nothing sent", {}, md5Hex(md5(file)), "FAILED"},
  };
  for (const Case& c : cases) {
    const std::string id = reserve(static_cast<int>(file.size()));
    for (const auto& [offset, bytes] : c.parts) {
      EXPECT_EQ(send("PUT", "/demo-uploads/" + id + "/" + std::to_string(offset), bytes).status, 200) << c.name;
    }
    const JSONValue attributes = commit(id, c.checksum);
    EXPECT_EQ(*attributes.find("assetDeliveryState")->find("state"), JSONValue(c.state)) << c.name;
    // The errors list is expected in both states, and is empty exactly when the asset is
    // delivered.
    EXPECT_EQ(attributes.find("assetDeliveryState")->find("errors")->ifArray()->empty(), c.state == "COMPLETE")
        << c.name;
    // Not a PNG: delivered without an image to show.
    EXPECT_EQ(attributes.find("imageAsset"), nullptr) << c.name;
  }
}

TEST_F(DemoAssetsTest, ServesOnlyKnownAssetsAndImages) {
  const std::string id = reserve(3);
  // The order counts: the first PUT stores "abc", which the last GET needs. The asset is never
  // committed, so its bytes are served before any commit.
  const struct {
    std::string method;
    std::string path;
    int status;
  } cases[] = {
      {"PUT", "/demo-uploads/" + id + "/0", 200},
      {"PUT", "/demo-uploads/unknown/0", 404},
      {"PUT", "/demo-uploads/" + id + "/-1", 404},
      {"GET", "/demo-uploads/" + id + "/0", 404},
      {"GET", "/demo-assets/quillnote-2.png/300x600bb.png", 200},
      {"GET", "/demo-assets/quillnote-2.png/9000x600bb.png", 404},
      {"GET", "/demo-assets/nobody-1.png/300x600bb.png", 404},
      {"GET", "/demo-assets/" + id + "/300x600bb.png", 200},  // the bytes received
  };
  for (const auto& c : cases) {
    const client::HTTPResponse answer = send(c.method, c.path, "abc");
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
  }
  // Uploaded bytes come back unchanged, whatever size the path asks for.
  EXPECT_EQ(send("GET", "/demo-assets/" + id + "/1x1bb.png").body, "abc");
  const std::string image = send("GET", "/demo-assets/quillnote-2.png/300x600bb.png").body;
  EXPECT_EQ(image.substr(1, 3), "PNG");
  // In a PNG the 8-byte signature, the chunk length and the "IHDR" tag fill bytes 0 to 15; width
  // and height follow as big-endian 32-bit numbers. The explicit length 8 keeps the zero bytes, at
  // which the literal would otherwise end.
  EXPECT_EQ(image.substr(16, 8), std::string("\0\0\x01\x2c\0\0\x02\x58", 8));  // 300 x 600
}

}  // namespace
}  // namespace cvn::demo
