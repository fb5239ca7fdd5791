/*
 * Carries one file through App Store Connect's asset protocol over two channels, API calls through
 * the client and the file's bytes through a separate transport. uploadAsset chains the steps, and
 * two results of the reservation travel on: the id names the asset in the commit and in the
 * delivery reads, and the operations decide which bytes go where. Nothing is kept between calls.
 * Failures leave as exceptions, so a step starts only after the one before it has returned.
 */
#include "core/uploads/asset_upload.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/api/asc_error.h"
#include "core/api/documents.h"
#include "core/api/json_links.h"
#include "core/client/endpoint.h"
#include "core/client/openssl_methods.h"

namespace cvn::uploads::ReviewScreenshots {

MD5Digest md5(std::string_view data) {
  // Looked up once (EVP_md5() would look it up again on every call, and a lookup that runs out of
  // memory says only that MD5 is missing).
  const EVP_MD* const algorithm = client::OpenSSLMethods::md5();
  if (algorithm == nullptr) throw std::runtime_error("MD5 is not available from OpenSSL");
  MD5Digest digest{};
  unsigned int size = 0;
  // A digest is accepted only when OpenSSL reports exactly the 16 bytes that the array holds.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, algorithm, nullptr) != 1 || size != digest.size()) {
    // With MD5 at hand, digesting fails only where OpenSSL cannot allocate its context or the
    // algorithm's, which it reports as nothing or as an "initialization error".
    ERR_clear_error();
    // The error queue belongs to the thread, so it is emptied first; a later OpenSSL call there
    // would otherwise find this failure's entries.
    throw std::bad_alloc();
  }
  return digest;
}

std::string md5Hex(const MD5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    // High half first: 0x0a gives index 0 and then index 10, so the text is "0a" and small bytes
    // keep their leading zero.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

void uploadOperations(std::string_view data, const std::vector<api::UploadOperation>& operations,
                      client::HTTPTransport& transport, std::stop_token stop) {
  if (operations.empty()) throw api::ASCError::invalidInput("ASC returned no upload operations");
  // Signed like the operation's fields, so that negative values compare as negative instead of
  // wrapping to huge ones.
  const auto size = static_cast<std::int64_t>(data.size());
  for (const api::UploadOperation& operation : operations) {
    if (!operation.url) throw api::ASCError::invalidInput("Upload operation without a URL");
    const std::int64_t offset = operation.offset.value_or(0);
    // In a 10-byte file, offset 7 leaves 3 bytes and offset 10 leaves 0, which is still sent as an
    // empty body. Offset 11 gives -1, which the check below refuses.
    const std::int64_t length = operation.length.value_or(size - offset);
    // Written so that no sum can overflow.
    if (offset < 0 || length < 0 || offset > size || length > size - offset) {
      // Offset 1 with length INT64_MAX ends here for a 10-byte file: the length is compared with
      // the 9 bytes that remain, not added to the offset.
      throw api::ASCError::invalidInput("Upload range outside the file");
    }
    client::HTTPRequest request;
    request.method = operation.method.value_or("PUT");
    request.url = operation.url->text();
    for (const api::UploadOperation::Header& header :
         operation.requestHeaders.value_or(std::vector<api::UploadOperation::Header>{})) {
      if (header.name) request.headers.insert_or_assign(*header.name, header.value.value_or(""));
    }
    // The range check above makes both casts lossless and keeps substr from throwing or from
    // cutting the range short.
    request.body = std::string(data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
    request.timeout = uploadTimeout;
    const client::HTTPResponse response = transport.send(request, stop);
    if (response.status < 200 || response.status > 299) {
      throw api::ASCError::transport(fmt::format("Upload chunk HTTP {}", response.status));
    }
  }
}

namespace {

// "Asset rejected: ..." when the state lists errors.
std::optional<std::string> rejection(const api::AssetDeliveryState& state) {
  // An empty list counts like an absent one, so "COMPLETE" beside "errors": [] is still a
  // delivery.
  if (!state.errors || state.errors->empty()) return std::nullopt;
  std::string text = "Asset rejected: ";
  for (std::size_t i = 0; i < state.errors->size(); ++i) {
    const api::AssetDeliveryState::AssetError& error = (*state.errors)[i];
    if (i > 0) text += "; ";
    // An error with neither description nor code adds an empty text but still rejects the asset,
    // so the message may end right after the prefix.
    text += error.description ? *error.description : error.code.value_or("");
  }
  return text;
}

}  // namespace

void waitForDelivery(const std::string& path, int attempts, client::ASCClient& client,
                     const platform::SleepFunction& sleep, std::stop_token stop) {
  const client::Endpoint endpoint(path);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const auto document = client.get<api::SingleDocument<api::ScreenshotAttributes>>(endpoint, readTimeout, stop);
    const std::optional<api::ScreenshotAttributes>& attributes = document.data.attributes;
    // A resource without attributes or without a delivery state is treated as still processing, as
    // is a state other than "COMPLETE" that lists no errors; the loop reads again.
    if (attributes && attributes->assetDeliveryState) {
      if (std::optional<std::string> rejected = rejection(*attributes->assetDeliveryState)) {
        throw api::ASCError::invalidInput(std::move(*rejected));
      }
      if (attributes->assetDeliveryState->state == "COMPLETE") return;
    }
    // A pause after the last read would delay the error for nothing, so 15 attempts make 14
    // pauses.
    if (attempt < attempts) sleep(deliveryPause, stop);
  }
  // The factor 2 is deliveryPause in seconds, so the two have to change together; 15 attempts are
  // reported as 30 s.
  throw api::ASCError::invalidInput(fmt::format(
      "Uploaded, but Apple was still processing it after {} s; check it in App Store Connect before planning again",
      2 * attempts));
}

Reservation reserve(const AssetTarget& target, std::string_view fileName, std::int64_t fileSize,
                    client::ASCClient& client, std::stop_token stop) {
  // The type is joined into the request path below, so it must be a plain segment before anything
  // is sent.
  client::checkPathSegment(target.resourceType);
  const api::JSONValue owner = api::linkTo(target.ownerType, target.ownerID);
  const api::JSONValue body = api::JSONValue::object(
      {{"data", api::JSONValue::object(
                    {{"type", target.resourceType},
                     {"attributes", api::JSONValue::object({{"fileName", fileName}, {"fileSize", fileSize}})},
                     {"relationships", api::JSONValue::object({{target.relationship, owner}})}})}});
  const api::JSONValue answer =
      client.write("POST", client::Endpoint("/v1/" + target.resourceType), body, writeTimeout, stop);
  // An answer without "data" is decoded from a default value, so it fails as a DecodingError
  // instead of needing a check of its own.
  auto asset = answer["data"].value_or(api::JSONValue()).decode<api::Resource<api::ScreenshotAttributes>>();
  // The id becomes the path of the commit and of the delivery reads.
  client::checkPathSegment(asset.id);
  // This empties asset.id, so later lines have to use reservation.id.
  Reservation reservation{std::move(asset.id), {}};
  if (asset.attributes && asset.attributes->uploadOperations) {
    reservation.operations = std::move(*asset.attributes->uploadOperations);
  }
  return reservation;
}

void commit(std::string_view resourceType, std::string_view id, std::string_view checksum, client::ASCClient& client,
            std::stop_token stop) {
  const api::JSONValue body = api::JSONValue::object(
      {{"data", api::JSONValue::object({{"type", resourceType},
                                        {"id", id},
                                        {"attributes", api::JSONValue::object({{"uploaded", true},
                                                                               {"sourceFileChecksum", checksum}})}})}});
  // The answer is not used; whether the asset was accepted shows in the delivery reads.
  client.write("PATCH", client::Endpoint::resource(resourceType, id), body, writeTimeout, stop);
}

std::string uploadAsset(const AssetTarget& target, std::string_view fileName, std::string_view data,
                        std::string_view checksum, client::ASCClient& client, client::HTTPTransport& transport,
                        const platform::SleepFunction& sleep, std::stop_token stop) {
  // The declared size comes from the same view whose bytes are sent, so the two cannot differ.
  Reservation reservation = reserve(target, fileName, static_cast<std::int64_t>(data.size()), client, stop);
  uploadOperations(data, reservation.operations, transport, stop);
  // The commit declares the bytes uploaded, so it has to wait until the last operation has
  // succeeded.
  commit(target.resourceType, reservation.id, checksum, client, stop);
  waitForDelivery(client::Endpoint::resource(target.resourceType, reservation.id).path(), deliveryAttempts, client,
                  sleep, stop);
  // A member is not moved implicitly on return, hence the explicit move; it comes last because the
  // steps above still read the id.
  return std::move(reservation.id);
}

}  // namespace cvn::uploads::ReviewScreenshots
