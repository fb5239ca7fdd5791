/*
 * Plans the upload of screenshot files into one set of a version's localization, and carries out
 * the single uploads later. Planning checks the files on disk first, then finds the version, the
 * localization and the set by reads alone, and returns the changes as ordered items: create the
 * set or empty it, then one upload for each file. Each upload item holds a set reference, a path
 * and an MD5, which are all that run works from. The MD5 ties the two stages together, since run
 * reads the file again and refuses changed content.
 */
#include "core/uploads/screenshot_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/api/json_links.h"
#include "core/client/endpoint.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/uploads/asset_upload.h"
#include "core/uploads/screenshot_reads.h"

namespace cvn::uploads::ScreenshotUpload {

namespace fs = std::filesystem;

// Sizes are width by height and are matched exactly, so where both orientations are accepted both
// are listed. The table is built on the first call and shared from then on. std::less<> lets
// checkFile look up a string_view without making a string.
const std::map<std::string, std::vector<PixelSize>, std::less<>>& acceptedSizes() {
  static const std::map<std::string, std::vector<PixelSize>, std::less<>> table{
      {"APP_IPHONE_67", {{1320, 2868}, {2868, 1320}, {1290, 2796}, {2796, 1290}}},
      {"APP_IPAD_PRO_3GEN_129", {{2064, 2752}, {2752, 2064}, {2048, 2732}, {2732, 2048}}},
      {"APP_WATCH_SERIES_10", {{416, 496}}},
      {"APP_WATCH_ULTRA", {{410, 502}}},
      {"APP_WATCH_SERIES_7", {{396, 484}}},
      {"APP_WATCH_SERIES_4", {{368, 448}}},
      {"APP_WATCH_SERIES_3", {{312, 390}}},
      {"APP_DESKTOP", {{2880, 1800}, {2560, 1600}, {1440, 900}, {1280, 800}}},
  };
  return table;
}

// Reads the size from the start of the file without decoding the image. A PNG begins with an
// 8-byte signature and a 4-byte chunk length, then "IHDR" at 12, the width at 16 and the height at
// 20, so 24 bytes are enough. Anything shorter or different gives no size.
std::optional<PixelSize> pngSize(std::string_view bytes) {
  static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  auto bigEndian = [bytes](std::size_t at) {
    std::uint32_t value = 0;
    // The cast keeps bytes from 0x80 up from being sign-extended into the higher bits. For example
    // 00 00 05 0A gives 5 * 256 + 10 = 1290.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
  };
  return PixelSize{bigEndian(16), bigEndian(20)};
}

namespace {

// Only "~" alone or a leading "~/" stands for the home directory; "~name/x" remains an ordinary
// relative path. The result is absolute, so the path kept in the plan does not depend on the
// directory run is later started from.
fs::path location(const std::string& given, const fs::path& home) {
  fs::path path;
  if (given == "~") {
    path = home;
  } else if (given.starts_with("~/")) {
    path = home / given.substr(2);
  } else {
    path = given;
  }
  return fs::absolute(path);
}

// Goes by the extension alone, in either case; checkFile looks at the content.
bool isPNGName(const fs::path& path) { return platform::lowercased(path.extension().string()) == ".png"; }

}  // namespace

// A directory contributes its direct entries with a PNG name, without descending further. A file
// that is named itself is taken whatever its extension. The order of the result is the order in
// which plan lists the uploads.
std::vector<fs::path> collectFiles(const std::vector<std::string>& paths, const fs::path& home) {
  std::vector<fs::path> files;
  for (const std::string& given : paths) {
    const fs::path path = location(given, home);
    std::error_code error;
    // With an error code, a missing path comes back as a status instead of an exception, so the
    // message can name the path as the user gave it.
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw api::ASCError::invalidInput("Not found: " + given);
    if (!fs::is_directory(status)) {
      files.push_back(path);
      continue;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      if (isPNGName(entry.path())) files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order, so the sort is what makes the upload order follow
  // the file names. Only the names are compared, across all given paths; files whose names compare
  // equal keep the order they were collected in.
  std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return platform::localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
  });
  if (files.empty()) throw api::ASCError::invalidInput("No .png files matched");
  // The limit applies to all paths together, after the directories have been expanded.
  if (files.size() > maxPerSet) {
    throw api::ASCError::invalidInput(
        fmt::format("App Store Connect accepts at most {} screenshots per set; got {}", maxPerSet, files.size()));
  }
  return files;
}

namespace {

// The bytes are not kept, only their MD5, so planning need not hold all images in memory at once.
struct CheckedFile {
  fs::path path;
  std::string name;
  std::string md5;
};

// Reads the file and, for a display type with known sizes, checks that it is a PNG of one of them.
CheckedFile checkFile(const fs::path& path, std::string_view displayType) {
  const std::string bytes = platform::readRegularFile(path, platform::maxImageFileBytes);
  CheckedFile file{path, path.filename().string(), ""};
  const auto& table = acceptedSizes();
  // A display type that is not in the table skips both the PNG and the size check, and the file
  // goes on with its MD5 alone.
  if (auto sizes = table.find(displayType); sizes != table.end()) {
    const std::optional<PixelSize> size = pngSize(bytes);
    if (!size) throw api::ASCError::invalidInput(file.name + " is not a PNG");
    // Width and height must both match one entry: for APP_IPHONE_67 a 1290x2796 image passes,
    // while 1284x2778 is refused.
    if (std::find(sizes->second.begin(), sizes->second.end(), *size) == sizes->second.end()) {
      throw api::ASCError::invalidInput(
          fmt::format("{} is {}x{}, which {} does not accept", file.name, size->width, size->height, displayType));
    }
  }
  file.md5 = ReviewScreenshots::md5Hex(ReviewScreenshots::md5(bytes));
  return file;
}

using Version = api::Resource<api::AppStoreVersionAttributes>;

// The newest version that is editable or waiting for review.
std::optional<Version> chooseVersion(std::vector<Version> versions) {
  // The loop below returns the first match, so it is this order that makes the match the newest
  // one.
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  for (Version& version : versions) {
    // A version without attributes is never chosen, which is why plan can dereference the
    // attributes of its version unchecked.
    if (!version.attributes) continue;
    const std::optional<std::string> state = version.attributes->effectiveState();
    if (state && api::VersionState(*state).isEditableOrWaiting()) return std::move(version);
  }
  return std::nullopt;
}

changes::ChangeItem setCreation(const std::string& localizationID, const Options& options) {
  changes::ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/appScreenshotSets";
  request.body = api::JSONValue::object(
      {{"data",
        api::JSONValue::object(
            {{"type", "appScreenshotSets"},
             {"attributes", api::JSONValue::object({{"screenshotDisplayType", options.displayType}})},
             {"relationships",
              api::JSONValue::object(
                  {{"appStoreVersionLocalization", api::linkTo("appStoreVersionLocalizations", localizationID)}})}})}});
  // Publishes the new set's id, taken from data.id of the answer, under the name that the upload
  // items refer to as "$output:set". This item therefore has to come before them.
  request.output = "set";
  request.outputPointer = "data.id";
  return changes::ChangeItem::request("appScreenshotSets", "new", "create " + options.displayType + " set",
                                      options.locale, std::nullopt, options.displayType, request);
}

changes::ChangeItem removal(const api::Resource<api::ScreenshotAttributes>& screenshot, const Options& options) {
  changes::ChangeRequest request;
  request.method = "DELETE";
  request.path = client::Endpoint::resource("appScreenshots", screenshot.id).path();
  // The check reads the same path again and expects a default JSON value at data.id in place of
  // the screenshot's id.
  request.verify =
      changes::ChangeRequest::Check{.path = request.path, .pointer = "data.id", .equals = api::JSONValue()};
  // The old value is the file name, so the plan shows which image would be lost; it is empty when
  // the name is unknown.
  return changes::ChangeItem::request("appScreenshots", screenshot.id, "remove screenshot", options.locale,
                                      screenshot.attributes ? screenshot.attributes->fileName : std::nullopt,
                                      std::nullopt, request);
}

// The payload keys must remain the three that run demands. The set may still be the "$output:set"
// reference here.
changes::ChangeItem upload(const CheckedFile& file, const std::string& set, const Options& options) {
  return changes::ChangeActions::item(std::string(stepName),
                                      {{"set", set}, {"path", file.path.string()}, {"md5", file.md5}}, "appScreenshots",
                                      "new", "upload " + file.name, std::nullopt, options.displayType);
}

}  // namespace

// Sends nothing but reads; every change is only described in the result. Throws notFound when no
// version or locale fits, and invalidInput for unusable files or for a set that has screenshots
// while replace is off.
Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, api::Platform platform,
          const Options& options, std::chrono::system_clock::time_point now, std::stop_token stop) {
  // Every file passes before App Store Connect is asked anything.
  std::vector<CheckedFile> files;
  for (const fs::path& path : collectFiles(options.paths, options.home)) {
    files.push_back(checkFile(path, options.displayType));
  }

  const std::string platformValue(api::platformRawValue(platform));
  std::optional<Version> version = chooseVersion(
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data);
  if (!version) throw api::ASCError::notFound("No editable " + platformValue + " version; run create-version first");
  // The "?" serves only the messages and the result; the change set below gets the optional
  // version string itself.
  const std::string versionString = version->attributes->versionString.value_or("?");

  const auto localizations =
      client.list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(version->id), stop)
          .data;
  auto localization = std::find_if(localizations.begin(), localizations.end(), [&](const auto& candidate) {
    // The locale must match exactly, so "en-us" does not find "en-US". The error then lists the
    // locales that are there.
    return candidate.attributes && candidate.attributes->locale == options.locale;
  });
  if (localization == localizations.end()) {
    std::vector<std::string> present;
    for (const auto& candidate : localizations) {
      if (candidate.attributes && candidate.attributes->locale) present.push_back(*candidate.attributes->locale);
    }
    std::sort(present.begin(), present.end());
    throw api::ASCError::notFound(fmt::format("Locale {} is not on version {}; present: {}", options.locale,
                                              versionString, fmt::join(present, ", ")));
  }

  const auto sets = screenshotSets(client, localization->id, stop);
  auto set = std::find_if(sets.begin(), sets.end(), [&](const auto& candidate) {
    return candidate.attributes && candidate.attributes->screenshotDisplayType == options.displayType;
  });

  Plan result;
  std::vector<changes::ChangeItem> items;
  // Holds for a set that the plan has yet to create; a set that already exists puts its real id
  // here instead.
  std::string setReference = "$output:set";
  if (set == sets.end()) {
    items.push_back(setCreation(localization->id, options));
  } else {
    const auto existing = screenshots(client, set->id, stop);
    // An existing set that is empty is filled without the replace option, since nothing would be
    // lost.
    if (!existing.empty() && !options.replace) {
      throw api::ASCError::invalidInput(fmt::format(
          "{} screenshot(s) already in this set; pass --replace to overwrite (check --platform first: a wrong "
          "platform deletes live screenshots)",
          existing.size()));
    }
    // The removals come before the uploads, so the set is emptied before the new files arrive.
    for (const auto& screenshot : existing) items.push_back(removal(screenshot, options));
    setReference = set->id;
    result.setExists = true;
    result.replacing = static_cast<std::int64_t>(existing.size());
  }
  for (const CheckedFile& file : files) {
    items.push_back(upload(file, setReference, options));
    result.files.push_back(file.name);
  }

  result.version = versionString;
  result.changeSet = changes::ChangeSet::create({.command = std::string(command),
                                                 .accountKeyID = std::string(accountKeyID),
                                                 .appID = std::string(appID),
                                                 .platform = platformValue,
                                                 .version = version->attributes->versionString,
                                                 .versionID = version->id,
                                                 .state = version->attributes->effectiveState(),
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

std::optional<std::string> run(const api::JSONValue& payload, client::ASCClient& client,
                               client::HTTPTransport& transport, const platform::SleepFunction& sleep,
                               std::stop_token stop) {
  const api::JSONValue* set = payload.find("set");
  const api::JSONValue* path = payload.find("path");
  const api::JSONValue* planned = payload.find("md5");
  // All three values must be present and be strings; this is settled before the file is opened.
  if (set == nullptr || !set->isString() || path == nullptr || !path->isString() || planned == nullptr ||
      !planned->isString()) {
    throw api::ASCError::invalidInput("screenshot-upload step is incomplete");
  }
  const std::string& file = *path->ifString();
  const std::string bytes = platform::readRegularFile(file, platform::maxImageFileBytes);
  const std::string checksum = ReviewScreenshots::md5Hex(ReviewScreenshots::md5(bytes));
  // A matching MD5 means the content is what checkFile accepted, so the PNG and size checks are
  // not repeated. An edited image is refused even when its size is the same.
  if (checksum != *planned->ifString()) throw api::ASCError::invalidInput(file + " changed since the plan; plan again");
  // The set is used as it stands. Nothing here resolves "$output:set", so the payload must hold
  // the real id by now.
  const ReviewScreenshots::AssetTarget target{"appScreenshots", "appScreenshotSet", "appScreenshotSets",
                                              *set->ifString()};
  // Uploads the same buffer the checksum was taken from, so a change to the file after the read
  // has no effect.
  return ReviewScreenshots::uploadAsset(target, fs::path(file).filename().string(), bytes, checksum, client, transport,
                                        sleep, stop);
}

}  // namespace cvn::uploads::ScreenshotUpload
