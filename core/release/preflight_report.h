#pragma once
// PreflightReport: the release readiness report of the version of an app that would be submitted
// next on one platform (which version, its build, the App Review requirements, the listing per
// locale, products waiting for review, dashes, the next build number, the iPad orientation check
// and the verdict), with its nested records and its JSON form (snake_case keys in declaration
// order; absent members left out, except "attached_build_id" and "primary_category", which are
// written as null). Plain values; decoding throws api::DecodingError.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/api/app_records.h"
#include "core/api/json_fields.h"
#include "core/release/builds.h"

namespace cvn::release {

// How far the orientation check walks a project folder: far beyond any app's project, and short
// of a whole disk (a folder such as "/" given by mistake). The walk stops where it reaches either.
struct ProjectWalkLimits {
  std::size_t depth = 40;         // folder levels below the project folder
  std::size_t entries = 200'000;  // items listed, folders and files
};

// What the orientation check read of a project folder.
struct ProjectWalk {
  std::vector<std::string> texts;
  bool cutShort = false;  // a limit was reached: items deeper or later were not seen
};

// The iPad orientation check of a local project: App Store Connect refuses an upload (error 90474)
// of an app that runs on iPad, does not require full screen and lacks one of the four iPad
// interface orientations. Made from the project's build settings, project.yml and Info
// property lists; never fails (unreadable files are left out) but for cancellation. Defined in
// listing_checks.cpp.
struct OrientationCheck {
  // The texts of the files named "Info.plist", "project.pbxproj" and "project.yml" below `folder`,
  // hidden items skipped, nothing read from or below paths holding "/build/", "/DerivedData/",
  // "/.build/" or "/Pods/". Only regular files (or links to them) are opened; linked folders are
  // not entered. Files that cannot be read or are not UTF-8 are left out. Within `limits`; throws
  // platform::CancellationError once `stop` is requested.
  static ProjectWalk walkProject(const std::filesystem::path& folder, std::stop_token stop = {},
                                 ProjectWalkLimits limits = {});
  // The texts of walkProject(folder).
  static std::vector<std::string> projectTexts(const std::filesystem::path& folder);
  // The check of the texts of walkProject(folder, stop); a walk cut short sets `note`.
  static OrientationCheck evaluate(const std::filesystem::path& folder, std::stop_token stop = {},
                                   ProjectWalkLimits limits = {});
  // The check of the given texts.
  static OrientationCheck evaluate(const std::vector<std::string>& texts);
  // Compiles the check's patterns (startup::prepareICU).
  static void prepare();

  bool supportsIPad = false;
  bool requiresFullScreen = false;
  std::vector<std::string> declared{};  // full orientation names, in the table's order
  std::optional<std::string> problem{};
  // Set when the project folder was read only in part, so the check may miss files: says so and
  // which limit stopped it.
  std::optional<std::string> note{};

  static constexpr auto fields = api::fields(
      api::field("supports_ipad", &OrientationCheck::supportsIPad),
      api::field("requires_full_screen", &OrientationCheck::requiresFullScreen),
      api::field("declared", &OrientationCheck::declared), api::field("problem", &OrientationCheck::problem),
      api::field("note", &OrientationCheck::note));
  friend bool operator==(const OrientationCheck&, const OrientationCheck&) = default;
};

struct PreflightReport {
  struct VersionSummary {
    std::string version{};
    std::string state{};

    static constexpr auto fields =
        api::fields(api::field("version", &VersionSummary::version), api::field("state", &VersionSummary::state));
    friend bool operator==(const VersionSummary&, const VersionSummary&) = default;
  };

  struct BuildCheck {
    std::string number{};  // the build number, "?" when the build has none
    std::string state{};   // the processing state, "?" when the build has none
    bool expired = false;
    bool attached = false;                         // this build is the one attached to the version
    std::optional<std::string> attachedBuildID{};  // the attached build when that is another one

    static constexpr auto fields = api::fields(
        api::field("number", &BuildCheck::number), api::field("state", &BuildCheck::state),
        api::field("expired", &BuildCheck::expired), api::field("attached", &BuildCheck::attached),
        api::field("attached_build_id", &BuildCheck::attachedBuildID, std::nullopt));
    friend bool operator==(const BuildCheck&, const BuildCheck&) = default;
  };

  // One flag per App Review requirement (true: satisfied) and the primary category.
  struct Checks {
    bool buildAttached = false;
    bool exportCompliance = false;
    std::optional<std::string> primaryCategory{};
    bool ageRating = false;
    bool priceSchedule = false;
    bool reviewContact = false;
    bool localizationContent = false;
    bool whatsNew = false;

    static constexpr auto fields = api::fields(
        api::field("build_attached", &Checks::buildAttached), api::field("export_compliance", &Checks::exportCompliance),
        api::field("primary_category", &Checks::primaryCategory, std::nullopt),
        api::field("age_rating", &Checks::ageRating), api::field("price_schedule", &Checks::priceSchedule),
        api::field("review_contact", &Checks::reviewContact),
        api::field("localization_content", &Checks::localizationContent), api::field("whats_new", &Checks::whatsNew));
    friend bool operator==(const Checks&, const Checks&) = default;
  };

  struct LocaleCheck {
    std::string locale{};
    bool isPrimary = false;
    bool hasDescription = false;
    bool hasKeywords = false;
    bool hasWhatsNew = false;
    std::optional<std::int64_t> screenshotSets{};  // counted on the primary locale's row only
    std::optional<std::int64_t> screenshots{};
    std::optional<bool> missing{};  // true on the row standing for a primary locale the listing lacks
    bool blocks = false;

    static constexpr auto fields = api::fields(
        api::field("locale", &LocaleCheck::locale), api::field("is_primary", &LocaleCheck::isPrimary),
        api::field("has_description", &LocaleCheck::hasDescription),
        api::field("has_keywords", &LocaleCheck::hasKeywords), api::field("has_whats_new", &LocaleCheck::hasWhatsNew),
        api::field("screenshot_sets", &LocaleCheck::screenshotSets), api::field("screenshots", &LocaleCheck::screenshots),
        api::field("missing", &LocaleCheck::missing), api::field("blocks", &LocaleCheck::blocks));
    friend bool operator==(const LocaleCheck&, const LocaleCheck&) = default;
  };

  // A listing field that holds an em or en dash.
  struct DashHit {
    std::string locale{};
    std::string field{};  // "name", "subtitle", "keywords", "promotional_text", "description", "whats_new"

    static constexpr auto fields =
        api::fields(api::field("locale", &DashHit::locale), api::field("field", &DashHit::field));
    friend bool operator==(const DashHit&, const DashHit&) = default;
  };

  std::string appID{};
  std::string platform{};  // the platform's API value
  bool nothingToSubmit = false;
  std::optional<std::vector<VersionSummary>> versions{};  // only when there is nothing to submit
  std::optional<std::string> version{};
  std::optional<std::string> versionID{};
  std::optional<std::string> versionState{};
  std::optional<BuildCheck> build{};
  std::optional<Checks> checks{};
  std::vector<LocaleCheck> localizations{};
  std::vector<std::string> pendingIAPs{};  // product IDs in READY_TO_SUBMIT
  std::vector<std::string> draftIAPs{};    // product IDs in MISSING_METADATA
  std::vector<DashHit> dashes{};
  std::optional<NextBuild> nextBuild{};
  std::optional<OrientationCheck> orientations{};
  std::vector<std::string> warnings{};
  std::vector<std::string> blockers{};
  bool ready = false;
  bool preflightOnly = true;
  bool submitted = false;
  std::optional<std::string> submissionID{};
  std::optional<std::string> submissionState{};
  std::optional<std::string> finalVersionState{};
  // Kept for the submission planner; never written.
  std::optional<std::string> buildID{};
  std::optional<std::string> appInfoID{};

  static constexpr auto fields = api::fields(
      api::field("app_id", &PreflightReport::appID), api::field("platform", &PreflightReport::platform),
      api::field("nothing_to_submit", &PreflightReport::nothingToSubmit),
      api::field("versions", &PreflightReport::versions), api::field("version", &PreflightReport::version),
      api::field("version_id", &PreflightReport::versionID),
      api::field("version_state", &PreflightReport::versionState), api::field("build", &PreflightReport::build),
      api::field("checks", &PreflightReport::checks), api::field("localizations", &PreflightReport::localizations),
      api::field("pending_iaps", &PreflightReport::pendingIAPs), api::field("draft_iaps", &PreflightReport::draftIAPs),
      api::field("dashes", &PreflightReport::dashes), api::field("next_build", &PreflightReport::nextBuild),
      api::field("orientations", &PreflightReport::orientations), api::field("warnings", &PreflightReport::warnings),
      api::field("blockers", &PreflightReport::blockers), api::field("ready", &PreflightReport::ready),
      api::field("preflight_only", &PreflightReport::preflightOnly),
      api::field("submitted", &PreflightReport::submitted),
      api::field("submission_id", &PreflightReport::submissionID),
      api::field("submission_state", &PreflightReport::submissionState),
      api::field("final_version_state", &PreflightReport::finalVersionState));
  friend bool operator==(const PreflightReport&, const PreflightReport&) = default;
};

namespace Preflight {

// The summary row of an App Store version: its version string and state ("?" for what it lacks).
PreflightReport::VersionSummary versionSummary(const api::Resource<api::AppStoreVersionAttributes>& version);

}  // namespace Preflight
}  // namespace cvn::release
