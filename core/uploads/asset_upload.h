#pragma once
// App Store Connect's asset upload: reserve an asset that declares the file's name and size, send
// the bytes through the upload operations the reservation lists, commit with the MD5 checksum of
// the whole file, and read the asset back until it is delivered. The screenshot steps share these
// operations. Upload requests go through the bare transport given (no bearer token, exactly the
// operation's headers); API requests go through the client. Reentrant (no state); each operation
// runs its requests one after another and stops at the first failure, undoing nothing. Throws
// api::ASCError, client::TransportError (unchanged from the upload transport), api::DecodingError
// (a reservation answer without a resource), CancellationError and the sleep's errors.

#include <array>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/build_records.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"

namespace cvn::uploads::ReviewScreenshots {

using MD5Digest = std::array<std::uint8_t, 16>;

// Seconds allowed per request.
inline constexpr double writeTimeout = 60;
inline constexpr double readTimeout = 30;
inline constexpr double uploadTimeout = 120;
// How often the screenshot steps read an asset while it is processed, and the pause between reads.
inline constexpr int deliveryAttempts = 15;
inline constexpr std::chrono::nanoseconds deliveryPause{2'000'000'000};

// The MD5 digest of `data`. Throws std::bad_alloc when OpenSSL runs out of memory, and
// std::runtime_error "MD5 is not available from OpenSSL" when it has no MD5.
MD5Digest md5(std::string_view data);
// Two lower-case hexadecimal digits per byte, in byte order: the checksum text of a commit.
std::string md5Hex(const MD5Digest& digest);

// Sends one request per operation, in order, each with the bytes [offset, offset + length) of
// `data` (offset 0 and the rest of the file when absent), the operation's method ("PUT" when
// absent) and headers (nameless ones dropped, a missing value sent empty, a later one of the same
// name winning), 120 s each. ASCError invalidInput "ASC returned no upload operations", "Upload
// operation without a URL", "Upload range outside the file" (before that operation is sent);
// ASCError transport "Upload chunk HTTP <status>" for an answer outside 200-299.
void uploadOperations(std::string_view data, const std::vector<api::UploadOperation>& operations,
                      client::HTTPTransport& transport, std::stop_token stop);

// Reads the asset at `path` (an API path) up to `attempts` times, `deliveryPause` apart, until
// its delivery state is "COMPLETE". Errors in the state reject it at once, even beside "COMPLETE":
// ASCError invalidInput "Asset rejected: <descriptions or codes joined by "; ">". Still processing
// after the last read: ASCError invalidInput "Uploaded, but Apple was still processing it after
// <2 x attempts> s; check it in App Store Connect before planning again".
void waitForDelivery(const std::string& path, int attempts, client::ASCClient& client,
                     const platform::SleepFunction& sleep, std::stop_token stop);

// What an asset belongs to: its resource type, and the relationship that names its owner.
struct AssetTarget {
  std::string resourceType;  // "appScreenshots", "inAppPurchaseAppStoreReviewScreenshots", ...
  std::string relationship;  // "appScreenshotSet", "inAppPurchaseV2", "subscription"
  std::string ownerType;     // "appScreenshotSets", "inAppPurchases", "subscriptions"
  std::string ownerID;
};

struct Reservation {
  std::string id;
  std::vector<api::UploadOperation> operations;
};

// POST /v1/<type> declaring the file; the new asset's id and upload operations (none when the
// answer lists none). The id must be one plain path segment (ASCError invalidInput otherwise).
Reservation reserve(const AssetTarget& target, std::string_view fileName, std::int64_t fileSize,
                    client::ASCClient& client, std::stop_token stop);

// PATCH /v1/<type>/<id> marking the asset uploaded with `checksum`.
void commit(std::string_view resourceType, std::string_view id, std::string_view checksum, client::ASCClient& client,
            std::stop_token stop);

// The four steps in turn: reserve, upload through `transport`, commit with `checksum` (md5Hex of
// `data`), wait for delivery (15 reads). Returns the new asset's id.
std::string uploadAsset(const AssetTarget& target, std::string_view fileName, std::string_view data,
                        std::string_view checksum, client::ASCClient& client, client::HTTPTransport& transport,
                        const platform::SleepFunction& sleep, std::stop_token stop);

}  // namespace cvn::uploads::ReviewScreenshots
