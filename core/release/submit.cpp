/*
 * Plans the submission of an app version as a change set; the code here reads through the client
 * and leaves the writes to whoever applies the set. The plan can first wait for a build to be
 * processed, then takes the readiness report, and either gives a refusal text or collects the
 * steps in the order they must run: category, build, open submission, version, submit. Later steps
 * may refer to a submission that an earlier step has yet to create, through a placeholder. The
 * states after a submission are read separately.
 */
#include "core/release/submit.h"

#include "core/api/app_records.h"
#include "core/api/build_records.h"
#include "core/api/json_links.h"
#include "core/platform/text.h"
#include "core/release/build_attach.h"
#include "core/release/builds.h"
#include "core/release/preflight.h"
#include "core/release/preflight_reads.h"

namespace cvn::release::Submit {
namespace {

using api::JSONValue;
using api::linkTo;
using changes::ChangeItem;
using changes::ChangeRequest;

constexpr double kTimeout = 30;
// With the pause below this bounds the waiting: 40 reads with 39 pauses of 30 seconds between
// them, which is 1170 seconds or 19.5 minutes plus the time of the requests.
constexpr int kWaitAttempts = 40;
constexpr std::chrono::seconds kWaitPause{30};
// Stands for the ID of a submission that does not exist yet. The part after the colon must equal
// the output name set in openItem, or the later steps would refer to an output nobody fills.
constexpr std::string_view kSubmissionOutput = "$output:submission";

// Holds while `buildID` is the build attached to the version.
ChangeRequest::Check buildCheck(const std::string& versionID, const std::string& buildID) {
  // Shared by the steps that add the version and submit it, so both depend on the very build the
  // report was judged with.
  return ChangeRequest::Check{"/v1/appStoreVersions/" + versionID + "/relationships/build", std::nullopt, "data.id",
                              JSONValue(buildID), std::nullopt};
}

// Used when no open submission was found. The new ID is taken from data.id of the answer and kept
// under the output name "submission" for the steps after it.
ChangeItem openItem(const std::string& appID, const std::string& platform) {
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/reviewSubmissions";
  request.body = JSONValue::object(
      {{"data", JSONValue::object({{"type", "reviewSubmissions"},
                                   {"attributes", JSONValue::object({{"platform", platform}})},
                                   {"relationships", JSONValue::object({{"app", linkTo("apps", appID)}})}})}});
  request.output = "submission";
  request.outputPointer = "data.id";
  return ChangeItem::request("reviewSubmissions", "new", "review submission", std::nullopt, std::nullopt, platform,
                             request);
}

// `submission` is a real ID or the placeholder. The report must have its version ID and build ID
// set, as both are dereferenced unchecked; plan returns early when either is missing.
ChangeItem addVersionItem(const std::string& submission, const PreflightReport& report) {
  ChangeRequest request;
  request.method = "POST";
  request.path = "/v1/reviewSubmissionItems";
  request.body = JSONValue::object(
      {{"data",
        JSONValue::object(
            {{"type", "reviewSubmissionItems"},
             {"relationships",
              JSONValue::object({{"reviewSubmission", linkTo("reviewSubmissions", submission)},
                                 {"appStoreVersion", linkTo("appStoreVersions", *report.versionID)}})}})}});
  request.precondition = buildCheck(*report.versionID, *report.buildID);
  return ChangeItem::request("reviewSubmissionItems", "new", "add version", std::nullopt, std::nullopt,
                             report.version, request);
}

// The submission's ID goes into the path, the body and the verify path, so a placeholder has to be
// replaced in all three. Like the step before, it needs the report's version ID and build ID.
ChangeItem submitItem(const std::string& submission, const PreflightReport& report) {
  const std::string path = "/v1/reviewSubmissions/" + submission;
  ChangeRequest request;
  request.method = "PATCH";
  request.path = path;
  request.body = JSONValue::object(
      {{"data", JSONValue::object({{"type", "reviewSubmissions"},
                                   {"id", submission},
                                   {"attributes", JSONValue::object({{"submitted", true}})}})}});
  request.precondition = buildCheck(*report.versionID, *report.buildID);
  // Done once the submission has a submission date.
  request.verify = ChangeRequest::Check{path, std::nullopt, "data.attributes.submittedDate", JSONValue(), true};
  request.output = "submission";
  request.outputPointer = "data.id";
  return ChangeItem::request("reviewSubmissions", submission, "submitted", std::nullopt, "false", "true", request);
}

// Whether some item of the submission names the version.
bool holdsVersion(const std::vector<api::Resource<api::EmptyAttributes>>& items, const std::string& versionID) {
  for (const auto& item : items) {
    // Items without this relationship, which hold something other than a version, are passed over.
    // The relationship names one version at most, so looking at the first identifier is enough.
    const api::Relationship::Linkage* linkage = item.linkage("appStoreVersion");
    if (!linkage) continue;
    const std::vector<api::ResourceIdentifier> identifiers = linkage->identifiers();
    if (!identifiers.empty() && identifiers.front().id == versionID) return true;
  }
  return false;
}

}  // namespace

ChangeItem primaryCategoryItem(const std::string& appInfoID, const std::string& categoryID) {
  // The ID becomes part of two paths below, so it is checked before either is built.
  client::checkPathSegment(appInfoID);
  const std::string relationship = "/v1/appInfos/" + appInfoID + "/relationships/primaryCategory";
  ChangeRequest request;
  request.method = "PATCH";
  request.path = "/v1/appInfos/" + appInfoID;
  request.body = JSONValue::object(
      {{"data", JSONValue::object(
                    {{"type", "appInfos"},
                     {"id", appInfoID},
                     {"relationships",
                      JSONValue::object({{"primaryCategory", linkTo("appCategories", categoryID)}})}})}});
  // The category must still be unset before the write, so one chosen in the meantime is not
  // overwritten. Afterwards the same relationship must hold the new category.
  request.precondition = ChangeRequest::Check{relationship, std::nullopt, "data.id", JSONValue(), std::nullopt};
  request.verify = ChangeRequest::Check{relationship, std::nullopt, "data.id", JSONValue(categoryID), std::nullopt};
  return ChangeItem::request("appInfos", appInfoID, "primaryCategory", std::nullopt, std::nullopt, categoryID, request);
}

// Waits until the build to submit is VALID. It returns nothing and does not report a timeout: the
// readiness run that follows reads the build again and turns an unfinished one into a blocker.
void buildFor(const std::string& appID, const std::optional<std::string>& build, api::Platform platform,
              client::ASCClient& client, const platform::SleepFunction& sleep, std::stop_token stop) {
  std::vector<api::Resource<api::AppStoreVersionAttributes>> versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data;
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);
  std::optional<std::string> versionString;
  bool found = false;
  for (const auto& version : versions) {
    if (!version.attributes) continue;
    const std::optional<std::string> state = version.attributes->effectiveState();
    // Stops at the first editable version in the sorted order, even when it has no version string.
    // In that case there is no train to look in, and the function returns without waiting.
    if (state && api::VersionState(*state).isEditable()) {
      versionString = version.attributes->versionString;
      found = true;
      break;
    }
  }
  if (!found || !versionString) return;
  for (int attempt = 1; attempt <= kWaitAttempts; ++attempt) {
    // Read again on every attempt, since both the list of builds and their processing state can
    // change between two pauses. `picked` points into this result and must not outlive the
    // attempt.
    const Builds::TrainBuilds train = Builds::forVersion(*versionString, appID, platform, client, stop);
    const Build* picked = nullptr;
    if (build) {
      picked = Preflight::firstMatching(train.builds, *build);
    } else if (!train.builds.empty()) {
      picked = &train.builds.front();
    }
    if (picked && picked->attributes && picked->attributes->processingState == "VALID") return;
    // A build that is already VALID returns before any pause, and there is no pause after the last
    // attempt, as no read would follow it.
    if (attempt < kWaitAttempts) sleep(kWaitPause, stop);
  }
}

// There are three outcomes: a report alone when there is nothing to submit, a report with a
// refusal, or a report with a change set. The report is filled in all of them, so a caller has to
// look at the other two members to tell them apart.
Plan plan(client::ASCClient& client, const std::string& accountKeyID, const std::string& appID,
          api::Platform platform, const Options& options, std::chrono::system_clock::time_point now,
          const platform::SleepFunction& sleep, std::stop_token stop) {
  // Must come before the readiness run, which would otherwise judge the build while it is still
  // being processed.
  if (options.wait) buildFor(appID, options.build, platform, client, sleep, stop);
  Plan result;
  result.report = Preflight::run(appID, platform, options.build, std::nullopt, client, stop);
  PreflightReport& report = result.report;
  report.preflightOnly = false;
  if (report.nothingToSubmit || !report.version || !report.versionID) return result;
  // Also guards the code below, which dereferences buildID and build without asking again.
  if (!report.ready || !report.buildID || !report.build) {
    result.refusal = "not ready: " + platform::joined(report.blockers, ", ");
    return result;
  }
  // These products are only a warning in the readiness verdict; here they stop the plan unless the
  // caller chose to ignore them.
  if (!report.pendingIAPs.empty() && !options.ignoreIAP) {
    result.refusal =
        std::to_string(report.pendingIAPs.size()) +
        " product(s) sit at READY_TO_SUBMIT, and this submit does not add products to the review submission. "
        "Submitting now means Apple reviews the app without them, and the first product of each type must go with "
        "a version. Submit from App Store Connect with the product ticked, or pass --ignore-iap if it is already "
        "live";
    return result;
  }

  const std::string platformValue(api::platformRawValue(platform));
  const std::string& versionID = *report.versionID;
  client::checkPathSegment(versionID);
  std::vector<ChangeItem> items;
  // The category option fills a gap and does not replace a category that was read. Without an app
  // info ID there is nothing to write to, and the step is left out.
  if (options.category && (!report.checks || !report.checks->primaryCategory) && report.appInfoID) {
    items.push_back(primaryCategoryItem(*report.appInfoID, *options.category));
  }
  // The steps for attaching must stand before those for the version and the submission, whose
  // preconditions expect this build to be attached already.
  if (!report.build->attached) {
    for (ChangeItem& step : BuildAttach::item(versionID, *report.buildID, report.build->number,
                                              report.build->attachedBuildID)) {
      items.push_back(std::move(step));
    }
  }

  // An open submission for this app and platform is used again if there is one, and its ID is put
  // into the report. If several come back, the first is taken.
  const std::vector<api::Resource<api::ReviewSubmissionAttributes>> open =
      client
          .list<api::ReviewSubmissionAttributes>(client::Endpoint("/v1/reviewSubmissions", {{"filter[app]", appID},
                                                                                             {"filter[platform]", platformValue},
                                                                                             {"filter[state]", "READY_FOR_REVIEW"},
                                                                                             {"limit", "200"}}),
                                                 stop)
          .data;
  std::string submission;
  bool addVersion = true;
  if (open.empty()) {
    items.push_back(openItem(appID, platformValue));
    // The placeholder is not run through checkPathSegment; that check is for the IDs that come
    // from the server.
    submission = std::string(kSubmissionOutput);
  } else {
    submission = open.front().id;
    client::checkPathSegment(submission);
    report.submissionID = submission;
    const auto submissionItems =
        client
            .list<api::EmptyAttributes>(
                client::Endpoint("/v1/reviewSubmissions/" + submission + "/items", {{"limit", "200"}}), stop)
            .data;
    // A version that is already an item of the open submission is not added a second time, for
    // instance when an earlier attempt stopped between adding and submitting.
    addVersion = !holdsVersion(submissionItems, versionID);
  }
  if (addVersion) items.push_back(addVersionItem(submission, report));
  // Last in the list, because submitting needs everything before it to be in place.
  items.push_back(submitItem(submission, report));

  result.changeSet = changes::ChangeSet::create({.command = std::string(command),
                                                 .accountKeyID = accountKeyID,
                                                 .appID = appID,
                                                 .platform = platformValue,
                                                 .version = report.version,
                                                 .versionID = report.versionID,
                                                 .state = report.versionState,
                                                 .items = std::move(items),
                                                 .now = now});
  return result;
}

// Reads both states afresh. Without a submission ID the submission's state stays unset and that
// request is skipped, while the version is read in either case. Missing attributes leave the state
// unset as well, and a failed request is not caught here.
States readStates(client::ASCClient& client, const std::string& versionID,
                  const std::optional<std::string>& submissionID, std::stop_token stop) {
  States states;
  if (submissionID) {
    client::checkPathSegment(*submissionID);
    const auto submission = client.get<api::SingleDocument<api::ReviewSubmissionAttributes>>(
        client::Endpoint("/v1/reviewSubmissions/" + *submissionID), kTimeout, stop);
    if (submission.data.attributes) states.submission = submission.data.attributes->state;
  }
  client::checkPathSegment(versionID);
  const auto version = client.get<api::SingleDocument<api::AppStoreVersionAttributes>>(
      client::Endpoint("/v1/appStoreVersions/" + versionID), kTimeout, std::move(stop));
  if (version.data.attributes) states.version = version.data.attributes->effectiveState();
  return states;
}

}  // namespace cvn::release::Submit
