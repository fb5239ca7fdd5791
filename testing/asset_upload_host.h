#pragma once
// A stand-in for App Store Connect's asset handling in front of an API transport (the stateful
// fake or the demo server), for end-to-end tests of uploads. A reservation (POST of an asset type)
// is passed on, and its answer gets two upload operations on the host "uploads.test" that split
// the declared file in two; the bytes those receive are kept per asset; a commit (PATCH with
// "uploaded": true) is checked against them (declared size and MD5 of the whole file) and the
// asset's "assetDeliveryState" becomes {"state": "COMPLETE"}, or carries an error when they differ.
// Images to download are served from a table of URLs. Thread-safe; the lock is not held while a
// request is passed on.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/client/http.h"

namespace cvn::testing {

class AssetUploadHost final : public client::HTTPTransport {
 public:
  static constexpr std::string_view uploadHost = "uploads.test";

  explicit AssetUploadHost(std::shared_ptr<client::HTTPTransport> api) : api_(std::move(api)) {}

  // Answers a GET of exactly `url` with 200 and `body`.
  void serveImage(std::string url, std::string body);

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override;

  // The file an asset received through its upload operations, put together by offset; nullopt for
  // an asset that received nothing.
  std::optional<std::string> received(const std::string& assetID) const;
  // The requests to the upload host and the image downloads, in arrival order.
  std::vector<client::HTTPRequest> offAPIRequests() const;

 private:
  struct Asset {
    std::string path;  // "/v1/<type>/<id>"
    std::int64_t declaredSize = 0;
    std::map<std::int64_t, std::string> parts;  // by offset
  };

  client::HTTPResponse reserve(const client::HTTPRequest& request, std::stop_token stop);
  client::HTTPResponse upload(const client::HTTPRequest& request);
  void deliver(const std::string& assetID, const std::string& checksum, std::stop_token stop);

  const std::shared_ptr<client::HTTPTransport> api_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> images_;
  std::map<std::string, Asset> assets_;  // by id
  std::vector<client::HTTPRequest> offAPI_;
};

}  // namespace cvn::testing
