/*
 * Collects the facts of a readiness report for one app and platform, request after request, then
 * lets blockersAndWarnings judge them. The newest editable version comes first, because its text
 * selects the build train and its ID leads to the attached build, the review contact and the
 * listing. Facts that have no place in the report itself gather in a Findings value beside it.
 * Without an editable version the run ends early with a short list of versions. Reads wrapped in
 * readIfPresent may yield nothing and the run goes on; errors of the other reads leave the run.
 */
#include "core/release/preflight.h"

#include <algorithm>

#include "core/api/asc_error.h"
#include "core/platform/text.h"
#include "core/products/product_catalog.h"
#include "core/release/builds.h"
#include "core/release/listing_checks.h"
#include "core/release/preflight_reads.h"
#include "core/release/preflight_verdict.h"

namespace cvn::release::Preflight {
namespace {

constexpr double kTimeout = 30;
constexpr std::size_t kVersionRows = 10;

using Version = api::Resource<api::AppStoreVersionAttributes>;

// Absent and empty are the same here, but a text of blanks counts as filled.
bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// The ID of the first identifier of the relationship, or nullopt.
template <class A>
std::optional<std::string> firstLinked(const api::Resource<A>& resource, const std::string& name) {
  // A relationship without linkage and one with an empty list both end as nullopt.
  const api::Relationship::Linkage* linkage = resource.linkage(name);
  if (!linkage) return std::nullopt;
  const std::vector<api::ResourceIdentifier> identifiers = linkage->identifiers();
  if (identifiers.empty()) return std::nullopt;
  return identifiers.front().id;
}

// The number of resources of every page of `path` (limit 50).
std::size_t countList(client::ASCClient& client, const std::string& path, std::stop_token stop) {
  // Only the number matters, so no attributes are decoded.
  return client.list<api::EmptyAttributes>(client::Endpoint(path, {{"limit", "50"}}), std::move(stop)).data.size();
}

}  // namespace

PreflightReport run(const std::string& appID, api::Platform platform, const std::optional<std::string>& build,
                    const std::optional<std::filesystem::path>& projectFolder, client::ASCClient& client,
                    std::stop_token stop) {
  PreflightReport report;
  report.appID = appID;
  report.platform = std::string(api::platformRawValue(platform));

  // Versions, newest first.
  client::checkPathSegment(appID);
  std::vector<Version> versions =
      client.list<api::AppStoreVersionAttributes>(client::Endpoint::appStoreVersions(appID, platform, 200), stop).data;
  // No version at all is an error, unlike versions of which none is editable, which gives a normal
  // report.
  if (versions.empty()) {
    throw api::ASCError::notFound("No " + report.platform + " versions on app " + appID);
  }
  // Sorting must come before the choice: the loop takes the first editable version as the newest,
  // and the pointer it keeps into this vector would mean another version if the order changed
  // later.
  api::AppStoreVersionAttributes::sortByCreatedDate(versions);

  // The version to submit: the newest in an editable state.
  const Version* chosen = nullptr;
  std::string state;
  for (const Version& version : versions) {
    // A version without attributes or without a state cannot be chosen. That is why the chosen
    // version's attributes are used below without a test.
    if (!version.attributes) continue;
    std::optional<std::string> effective = version.attributes->effectiveState();
    if (effective && api::VersionState(*effective).isEditable()) {
      chosen = &version;
      state = std::move(*effective);
      break;
    }
  }
  // Nothing to judge: the report carries at most the ten newest versions, and blockersAndWarnings
  // is not called.
  if (!chosen) {
    report.nothingToSubmit = true;
    std::vector<PreflightReport::VersionSummary> rows;
    for (std::size_t i = 0; i < versions.size() && i < kVersionRows; ++i) rows.push_back(versionSummary(versions[i]));
    report.versions = std::move(rows);
    return report;
  }

  Findings findings;
  findings.askedBuild = build;
  findings.versionText = chosen->attributes->versionString.value_or("");
  const std::string versionID = chosen->id;
  client::checkPathSegment(versionID);
  report.version = findings.versionText;
  report.versionID = versionID;
  report.versionState = state;
  // Looks at all versions, not just the chosen one; localeRule gets the answer for each locale.
  findings.liveVersionSeen = anyLiveVersion(versions);

  // The build: of the version's train, else the version's own.
  std::optional<Build> chosenBuild;
  const Builds::TrainBuilds train = Builds::forVersion(findings.versionText, appID, platform, client, stop);
  // A build asked for by number must be found under that number; the newest build does not stand
  // in for it. Without a request the first of the train is taken, which is the newest upload.
  if (build) {
    if (const Build* found = firstMatching(train.builds, *build)) chosenBuild = *found;
  } else if (!train.builds.empty()) {
    chosenBuild = train.builds.front();
  }
  if (!chosenBuild) {
    auto own = readIfPresent([&] { return versionBuild(client, versionID, stop); });
    if (own && own->data) {
      const auto& attributes = own->data->attributes;
      // The version's own build is subject to the same request: its number must equal the one
      // asked for as text, so 42 does not match 042. An absent number matches nothing.
      if (!build || (attributes && attributes->version == *build)) chosenBuild = own->data;
    }
  }

  // The attached build. A 404 here ends the run: the version itself is gone.
  const api::LinkageDocument attached = client.get<api::LinkageDocument>(
      client::Endpoint("/v1/appStoreVersions/" + versionID + "/relationships/build"), kTimeout, stop);
  // No data in the linkage means that no build is attached.
  const std::optional<std::string> attachedID =
      attached.data ? std::optional<std::string>(attached.data->id) : std::nullopt;
  if (chosenBuild) {
    report.buildID = chosenBuild->id;
    // Comparing an absent ID with a text gives false, so a version without an attached build
    // counts as not attached. The question marks stay when the build has no attributes.
    PreflightReport::BuildCheck check{"?", "?", false, attachedID == chosenBuild->id, std::nullopt};
    if (const auto& attributes = chosenBuild->attributes) {
      check.number = attributes->version.value_or("?");
      check.state = attributes->processingState.value_or("?");
      check.expired = attributes->expired.value_or(false);
      // What counts is that the question was answered; a stored false is an answer too.
      findings.exportComplianceAnswered = attributes->usesNonExemptEncryption.has_value();
    }
    // Set only when another build is attached, which keeps that case apart from no build being
    // attached.
    if (attachedID && *attachedID != chosenBuild->id) check.attachedBuildID = attachedID;
    report.build = std::move(check);
  }

  // The app info and its primary category.
  const std::vector<api::Resource<api::AppInfoAttributes>> infos =
      client
          .list<api::AppInfoAttributes>(
              client::Endpoint("/v1/apps/" + appID + "/appInfos", {{"include", "primaryCategory"}, {"limit", "200"}}),
              stop)
          .data;
  const std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos);
  if (!info) throw api::ASCError::notFound("App " + appID + " has no appInfo");
  const std::string appInfoID = info->id;
  client::checkPathSegment(appInfoID);
  report.appInfoID = appInfoID;
  // Read from the primaryCategory relationship that the request above asked to include.
  findings.primaryCategory = firstLinked(*info, "primaryCategory");

  // The three presence reads.
  auto rating = readIfPresent([&] { return ageRatingDeclaration(client, appInfoID, stop); });
  // Two layers: the outer value is empty when the read found nothing, the inner one when the
  // response carried no data.
  findings.ageRatingPresent = rating && rating->data;
  auto schedule = readIfPresent([&] { return priceSchedule(client, appID, stop); });
  findings.priceSchedulePresent = schedule && schedule->data;
  auto detail = readIfPresent([&] { return reviewDetail(client, versionID, stop); });
  if (detail && detail->data && detail->data->attributes) {
    const auto& contact = *detail->data->attributes;
    // Both the email and the phone number are needed; one alone leaves the contact incomplete.
    findings.reviewContactComplete = filled(contact.contactEmail) && filled(contact.contactPhone);
  }

  // The listing, locale by locale.
  const auto localizations = sortByLocale(
      client.list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(versionID), stop)
          .data);
  const auto infoLocalizations =
      client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(appInfoID), stop).data;
  for (const auto& localization : localizations) {
    // Stands in for a localization without attributes, so that the reference below has something
    // to bind to. Such a localization still gets a row, with an empty locale and nothing filled.
    static const api::AppStoreVersionLocalizationAttributes none;
    const api::AppStoreVersionLocalizationAttributes& fields =
        localization.attributes ? *localization.attributes : none;
    PreflightReport::LocaleCheck row;
    row.locale = fields.locale.value_or("");
    row.isPrimary = row.locale == primaryLocale;
    // Screenshots are counted for the primary locale only, as it takes one list of sets and one
    // more list per set: three sets mean four lists. Other locales keep both counts absent, which
    // is not the same as 0.
    if (row.isPrimary) {
      client::checkPathSegment(localization.id);
      const std::vector<api::Resource<api::EmptyAttributes>> sets =
          client
              .list<api::EmptyAttributes>(
                  client::Endpoint("/v1/appStoreVersionLocalizations/" + localization.id + "/appScreenshotSets",
                                   {{"limit", "50"}}),
                  stop)
              .data;
      std::int64_t screenshots = 0;
      for (const auto& set : sets) {
        client::checkPathSegment(set.id);
        screenshots += static_cast<std::int64_t>(countList(client, "/v1/appScreenshotSets/" + set.id + "/appScreenshots", stop));
      }
      row.screenshotSets = static_cast<std::int64_t>(sets.size());
      row.screenshots = screenshots;
    }
    row.hasDescription = filled(fields.description);
    row.hasKeywords = filled(fields.keywords);
    // Blanks alone do not count as release notes, unlike the description and keywords, which are
    // only tested for being empty.
    row.hasWhatsNew = fields.whatsNew && !platform::trimWhitespace(*fields.whatsNew).empty();
    // Must follow the assignments above, because localeRule gets the row as filled so far.
    row.blocks = localeRule(row, findings.liveVersionSeen).blocks;
    report.localizations.push_back(row);

    std::optional<std::string> name;
    std::optional<std::string> subtitle;
    // Name and subtitle belong to the app info, not to the version, and are matched by locale.
    // Without a match both stay absent and the dash check skips them.
    if (const auto* infoLocalization = firstMatching(infoLocalizations, row.locale)) {
      name = infoLocalization->attributes->name;
      subtitle = infoLocalization->attributes->subtitle;
    }
    for (auto& hit : dashFields(row.locale, {{"name", name},
                                             {"subtitle", subtitle},
                                             {"keywords", fields.keywords},
                                             {"promotional_text", fields.promotionalText},
                                             {"description", fields.description},
                                             {"whats_new", fields.whatsNew}})) {
      report.dashes.push_back(std::move(hit));
    }
  }
  // A missing primary locale still gets a row, so the gap shows up in the report. Its screenshot
  // counts are absent because nothing was read, and it comes last, outside the locale order.
  if (!hasPrimaryLocale(localizations)) {
    report.localizations.push_back(PreflightReport::LocaleCheck{
        std::string(primaryLocale), true, false, false, false, std::nullopt, std::nullopt, true, true});
  }

  // Products waiting for review or lacking metadata: in-app purchases first, then subscriptions.
  const products::ProductCatalog catalog = products::ProductCatalog::load(appID, client, stop);
  // Both kinds of product go into one list, so the two filters below each run once over all of
  // them.
  std::vector<ProductState> states = iapStates(catalog.iaps);
  for (ProductState& state : subscriptionStates(catalog.allSubscriptions())) states.push_back(std::move(state));
  report.pendingIAPs = productIDs(readyToSubmit(states));
  report.draftIAPs = productIDs(missingMetadata(states));

  // The next build number: of the train, on macOS of all the platform's builds.
  const std::optional<std::string> nextTrain =
      platform == api::Platform::macOS ? std::nullopt : std::optional<std::string>(findings.versionText);
  // Searches the train again on its own, with its own requests. It refuses a highest number such
  // as 42.1 by throwing, and that ends the run without a report.
  report.nextBuild = Builds::nextBuild(appID, platform, nextTrain, client, stop);

  // On other platforms, or without a project folder, the orientations stay unset.
  if (platform == api::Platform::iOS && projectFolder) report.orientations = OrientationCheck::evaluate(*projectFolder, stop);

  // Must come last: it takes the report and the findings as filled by the steps above.
  blockersAndWarnings(report, findings);
  return report;
}

PreflightReport report(const std::string& appID, api::Platform platform, const std::optional<std::string>& build,
                       const std::optional<std::filesystem::path>& projectFolder, client::ASCClient& client,
                       std::stop_token stop) {
  return run(appID, platform, build, projectFolder, client, std::move(stop));
}

}  // namespace cvn::release::Preflight
