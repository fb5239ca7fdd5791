/*
 * Works out the PATCH steps that make one uploaded build the build of an App Store version,
 * without sending them. plan() picks the version, finds the build in that version's train, reads
 * which build is linked now, and passes all three to item(), which turns the difference into
 * steps. The reads depend on each other: the version string selects the train and the version ID
 * forms the path of the link. Each step carries a check of the link for before and one for after,
 * so the steps fit together only in the order item() returns them.
 */
#include "core/release/build_attach.h"

#include "core/api/app_records.h"
#include "core/api/asc_error.h"
#include "core/api/json_links.h"
#include "core/release/builds.h"
#include "core/release/preflight_reads.h"

namespace cvn::release::BuildAttach {
namespace {

using api::JSONValue;
using changes::ChangeItem;
using changes::ChangeRequest;

constexpr double kTimeout = 30;

// The ID goes through the client's path segment check before it becomes part of a path. The steps,
// their checks and the read in plan() all build their path here.
std::string relationshipPath(const std::string& versionID) {
  client::checkPathSegment(versionID);
  return "/v1/appStoreVersions/" + versionID + "/relationships/build";
}

// Compares the ID of the linked build with `equals`. A null JSON value means that no build is
// linked.
ChangeRequest::Check buildIs(const std::string& versionID, JSONValue equals) {
  return ChangeRequest::Check{relationshipPath(versionID), std::nullopt, "data.id", std::move(equals), std::nullopt};
}

}  // namespace

// With attachedNow "old" and buildID "abc", the first step expects "old" and leaves null, and the
// second expects null and leaves "abc". With nothing attached, only the second step is made.
std::vector<ChangeItem> item(const std::string& versionID, const std::string& buildID, const std::string& buildNumber,
                             const std::optional<std::string>& attachedNow) {
  if (attachedNow && *attachedNow == buildID) return {};
  std::vector<ChangeItem> items;
  if (attachedNow) {
    ChangeRequest detach;
    detach.method = "PATCH";
    detach.path = relationshipPath(versionID);
    detach.body = JSONValue::object({{"data", JSONValue()}});
    // The expected value is the build seen while planning, so the check no longer matches if
    // another build has been attached since.
    detach.precondition = buildIs(versionID, JSONValue(*attachedNow));
    detach.verify = buildIs(versionID, JSONValue());
    items.push_back(
        ChangeItem::request("appStoreVersions", versionID, "build", std::nullopt, attachedNow, std::nullopt, detach));
  }
  ChangeRequest attach;
  attach.method = "PATCH";
  attach.path = relationshipPath(versionID);
  attach.body = api::linkTo("builds", buildID);
  // Null is right in both cases: either nothing was attached, or the detach before this step has
  // emptied the link. The attach must therefore stay behind the detach.
  attach.precondition = buildIs(versionID, JSONValue());
  attach.verify = buildIs(versionID, JSONValue(buildID));
  if (attachedNow) attach.waitSeconds = 3;
  // The old value is still the build attached at planning time, even though the detach has removed
  // it before this step runs.
  items.push_back(ChangeItem::request("appStoreVersions", versionID, "build", std::nullopt, attachedNow,
                                      buildNumber + " (" + buildID + ")", attach));
  return items;
}

Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, const std::string& buildNumber, std::chrono::system_clock::time_point now,
          std::stop_token stop) {
  const std::string platformValue(api::platformRawValue(platform));
  std::vector<api::Resource<api::AppStoreVersionAttributes>> versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data;
  // The loop below stops at its first match, so this order decides which version is chosen when
  // several accept a build.
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  const api::Resource<api::AppStoreVersionAttributes>* chosen = nullptr;
  std::optional<std::string> state;
  for (const auto& version : versions) {
    // Skipping versions without attributes is what allows chosen->attributes to be read without a
    // test further down.
    if (!version.attributes) continue;
    // `state` is overwritten for each version looked at. After the break it belongs to the chosen
    // one; when none fits, the function throws before using it.
    state = version.attributes->effectiveState();
    if (state && api::VersionState(*state).isEditableExceptInvalidBinary()) {
      chosen = &version;
      break;
    }
  }
  if (!chosen) {
    throw api::ASCError::notFound("No " + platformValue +
                                  " version that accepts a build (it must be being prepared or rejected)");
  }

  Plan result;
  result.version = chosen->attributes->versionString.value_or("");
  result.versionID = chosen->id;
  result.versionState = state.value_or("?");
  Builds::TrainBuilds train = Builds::forVersion(result.version, appID, platform, client, stop);
  result.train = train.train;
  const Build* build = Preflight::firstMatching(train.builds, buildNumber);
  if (!build) {
    // When no train candidate had builds, train.train is empty and the version string is named
    // instead. A 1.2.3 whose builds were found under 123 is reported as the 123 train.
    throw api::ASCError::notFound("Build " + buildNumber + " not found in the " + train.train.value_or(result.version) +
                                  " train (App Store version " + result.version +
                                  "); a fresh upload takes about 3 minutes to appear");
  }
  result.buildID = build->id;
  result.buildState = build->attributes->processingState;
  const api::LinkageDocument attached = client.get<api::LinkageDocument>(
      client::Endpoint(relationshipPath(result.versionID)), kTimeout, std::move(stop));
  if (attached.data) result.currentlyAttached = attached.data->id;
  // The change set is created even when item() returns no steps, so a caller gets a complete plan
  // for a build that is attached already.
  result.changeSet = changes::ChangeSet::create({.command = std::string(command),
                                                 .accountKeyID = accountKeyID,
                                                 .appID = appID,
                                                 .platform = platformValue,
                                                 .version = result.version,
                                                 .versionID = result.versionID,
                                                 .state = state,
                                                 .items = item(result.versionID, result.buildID, buildNumber,
                                                               result.currentlyAttached),
                                                 .now = now});
  return result;
}

}  // namespace cvn::release::BuildAttach
