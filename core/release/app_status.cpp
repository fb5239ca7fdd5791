/*
 * Reports on an account's App Store versions in three independent ways: a row for each app with
 * its live and unreleased version, the apps that match given states, and a checklist of one app's
 * metadata. For the rows, one version read per app runs through concurrentMap and row picks from
 * each answer; inFlight later splits the text that row put together. The rows fail as a whole on
 * one failed read, whereas the state search records a failed state and goes on. The checklist is
 * filled while walking from app info to the newest version and their localizations.
 */
#include "core/release/app_status.h"

#include <algorithm>
#include <exception>
#include <new>
#include <variant>

#include "core/api/app_records.h"
#include "core/client/app_resolver.h"
#include "core/platform/cancellation.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/error_text.h"
#include "core/platform/text.h"

namespace cvn::release::AppStatus {
namespace {

using Version = api::Resource<api::AppStoreVersionAttributes>;

// How many reads rows allows concurrentMap at a time; it has nothing to do with the in-flight
// version of a row.
constexpr int kInFlight = 20;
constexpr double kTimeout = 30;

// Takes the versions by value because it sorts them, and the two pointers below refer into that
// sorted copy.
AppStatusRow row(const client::AppRef& app, std::vector<Version> versions) {
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  AppStatusRow result{app.id, app.name, {}, {}};
  const Version* live = nullptr;
  const Version* inflight = nullptr;
  // The first match in sorted order wins for each kind. With 2.1 unreleased, then 2.0 and 1.9 both
  // live, the row gets 2.0 as live and 2.1 as in flight. Versions without attributes or a state
  // are skipped.
  for (const Version& version : versions) {
    if (!version.attributes) continue;
    const std::optional<std::string> state = version.attributes->effectiveState();
    if (!state) continue;
    const api::VersionState value(*state);
    if (!live && value.isLive()) live = &version;
    if (!inflight && value.isUnreleased()) inflight = &version;
  }
  if (live) result.live = live->attributes->versionString.value_or("");
  if (inflight) {
    // Version and state are joined by one space, the form inFlight takes apart. The "?" keeps a
    // first word in place when the version string is absent.
    result.inflight = inflight->attributes->versionString.value_or("?") + " " +
                      inflight->attributes->effectiveState().value_or("?");
  }
  return result;
}

// The localization whose locale is en-US, else the first; nullptr for none.
template <class A>
const api::Resource<A>* chosenLocalization(const std::vector<api::Resource<A>>& localizations) {
  // The result points into the vector passed in, so that vector has to outlive it. The fallback
  // may be a localization without attributes, which callers must test for.
  for (const auto& localization : localizations) {
    if (localization.attributes && localization.attributes->locale == "en-US") return &localization;
  }
  return localizations.empty() ? nullptr : &localizations.front();
}

class Checklist {
 public:
  // Files the label under present or missing. A value of spaces alone counts as missing, just like
  // no value.
  void check(std::string label, const std::optional<std::string>& value) {
    (value && !platform::trimWhitespace(*value).empty() ? present_ : missing_).push_back(std::move(label));
  }
  // For a whole record that is absent, where there is no value to check.
  void missing(std::string label) { missing_.push_back(std::move(label)); }
  FieldVerification result(std::string appID) { return FieldVerification{std::move(appID), missing_, present_}; }

 private:
  std::vector<std::string> missing_;
  std::vector<std::string> present_;
};

}  // namespace

std::vector<AppStatusRow> rows(client::ASCClient& client, api::Platform platform, std::stop_token stop) {
  const std::vector<client::AppRef> apps = client::AppResolver::apps(client, stop);
  using Outcome = std::variant<AppStatusRow, api::ASCError>;
  const std::vector<Outcome> outcomes = platform::concurrentMap(
      apps, kInFlight,
      [&](const client::AppRef& app, std::stop_token childStop) -> Outcome {
        try {
          client::checkPathSegment(app.id);
          // A single read of at most ten versions, limited to the fields row needs: the version
          // string, both state fields and the date it sorts by.
          const auto versions = client.get<api::ListDocument<api::AppStoreVersionAttributes>>(
              client::Endpoint("/v1/apps/" + app.id + "/appStoreVersions",
                               {{"filter[platform]", std::string(api::platformRawValue(platform))},
                                {"limit", "10"},
                                {"fields[appStoreVersions]", "versionString,appStoreState,appVersionState,createdDate"}}),
              kTimeout, childStop);
          return row(app, versions.data);
        } catch (const api::ASCError& error) {
          // Returned as a value so that it does not leave the callback. The loop after the map
          // throws the first error in the order of the outcomes, not the first to occur.
          return error;
        } catch (const platform::CancellationError&) {
          // Rethrown ahead of the general handler, so that a cancelled run is not reported as a
          // transport error.
          throw;
        } catch (const std::exception& error) {
          platform::passOutOfMemory();  // no failed read of this one: the whole run ends
          return api::ASCError::transport(error.what());
        }
      },
      stop);
  std::vector<AppStatusRow> result;
  result.reserve(outcomes.size());
  for (const Outcome& outcome : outcomes) {
    // One failed app ends the call; no partial list is returned.
    if (const auto* error = std::get_if<api::ASCError>(&outcome)) throw *error;
    result.push_back(std::get<AppStatusRow>(outcome));
  }
  return result;
}

std::optional<InFlight> inFlight(const AppStatusRow& row) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < row.inflight.size()) {
    // Without a further space, find gives npos and the minimum turns it into the end of the text.
    // "2.1 WAITING_FOR_REVIEW" yields two words, and the length test skips the empty pieces
    // between repeated spaces.
    const std::size_t end = std::min(row.inflight.find(' ', start), row.inflight.size());
    if (end > start) words.push_back(row.inflight.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty()) return std::nullopt;
  // Only the outer words count: "2.1 beta READY" gives 2.1 and READY, and a single word serves as
  // both.
  return InFlight{words.front(), words.back()};
}

StatesReport appsInStates(const std::vector<std::string>& states, client::ASCClient& client, std::stop_token stop) {
  StatesReport report;
  for (const std::string& state : states) {
    // " in_review " becomes "IN_REVIEW", and blank entries are dropped. Repeated states are kept,
    // so each is queried again.
    std::string normalised = platform::uppercased(platform::trimSpacesAndTabs(state));
    if (!normalised.empty()) report.states.push_back(std::move(normalised));
  }
  // Applies when the list was empty and also when it held only blanks.
  if (report.states.empty()) report.states.push_back("WAITING_FOR_REVIEW");
  for (const std::string& state : report.states) {
    try {
      const auto apps = client.list<api::AppAttributes>(
          client::Endpoint("/v1/apps", {{"limit", "200"},
                                        {"fields[apps]", "name"},
                                        {"filter[appStoreVersions.appStoreState]", state}}),
          stop);
      for (const auto& app : apps.data) {
        report.apps.push_back(StateMatch{app.id, app.attributes ? app.attributes->name.value_or("?") : "?", state});
      }
    } catch (const api::ASCError& error) {
      // Only this state is lost and its message kept under its name; the others are still queried.
      // A cancellation is not caught here and ends the search.
      report.failed[state] = error.errorDescription();
    }
  }
  // Orders by id, then name, then state. Ids compare as text, so "10" comes before "9".
  auto key = [](const StateMatch& match) { return match.id + "\t" + match.name + "\t" + match.state; };
  std::stable_sort(report.apps.begin(), report.apps.end(),
                   [&](const StateMatch& a, const StateMatch& b) { return key(a) < key(b); });
  return report;
}

FieldVerification verifyFields(const std::string& appID, api::Platform platform, client::ASCClient& client,
                               std::stop_token stop) {
  client::checkPathSegment(appID);
  Checklist checks;
  const auto infos =
      client
          .list<api::AppInfoAttributes>(
              client::Endpoint("/v1/apps/" + appID + "/appInfos", {{"include", "primaryCategory"}, {"limit", "200"}}),
              stop)
          .data;
  // Without an app info there is nothing to check field by field, so one missing label stands for
  // the category and the three localized fields.
  if (const std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos)) {
    std::optional<std::string> category;
    // The linkage depends on the include parameter above. An absent or empty one leaves the
    // category unset, which is filed as missing.
    if (const api::Relationship::Linkage* linkage = info->linkage("primaryCategory")) {
      const std::vector<api::ResourceIdentifier> identifiers = linkage->identifiers();
      if (!identifiers.empty()) category = identifiers.front().id;
    }
    checks.check("Primary category", category);
    const auto localizations =
        client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop).data;
    const auto* chosen = chosenLocalization(localizations);
    // Null when there is no localization or it has no attributes; each check below then gets no
    // value and files its label as missing.
    const auto* fields = chosen && chosen->attributes ? &*chosen->attributes : nullptr;
    checks.check("App name", fields ? fields->name : std::nullopt);
    checks.check("Subtitle", fields ? fields->subtitle : std::nullopt);
    checks.check("Privacy Policy URL", fields ? fields->privacyPolicyUrl : std::nullopt);
  } else {
    checks.missing("appInfo record");
  }

  std::vector<Version> versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data;
  // Must come before front() is read, which is taken as the newest version.
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  if (versions.empty()) {
    checks.missing("appStoreVersion record");
    // Returns what the app info part has gathered, plus this one label in place of the version's
    // own fields.
    return checks.result(appID);
  }
  // Chosen by date alone: the newest version is checked whether it is live or still unreleased.
  const Version& newest = versions.front();
  checks.check("Version string", newest.attributes ? newest.attributes->versionString : std::nullopt);
  checks.check("Copyright", newest.attributes ? newest.attributes->copyright : std::nullopt);
  const auto localizations =
      client.list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(newest.id), stop)
          .data;
  const auto* chosen = chosenLocalization(localizations);
  const auto* fields = chosen && chosen->attributes ? &*chosen->attributes : nullptr;
  checks.check("Description", fields ? fields->description : std::nullopt);
  checks.check("Keywords", fields ? fields->keywords : std::nullopt);
  checks.check("Support URL", fields ? fields->supportUrl : std::nullopt);
  return checks.result(appID);
}

}  // namespace cvn::release::AppStatus
