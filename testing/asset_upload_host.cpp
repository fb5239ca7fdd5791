/*
 * Sorts requests by host, exact URL, method and path: uploads and image downloads are answered
 * here, and the rest reach the wrapped transport. A reservation has to come first, since it
 * records the asset under the id the API answered with and hands out URLs that hold that id. The
 * PUTs then fill the asset's parts by offset, and a committing PATCH joins and checks them. The
 * outcome goes back to the API as a second PATCH. One mutex guards the image table, the assets and
 * the request log.
 */
#include "testing/asset_upload_host.h"

#include <openssl/evp.h>

#include <array>
#include <set>

#include "core/api/json_value.h"
#include "core/api/url.h"

namespace cvn::testing {

using api::JSONValue;
using client::HTTPRequest;
using client::HTTPResponse;

namespace {

// Compared with everything after "/v1/", so a POST to "/v1/appScreenshots" matches and one to
// "/v1/appScreenshots/7" does not.
const std::set<std::string, std::less<>> kAssetTypes = {"appScreenshots", "inAppPurchaseAppStoreReviewScreenshots",
                                                        "subscriptionAppStoreReviewScreenshots"};

// EVP_Digest sets `size` to 16 for MD5, which gives 32 digits, high half of each byte first: 0x3F
// becomes "3f". The digits are lowercase, and deliver compares them exactly.
std::string hexMD5(const std::string& data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

// A missing or malformed body becomes null, so callers can look members up without handling parse
// errors.
JSONValue bodyOf(const std::optional<std::string>& body) {
  try {
    return body ? JSONValue::parse(*body) : JSONValue();
  } catch (const std::exception&) {
    return {};
  }
}

// The members at a dotted path of objects, or null.
JSONValue at(const JSONValue& value, std::initializer_list<std::string_view> keys) {
  const JSONValue* current = &value;
  for (std::string_view key : keys) {
    current = current->find(key);
    if (current == nullptr) return {};
  }
  // Returns a copy because reserve passes a temporary as `value`, which is gone when its statement
  // ends.
  return *current;
}

HTTPResponse respond(int status, std::string body = {}) {
  HTTPResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

}  // namespace

void AssetUploadHost::serveImage(std::string url, std::string body) {
  std::lock_guard lock(mutex_);
  images_.insert_or_assign(std::move(url), std::move(body));
}

HTTPResponse AssetUploadHost::send(const HTTPRequest& request, std::stop_token stop) {
  const std::optional<api::URLParts> parts = api::splitURL(request.url);
  const std::string path(parts ? parts->path : std::string_view());
  if (parts && parts->host == uploadHost) return upload(request);
  {
    std::lock_guard lock(mutex_);
    if (auto image = images_.find(request.url); image != images_.end() && request.method == "GET") {
      offAPI_.push_back(request);
      return respond(200, image->second);
    }
  }
  if (request.method == "POST" && path.starts_with("/v1/") && kAssetTypes.contains(path.substr(4))) {
    return reserve(request, stop);
  }
  HTTPResponse response = api_->send(request, stop);
  const JSONValue body = bodyOf(request.body);
  // The API has already applied the commit here, so deliver's PATCH lands after it. The caller
  // gets the first answer, made before the delivery state was set, and sees that state only by
  // reading the asset again.
  if (request.method == "PATCH" && response.status / 100 == 2 && at(body, {"data", "attributes", "uploaded"}) == true) {
    const JSONValue id = at(body, {"data", "id"});
    const JSONValue checksum = at(body, {"data", "attributes", "sourceFileChecksum"});
    if (id.isString() && checksum.isString()) deliver(*id.ifString(), *checksum.ifString(), stop);
  }
  return response;
}

HTTPResponse AssetUploadHost::reserve(const HTTPRequest& request, std::stop_token stop) {
  HTTPResponse response = api_->send(request, stop);
  JSONValue answer = bodyOf(response.body);
  const JSONValue id = at(answer, {"data", "id"});
  const JSONValue type = at(answer, {"data", "type"});
  const JSONValue size = at(bodyOf(request.body), {"data", "attributes", "fileSize"});
  // Without a success status, an id, a type and a numeric size, the API's answer goes back
  // unchanged and no asset is recorded.
  if (response.status / 100 != 2 || !id.isString() || !type.isString() || !size.isNumber()) return response;

  const auto declared = static_cast<std::int64_t>(*size.ifNumber());
  // An odd byte falls to the second part: 5 declared bytes give offset 0 with length 2, and offset
  // 2 for the remaining 3. Each URL ends in its offset, which upload reads back.
  const std::int64_t half = declared / 2;
  const std::string base = "https://" + std::string(uploadHost) + "/" + *id.ifString() + "/";
  const JSONValue operations = JSONValue::array(
      {JSONValue::object({{"method", "PUT"},
                          {"url", base + "0"},
                          {"offset", 0},
                          {"length", half},
                          {"requestHeaders",
                           JSONValue::array({JSONValue::object({{"name", "Content-Type"}, {"value", "image/png"}})})}}),
       JSONValue::object({{"method", "PUT"}, {"url", base + std::to_string(half)}, {"offset", half}})});
  // A reference into `answer`, so the edits below show up when it is serialized. The id found
  // under "data" proves that both levels are objects.
  JSONValue::Object& data = *answer.ifObject()->at("data").ifObject();
  JSONValue attributes = data.contains("attributes") ? data.at("attributes") : JSONValue::object({});
  if (!attributes.isObject()) attributes = JSONValue::object({});
  attributes.ifObject()->insert_or_assign("uploadOperations", operations);
  data.insert_or_assign("attributes", std::move(attributes));
  {
    std::lock_guard lock(mutex_);
    // Recorded before the caller learns the URLs, so a PUT to them finds the asset. Assigning
    // drops the parts of an earlier reservation with the same id.
    assets_[*id.ifString()] = Asset{"/v1/" + *type.ifString() + "/" + *id.ifString(), declared, {}};
  }
  response.body = answer.serialized();
  return response;
}

HTTPResponse AssetUploadHost::upload(const HTTPRequest& request) {
  std::lock_guard lock(mutex_);
  // Logged before the checks, so requests answered with 404 are listed too.
  offAPI_.push_back(request);
  const std::string path(api::splitURL(request.url)->path);  // "/<id>/<offset>"
  // "/a1/512" has its last slash at 3, which gives id "a1" and offset 512.
  const std::size_t slash = path.rfind('/');
  auto asset = assets_.find(path.substr(1, slash - 1));
  if (asset == assets_.end() || request.method != "PUT") return respond(404);
  asset->second.parts[std::stoll(path.substr(slash + 1))] = request.body.value_or("");
  return respond(200);
}

void AssetUploadHost::deliver(const std::string& assetID, const std::string& checksum, std::stop_token stop) {
  std::string file;
  std::string path;
  std::int64_t declared = 0;
  {
    std::lock_guard lock(mutex_);
    auto asset = assets_.find(assetID);
    if (asset == assets_.end()) return;
    for (const auto& [offset, bytes] : asset->second.parts) {
      // Parts come in ascending offset, whatever order they arrived in. A hole or an overlap adds
      // the marker, which spoils the check: with only the second part of 5 bytes, offset 2 meets
      // size 0, and the marker plus 3 bytes makes 8.
      if (offset != static_cast<std::int64_t>(file.size())) file += "<gap>";
      file += bytes;
    }
    path = asset->second.path;
    declared = asset->second.declaredSize;
  }
  JSONValue state = JSONValue::object({{"state", "COMPLETE"}});
  if (static_cast<std::int64_t>(file.size()) != declared || hexMD5(file) != checksum) {
    state = JSONValue::object(
        {{"state", "FAILED"},
         {"errors", JSONValue::array({JSONValue::object(
                        {{"code", "CHECKSUM_MISMATCH"}, {"description", "The file does not match its checksum"}})})}});
  }
  HTTPRequest update;
  update.method = "PATCH";
  update.url = "https://api.appstoreconnect.apple.com" + path;
  update.headers = {{"Content-Type", "application/json"}};
  update.body = JSONValue::object(
                    {{"data", JSONValue::object({{"attributes", JSONValue::object({{"assetDeliveryState", state}})}})}})
                    .serialized();
  update.timeout = 30;
  api_->send(update, stop);
}

std::optional<std::string> AssetUploadHost::received(const std::string& assetID) const {
  std::lock_guard lock(mutex_);
  auto asset = assets_.find(assetID);
  if (asset == assets_.end() || asset->second.parts.empty()) return std::nullopt;
  std::string file;
  // Adds no gap markers, unlike deliver, so a partly uploaded file simply comes back shorter.
  for (const auto& [offset, bytes] : asset->second.parts) file += bytes;
  return file;
}

std::vector<HTTPRequest> AssetUploadHost::offAPIRequests() const {
  std::lock_guard lock(mutex_);
  return offAPI_;
}

}  // namespace cvn::testing
