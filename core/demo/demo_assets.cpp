/*
 * Plays the server's part in uploading and showing images for the demo. An asset goes through
 * three steps: reserve gives it an upload address, PUT requests to route put its bytes into the
 * store by asset ID and offset, and commit joins those bytes and compares them with the declared
 * size and checksum. GET requests to route return the uploaded file, or draw a gradient for a
 * seeded screenshot. The store's upload table is the state that links these steps.
 */
#include "core/demo/demo_assets.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>

#include "core/client/endpoint.h"
#include "core/demo/demo_icons.h"
#include "core/demo/demo_world.h"
#include "core/platform/numbers.h"
#include "core/uploads/asset_upload.h"

namespace cvn::demo::DemoAssets {
namespace {

using api::JSONValue;

constexpr std::string_view kAssetTypes[] = {"appScreenshots", "inAppPurchaseAppStoreReviewScreenshots",
                                            "subscriptionAppStoreReviewScreenshots"};
constexpr std::string_view kUploads = "demo-uploads";
constexpr std::string_view kImages = "demo-assets";

std::string baseURL(std::string_view route) {
  return "https://" + std::string(client::Endpoint::host) + "/" + std::string(route) + "/";
}

// The template of an image served by the image route: App Store Connect's placeholders for the
// width, height, crop code and format.
std::string imageTemplate(std::string_view name) { return baseURL(kImages) + std::string(name) + "/{w}x{h}{c}.{f}"; }

JSONValue imageAsset(std::string_view name, std::int64_t width, std::int64_t height) {
  return JSONValue::object({{"templateUrl", imageTemplate(name)}, {"width", width}, {"height", height}});
}

// The bytes an asset received, put together by offset; nullopt when a part is missing between
// them or nothing arrived.
std::optional<std::string> received(const DemoStore& store, const std::string& id) {
  auto parts = store.uploads().find(id);
  if (parts == store.uploads().end() || parts->second.empty()) return std::nullopt;
  std::string file;
  // Joining relies on the parts coming in ascending offset. Four bytes at 0 followed by a part at
  // 4 are joined; a next part at 5 leaves a gap and one at 3 overlaps, and both give nullopt. A
  // missing tail goes unnoticed here and is caught by the size comparison in commit.
  for (const auto& [offset, bytes] : parts->second) {
    if (offset != static_cast<std::int64_t>(file.size())) return std::nullopt;
    file += bytes;
  }
  return file;
}

// The width and height in a PNG's header, when the bytes begin as a PNG does.
std::optional<std::pair<std::int64_t, std::int64_t>> pngSize(std::string_view bytes) {
  // The 24 bytes are the 8-byte signature, the chunk's 4-byte length and 4-byte type, then width
  // and height at offsets 16 and 20.
  if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) ||
      bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  auto bigEndian = [&](std::size_t at) {
    std::int64_t value = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative and spoiling the
    // sum. The bytes 00 00 05 0A give 5 * 256 + 10 = 1290.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return std::pair(bigEndian(16), bigEndian(20));
}

// "1290x2796bb.png" -> (1290, 2796).
std::optional<std::pair<int, int>> requestedSize(std::string_view file) {
  const std::size_t x = file.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  // Only the digits after the "x" belong to the height; the crop code and format that follow are
  // ignored.
  std::size_t end = x + 1;
  while (end < file.size() && file[end] >= '0' && file[end] <= '9') ++end;
  const std::optional<std::int64_t> width = platform::parseInt64(file.substr(0, x));
  const std::optional<std::int64_t> height = platform::parseInt64(file.substr(x + 1, end - x - 1));
  // The limits bound the size of the image to be drawn, and they also ensure that the casts to int
  // lose nothing. A width of 4096 is accepted, 4097 is not.
  if (!width || !height || *width < 1 || *height < 1 || *width > 4096 || *height > 4096) return std::nullopt;
  return std::pair(static_cast<int>(*width), static_cast<int>(*height));
}

// The demo app whose screenshots are named "<slug>-<n>.png".
const DemoWorld::App* appOfScreenshot(std::string_view fileName) {
  for (const DemoWorld::App& app : DemoWorld::apps()) {
    // The dash is part of the comparison, so a slug does not match a longer word that merely
    // starts with it. The first matching app wins.
    if (fileName.starts_with(app.slug + "-")) return &app;
  }
  return nullptr;
}

const JSONValue* attribute(const DemoStore::Stored& asset, std::string_view name) {
  auto found = asset.attributes.find(std::string(name));
  return found == asset.attributes.end() ? nullptr : &found->second;
}

// An upload address carries only the asset's ID, so each of the asset types has to be tried.
bool isAsset(const DemoStore& store, const std::string& id) {
  return std::any_of(std::begin(kAssetTypes), std::end(kAssetTypes),
                     [&](std::string_view type) { return store.find(type, id) != nullptr; });
}

client::HTTPResponse ok(std::string body) {
  client::HTTPResponse answer;
  answer.status = 200;
  answer.body = std::move(body);
  return answer;
}

}  // namespace

bool isAssetType(std::string_view type) {
  return std::find(std::begin(kAssetTypes), std::end(kAssetTypes), type) != std::end(kAssetTypes);
}

void reserve(DemoStore::Stored& asset) {
  // The final "0" of the address is the part's offset, which route parses back out of the third
  // segment.
  JSONValue::Object operation{{"method", "PUT"},
                              {"url", baseURL(kUploads) + asset.id + "/0"},
                              {"offset", 0},
                              {"requestHeaders", JSONValue::array({JSONValue::object(
                                                     {{"name", "Content-Type"}, {"value", "image/png"}})})}};
  // Without a usable declared size the one operation takes the whole file.
  if (const JSONValue* size = attribute(asset, "fileSize"); size && size->ifNumber()) {
    const double declared = *size->ifNumber();
    // A declared 2048 becomes the length; -1 or 2048.5 leaves it out.
    if (declared >= 0 && declared == std::floor(declared)) operation["length"] = declared;
  }
  asset.attributes["uploadOperations"] = JSONValue::array({JSONValue(std::move(operation))});
  asset.attributes["assetDeliveryState"] = JSONValue::object({{"state", "AWAITING_UPLOAD"}});
}

void commit(DemoStore::Stored& asset, const DemoStore& store) {
  const std::optional<std::string> file = received(store, asset.id);
  const JSONValue* size = attribute(asset, "fileSize");
  const JSONValue* checksum = attribute(asset, "sourceFileChecksum");
  // The order of the tests matters: the file, size and checksum are each known to exist before
  // they are read. The checksum is compared as text, so it must have the same letter case as
  // md5Hex produces.
  const bool matches = file && size && size->ifNumber() && *size->ifNumber() == static_cast<double>(file->size()) &&
                       checksum && checksum->ifString() &&
                       *checksum->ifString() == uploads::ReviewScreenshots::md5Hex(uploads::ReviewScreenshots::md5(*file));
  // Cleared whether or not the file matches, so a failed asset offers no upload address until it
  // is reserved again.
  asset.attributes["uploadOperations"] = nullptr;
  if (!matches) {
    asset.attributes["assetDeliveryState"] = JSONValue::object(
        {{"state", "FAILED"},
         {"errors", JSONValue::array({JSONValue::object(
                        {{"code", "ASSET_UPLOAD_INCOMPLETE"},
                         {"description", "The uploaded file does not match its declared size and checksum"}})})}});
    return;
  }
  asset.attributes["assetDeliveryState"] =
      JSONValue::object({{"state", "COMPLETE"}, {"errors", JSONValue::Array{}}});
  // A matching file whose header is not a PNG's is still COMPLETE; it just gets no image entry.
  if (auto dimensions = pngSize(*file)) {
    asset.attributes["imageAsset"] = imageAsset(asset.id, dimensions->first, dimensions->second);
  }
}

JSONValue seededImageAsset(std::string_view fileName, std::string_view displayType) {
  // The sizes App Store Connect asks for in these sets: a 6.7-inch iPhone upright, a Mac display.
  if (displayType == "APP_DESKTOP") return imageAsset(fileName, 2880, 1800);
  return imageAsset(fileName, 1290, 2796);
}

std::optional<client::HTTPResponse> route(std::string_view method, const std::vector<std::string>& segments,
                                          const std::optional<std::string>& body, DemoStore& store) {
  // An empty result means that the request is not for these routes, whereas a request under them
  // that cannot be served gets the not-found answer.
  if (segments.empty() || (segments[0] != kUploads && segments[0] != kImages)) return std::nullopt;
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;

  if (segments[0] == kUploads && method == "PUT" && segments.size() == 3) {
    const std::optional<std::int64_t> offset = platform::parseInt64(segments[2]);
    if (!offset || *offset < 0 || !isAsset(store, segments[1])) return store.notFound(path);
    // A repeated PUT at the same offset replaces the earlier bytes, so an upload can be retried. A
    // missing body is stored as an empty part.
    store.uploads()[segments[1]][*offset] = body.value_or(std::string());
    return ok({});
  }
  if (segments[0] == kImages && method == "GET" && segments.size() == 3) {
    if (isAsset(store, segments[1])) {
      // An uploaded image is returned exactly as received, whatever size the last segment asks
      // for. If its bytes are incomplete, the request ends as not found.
      if (std::optional<std::string> file = received(store, segments[1])) return ok(std::move(*file));
    } else if (const DemoWorld::App* app = appOfScreenshot(segments[1])) {
      // Seeded screenshots have no stored file: the picture is drawn at the requested size in the
      // app's two colours, and a bad size or a failed drawing falls through to not found.
      if (auto size = requestedSize(segments[2])) {
        if (auto png = DemoMode::renderGradient(size->first, size->second, app->colors.first, app->colors.second)) {
          return ok(std::move(*png));
        }
      }
    }
  }
  return store.notFound(path);
}

}  // namespace cvn::demo::DemoAssets
