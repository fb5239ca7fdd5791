#pragma once
// ScreenshotUpload: PNG screenshots into one screenshot set (one display type in one locale of the
// version being prepared). `plan` checks the files on disk before it reads anything from App
// Store Connect, then plans the set's creation or the removal of the screenshots it replaces and
// one "screenshot-upload" step per file; `run` is that step, which re-checks the file's checksum
// and uploads it with the asset protocol. Reentrant; the size table is built once, thread-safely.
// Only regular files are read (a pipe or device is refused before it is opened). Throws
// api::ASCError (refusals and the client's errors), the file system's errors
// (std::filesystem::filesystem_error, std::system_error, platform::NotRegularFileError),
// client::TransportError from the upload transport, CancellationError and the sleep's errors.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"

namespace cvn::uploads::ScreenshotUpload {

inline constexpr std::string_view stepName = changes::ChangeActions::screenshotUpload;
inline constexpr std::string_view command = "upload-screenshots";
// The most screenshots one set takes.
inline constexpr std::size_t maxPerSet = 10;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The pixel sizes App Store Connect accepts per display type (exact width and height). A display
// type that is not here is planned without any PNG or size test.
const std::map<std::string, std::vector<PixelSize>, std::less<>>& acceptedSizes();

// The width and height of the IHDR chunk of a PNG (signature, then IHDR at byte 12), or nullopt.
std::optional<PixelSize> pngSize(std::string_view bytes);

// The files to upload, from the paths given (files taken whatever their extension; folders give
// their ".png" entries, one level, hidden ones too), in the file browser's order of their names,
// stable. A leading "~" is the home folder; relative paths are taken from the working directory,
// so every path returned is absolute. ASCError invalidInput "Not found: <path as given>", "No .png
// files matched", "App Store Connect accepts at most 10 screenshots per set; got <n>".
std::vector<std::filesystem::path> collectFiles(const std::vector<std::string>& paths,
                                                const std::filesystem::path& home);

struct Options {
  std::string locale;       // e.g. "en-US", matched exactly
  std::string displayType;  // e.g. "APP_IPHONE_67", matched exactly
  std::vector<std::string> paths;
  bool replace = false;  // whether screenshots already in the set may be removed
  std::filesystem::path home;
};

struct Plan {
  changes::ChangeSet changeSet;
  std::vector<std::string> files;  // file names, in upload order
  std::string version;             // the version's versionString, "?" when it has none
  bool setExists = false;
  std::int64_t replacing = 0;  // screenshots removed from the existing set
};

// Plans uploading the files of `options` into the set of its display type on its locale of the
// app's newest version on `platform` that is editable or waiting for review. Refusals (ASCError):
// those of collectFiles, "<file> is not a PNG", "<file> is <w>x<h>, which <type> does not accept",
// notFound "No editable <PLATFORM> version; run create-version first", notFound "Locale <l> is not
// on version <v>; present: <sorted locales>", invalidInput "<n> screenshot(s) already in this set;
// pass --replace to overwrite (check --platform first: a wrong platform deletes live screenshots)".
Plan plan(client::ASCClient& client, std::string_view accountKeyID, std::string_view appID, api::Platform platform,
          const Options& options, std::chrono::system_clock::time_point now, std::stop_token stop);

// The step: uploads the file of an upload item's payload {"set", "path", "md5"} into the set and
// returns the new screenshot's id. ASCError invalidInput "screenshot-upload step is incomplete"
// (before anything is read), "<path> changed since the plan; plan again" (before anything is
// sent). Upload operations go through `transport` (the bare transport: no bearer token).
std::optional<std::string> run(const api::JSONValue& payload, client::ASCClient& client,
                               client::HTTPTransport& transport, const platform::SleepFunction& sleep,
                               std::stop_token stop);

}  // namespace cvn::uploads::ScreenshotUpload
