/*
 * Turns the constant app and event tables into back-dated change-set files and into JSON answers
 * for app lookups. A lookup URL goes through requestedIDs, then lookupResponse picks the matching
 * apps and lookupResult builds each entry. Both jobs count their dates back from the caller's
 * `now`, so equal inputs give equal dates.
 */
#include "core/demo/demo_world.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/api/iso_date.h"
#include "core/api/url.h"
#include "core/client/demo_mode.h"
#include "core/client/url_parts.h"
#include "core/platform/numbers.h"

namespace cvn::demo::DemoWorld {
namespace {

constexpr std::chrono::seconds kDay{86'400};

// The IDs listed by the first "id" item of the URL's query.
std::vector<std::string> requestedIDs(std::string_view url) {
  auto parts = api::splitURL(url);
  if (!parts || !parts->query) return {};
  auto items = client::decodeQuery(*parts->query);
  if (!items) return {};
  for (const auto& [name, value] : *items) {
    if (name != "id") continue;
    std::vector<std::string> ids;
    std::size_t start = 0;
    // For "1,,2" this yields "1" and "2": the empty piece fails end > start. At the last piece,
    // end is the size, so start moves past it and the loop stops.
    while (start <= value.size()) {
      std::size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      if (end > start) ids.push_back(value.substr(start, end - start));
      start = end + 1;
    }
    return ids;
  }
  return {};
}

}  // namespace

TimePoint daysBefore(TimePoint now, int days) { return now - days * kDay; }

std::string isoDate(TimePoint time) {
  // Floor rounds towards the past even before 1970, where a plain cast would round up.
  return api::formatISODate(std::chrono::floor<std::chrono::seconds>(time));
}

std::string webAddress(const App& app) { return "https://tidepool.example/" + app.slug; }

void writeHistory(changes::FileChangeSetStore& store, TimePoint now) {
  for (const Event& event : events()) {
    const TimePoint moment = daysBefore(now, event.daysAgo);
    const changes::ChangeSet plan = changes::ChangeSet::create({
        .command = event.command,
        .accountKeyID = std::string(client::DemoMode::keyID),
        .appID = event.appID,
        .platform = "IOS",
        .now = moment,
    });
    try {
      store.save(plan);
      store.markApplied(plan.id);  // no run follows: the claim ends at once, with no report
    } catch (const std::exception&) {
      continue;  // the history is decoration: a plan that cannot be written is left out
    }
    std::error_code ignored;
    // Must follow markApplied, which creates the marker. The error_code overload keeps a failed
    // re-dating from throwing, as this call stands outside the try block.
    std::filesystem::last_write_time(store.markerFile(plan.id), std::chrono::file_clock::from_sys(moment), ignored);
  }
}

api::JSONValue lookupResult(const App& app, const std::filesystem::path& iconsFolder, TimePoint now) {
  std::optional<int> newestLive;
  for (const Version& version : app.versions) {
    if (version.state != "READY_FOR_DISTRIBUTION") continue;
    // The smallest age is the newest: live versions 40 and 12 days old give 12.
    newestLive = newestLive ? std::min(*newestLive, version.daysAgo) : version.daysAgo;
  }
  const std::filesystem::path icon = iconsFolder / (app.slug + ".png");
  return api::JSONValue::object({
      {"trackId", platform::parseDouble(app.id).value_or(0)},
      {"trackName", app.name},
      {"artworkUrl100", "file://" + client::percentEncode(icon.string(), true)},
      {"currentVersionReleaseDate", isoDate(daysBefore(now, newestLive.value_or(30)))},
  });
}

api::JSONValue lookupResponse(std::string_view url, const std::filesystem::path& iconsFolder, TimePoint now) {
  const std::vector<std::string> ids = requestedIDs(url);
  api::JSONValue::Array results;
  // Walking the table and not the requested IDs means a repeated ID can't produce a second result.
  for (const App& app : apps()) {
    if (std::find(ids.begin(), ids.end(), app.id) != ids.end()) results.push_back(lookupResult(app, iconsFolder, now));
  }
  // Counted before the move below empties the array.
  const double count = static_cast<double>(results.size());
  return api::JSONValue::object({{"resultCount", count}, {"results", std::move(results)}});
}

}  // namespace cvn::demo::DemoWorld
