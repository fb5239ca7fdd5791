/*
 * Checks a feed for a newer release and downloads one, with both requests going through fetch. A
 * check validates the settings, reads the feed into items and compares the highest version with
 * the running one. A download refuses unusable releases before any request, then holds the whole
 * body in memory until its length and signature have passed, and only then writes it. fetch turns
 * transport failures into UpdateError but lets ResponseTooLargeError through, so each caller can
 * word the size limit its own way.
 */
#include "core/updates/software_update.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/api/url.h"
#include "core/client/url_session_transport.h"
#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"
#include "core/updates/update_error.h"
#include "core/updates/update_signature.h"
#include "core/updates/version_comparison.h"

namespace cvn::updates::SoftwareUpdate {

namespace {

// Needs the scheme in lower case and a host that is not empty, and refuses an address that carries
// user information.
bool isHTTPS(std::string_view url) {
  const std::optional<api::URLParts> parts = api::splitURL(url);
  return parts && parts->scheme == "https" && parts->host && !parts->host->empty() && !parts->userInfo;
}

// Whole mebibytes, rounded down: 4194304 bytes give "4 MB", and one byte less would give "3 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

// The answer to a GET of `url`; an answer longer than `maxBytes` throws ResponseTooLargeError.
client::HTTPResponse fetch(const std::string& url, std::size_t maxBytes, double timeout, const std::string& version,
                           const std::string& what, const Transports& transports, std::stop_token stop) {
  client::HTTPRequest request{"GET", url, {{"User-Agent", "Corvane/" + version}}, std::nullopt, timeout};
  client::HTTPResponse response;
  try {
    response = transports(maxBytes)->send(request, std::move(stop));
  } catch (const client::ResponseTooLargeError&) {
    // Passed on with its type intact, so that callers can tell an oversized answer from a failed
    // connection.
    throw;
  } catch (const client::TransportError& error) {
    throw UpdateError("Could not reach " + what + ": " + error.what());
  }
  // Covers a transport that returned more than its limit; a body of exactly maxBytes passes.
  if (response.body.size() > maxBytes) throw client::ResponseTooLargeError(maxBytes);
  return response;
}

}  // namespace

Settings Settings::ofBuild(const platform::Folders& folders) {
  Settings settings;
  settings.feedURL = CVN_UPDATE_FEED_URL;
  settings.publicKey = CVN_UPDATE_PUBLIC_KEY;
  settings.currentVersion = CVN_APP_SHORT_VERSION;
  settings.downloadFolder = folders.appCache() / "Updates";
  return settings;
}

std::optional<std::string> Settings::problem() const {
  // Tested before the address and the key are examined, so a build that names neither gets this
  // message and not a complaint about https.
  if (feedURL.empty() || publicKey.empty()) return "This build names no update feed and key, so it cannot check for updates.";
  if (!isHTTPS(feedURL)) return "The update feed's address is not an https address, so updates are not checked.";
  if (!UpdatePublicKey::fromBase64(publicKey)) return "The update key is not an Ed25519 public key, so updates are not checked.";
  return std::nullopt;
}

std::optional<AppcastItem> check(const Settings& settings, const Transports& transports, std::stop_token stop) {
  // Comes before fetch, so unusable settings cause no network request.
  if (std::optional<std::string> problem = settings.problem()) throw UpdateError(*problem);
  client::HTTPResponse response;
  try {
    response = fetch(settings.feedURL, maxFeedBytes, settings.feedTimeout, settings.currentVersion, "the update feed",
                     transports, stop);
  } catch (const client::ResponseTooLargeError&) {
    throw UpdateError("The update feed is larger than " + megabytes(maxFeedBytes) + ", so it was not read.");
  }
  if (response.status != 200)
    throw UpdateError("The update feed answered with HTTP status " + std::to_string(response.status) +
                      "; try again later.");
  std::vector<AppcastItem> releases = parseAppcast(response.body);
  // The newest release; among equal versions the first the feed lists.
  auto newest = std::max_element(releases.begin(), releases.end(), [](const AppcastItem& a, const AppcastItem& b) {
    return compareVersions(a.version, b.version) < 0;
  });
  // The end test must come first, because a feed without releases leaves nothing to dereference. A
  // version equal to the running one counts as not newer, so release 0.2.0 is not offered to a
  // running 0.2.
  if (newest == releases.end() || compareVersions(newest->version, settings.currentVersion) <= 0) return std::nullopt;
  return std::move(*newest);
}

std::string fileName(const AppcastItem& release) {
  std::string_view name;
  if (std::optional<api::URLParts> parts = api::splitURL(release.url)) {
    // Keeps what follows the last slash, or the whole path when it has none: "/dl/corvane.tar.gz"
    // gives "corvane.tar.gz", and "/" gives an empty name that falls back below.
    name = parts->path.substr(parts->path.rfind('/') == std::string_view::npos ? 0 : parts->path.rfind('/') + 1);
  }
  // The result is joined to the download folder, so it must not lead out of it. Refusing a leading
  // dot rules out "..", and the character list leaves out slashes, backslashes and the percent
  // sign, so "a%2Fb" falls back too.
  const bool plain = !name.empty() && name.size() <= 128 && name.front() != '.' &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '_' || c == '-' || c == '+';
                     });
  return plain ? std::string(name) : std::string("Corvane-update");
}

std::filesystem::path download(const Settings& settings, const AppcastItem& release, const Transports& transports,
                               std::stop_token stop) {
  // The key is decoded here because a download does not call problem(); the feed address plays no
  // part in it.
  const std::optional<UpdatePublicKey> key = UpdatePublicKey::fromBase64(settings.publicKey);
  if (!key) throw UpdateError("The update key is not an Ed25519 public key, so updates are not checked.");
  if (!isHTTPS(release.url))
    throw UpdateError("The update's download address is not an https address, so it was not downloaded.");
  if (!release.signature || release.signature->empty())
    throw UpdateError("The update carries no signature, so it cannot be verified; it was not downloaded.");
  if (!release.length || *release.length == 0)
    throw UpdateError("The update feed gives no length for the download, so it was not downloaded.");
  // Bounds the length before it is narrowed to size_t and used as the limit of the request.
  if (*release.length > maxDownloadBytes)
    throw UpdateError("The update is larger than " + megabytes(maxDownloadBytes) + ", so it was not downloaded.");

  const std::filesystem::path path = settings.downloadFolder / fileName(release);
  // Whatever goes wrong from here, no file of that name stays behind unverified.
  auto discard = [&](const std::string& message) {
    std::error_code ignored;
    // A failed removal is ignored so that the first error is the one reported. The lambda returns
    // the exception and leaves the throw to its caller, which keeps the control flow visible at
    // each use.
    std::filesystem::remove(path, ignored);
    return UpdateError(message);
  };
  client::HTTPResponse response;
  try {
    // The length from the feed serves as the body limit, so a longer answer ends in the handler
    // below.
    response = fetch(release.url, static_cast<std::size_t>(*release.length), settings.downloadTimeout,
                     settings.currentVersion, "the update's download", transports, stop);
  } catch (const client::ResponseTooLargeError&) {
    throw discard("The download is larger than the update feed says (" + std::to_string(*release.length) +
                  " bytes); it was discarded.");
  } catch (const UpdateError& error) {
    throw discard(error.what());
  }
  if (response.status != 200)
    throw discard("The download answered with HTTP status " + std::to_string(response.status) +
                  "; it was discarded.");
  // Longer bodies have already been refused by fetch, so a mismatch here means a short one.
  if (response.body.size() != *release.length)
    throw discard("The download has " + std::to_string(response.body.size()) + " bytes where the update feed says " +
                  std::to_string(*release.length) + "; it was discarded.");
  // Checks the same bytes in memory that are written below, so nothing can change between the
  // check and the write.
  if (!key->verifies(response.body, *release.signature))
    throw discard("The download's signature does not match Corvane's update key; it was discarded.");
  // A stop that arrives after the transfer still ends the call before anything is written.
  platform::throwIfCancelled(stop);
  try {
    platform::createFolders(settings.downloadFolder);
    // A cache file: a link left in its place is replaced, never written through.
    platform::writeCacheFile(path, response.body);
  } catch (const std::exception& error) {
    platform::passOutOfMemory();
    throw discard(std::string("Could not save the update: ") + error.what());
  }
  return path;
}

}  // namespace cvn::updates::SoftwareUpdate
