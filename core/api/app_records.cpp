/*
 * Picks and orders decoded records whose attributes may be absent: a missing value leads to a
 * fallback or a last place, not to an error.
 */
#include "core/api/app_records.h"

#include <algorithm>
#include <chrono>

#include "core/api/asc_date.h"

namespace cvn::api {

std::optional<std::string> AppStoreVersionAttributes::effectiveState() const {
  // Presence alone decides, so even an empty appVersionState wins over appStoreState.
  if (appVersionState) return appVersionState;
  if (appStoreState) return appStoreState->rawValue();
  return std::nullopt;
}

void AppStoreVersionAttributes::sortByCreatedDate(std::vector<Resource<AppStoreVersionAttributes>>& versions) {
  using TimePoint = std::chrono::system_clock::time_point;
  // Keys computed once; an unreadable or missing date sorts as the earliest moment.
  std::vector<std::pair<TimePoint, std::size_t>> keys;
  keys.reserve(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    std::optional<TimePoint> date;
    if (versions[i].attributes) date = ASCDate::parse(versions[i].attributes->createdDate);
    keys.emplace_back(date.value_or(TimePoint::min()), i);
  }
  // The strict comparison keeps versions with equal dates in their given order. For dates none, 2
  // March and 5 March the indexes come out as 2, 1, 0.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Resource<AppStoreVersionAttributes>> sorted;
  sorted.reserve(versions.size());
  // Each index occurs once in the keys, so no version is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(versions[key.second]));
  versions = std::move(sorted);
}

std::vector<Resource<AppStoreVersionAttributes>> AppStoreVersionAttributes::sortedByCreatedDate(
    std::vector<Resource<AppStoreVersionAttributes>> versions) {
  sortByCreatedDate(versions);
  return versions;
}

std::optional<Resource<AppInfoAttributes>> AppInfoAttributes::workingInfo(
    const std::vector<Resource<AppInfoAttributes>>& infos) {
  for (const auto& info : infos) {
    if (!info.attributes) continue;
    std::optional<std::string> state = info.attributes->state;
    // appStoreState is read only when `state` is absent; a `state` that is not open for changes is
    // not overruled by it.
    if (!state && info.attributes->appStoreState) state = info.attributes->appStoreState->rawValue();
    if (!state) continue;
    if (VersionState(*state).isEditableOrWaiting()) return info;
  }
  if (infos.empty()) return std::nullopt;
  return infos.front();
}

}  // namespace cvn::api
