#pragma once
// Software updates without an installer: a check reads the update feed over https and finds the
// newest release; a download fetches that release into the cache folder and keeps it only when
// its length is the feed's and its Ed25519 signature matches the public key built into the
// program. Nothing here touches the installed program: the user installs the verified file.
//
// Blocking; call from a worker thread. Thread-safe (no shared state). Throws UpdateError with a
// one-line message, and cvn::platform::CancellationError when `stop` is requested.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/client/http.h"
#include "core/platform/folders.h"
#include "core/updates/appcast.h"

namespace cvn::updates::SoftwareUpdate {

// The largest feed read, and the largest release downloaded.
inline constexpr std::size_t maxFeedBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t maxDownloadBytes = 512ull * 1024 * 1024;

// Makes the transport of one exchange that takes at most `maxBodyBytes` of the answer (the
// program's: a URLSessionTransport with that limit). A transport that ignores the limit is
// allowed (test fakes): the length of what it returns is checked all the same.
using Transports = std::function<std::shared_ptr<client::HTTPTransport>(std::size_t maxBodyBytes)>;

struct Settings {
  std::string feedURL;
  std::string publicKey;  // Base64 of the 32 raw bytes of an Ed25519 public key
  std::string currentVersion;
  std::filesystem::path downloadFolder;
  double feedTimeout = 30;        // seconds
  double downloadTimeout = 1800;  // seconds, for the whole file

  // The build's settings: the feed address and public key built in (CVN_UPDATE_FEED_URL,
  // CVN_UPDATE_PUBLIC_KEY; empty unless the build names them), the program's version, and
  // folders.appCache() / "Updates".
  static Settings ofBuild(const platform::Folders& folders);

  // Why these settings cannot check for updates (one sentence), or none when they can: an
  // address and a key are both needed, the address must be https, the key an Ed25519 key.
  std::optional<std::string> problem() const;
};

// The feed's newest release when it is newer than `settings.currentVersion`, else none.
std::optional<AppcastItem> check(const Settings& settings, const Transports& transports, std::stop_token stop);

// Downloads `release` into `settings.downloadFolder` and returns the path of the verified file.
// Nothing is fetched for a release whose address is not https or that lacks a length or a
// signature; a download of another length or with a signature that does not match is discarded
// (and an earlier file of the same name removed), so only a verified file is ever there.
std::filesystem::path download(const Settings& settings, const AppcastItem& release, const Transports& transports,
                               std::stop_token stop);

// The file name a release is saved under: the last segment of its address when it is a plain
// file name (letters, digits, ".", "_", "-", "+"; not starting with "."), else "Corvane-update".
std::string fileName(const AppcastItem& release);

}  // namespace cvn::updates::SoftwareUpdate
