#pragma once
// The readiness run: whether the version of an app being prepared on one platform can go to App
// Review and what stands in the way. It reads, one request after another, the versions, the
// builds of the version's train and the attached build, the app info with its primary category,
// the age rating declaration, the price schedule, the App Review contact, the listing of the
// version and of the app info with the primary locale's screenshots, the app's products and the
// next build number, and judges them into a PreflightReport. Writes nothing, keeps nothing.
// Throws api::ASCError (the client's errors, and notFound when the app has no version on the
// platform or no app info) and platform::CancellationError.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/api/version_state.h"
#include "core/client/asc_client.h"
#include "core/release/preflight_report.h"

namespace cvn::release::Preflight {

// The report of the newest version in an editable state; nothingToSubmit (with up to ten version
// rows) when there is none. `build` names the build to submit by its number (else the newest
// upload of the train); `projectFolder` is a local source project for the iPad orientation check,
// made on iOS only.
PreflightReport run(const std::string& appID, api::Platform platform, const std::optional<std::string>& build,
                    const std::optional<std::filesystem::path>& projectFolder, client::ASCClient& client,
                    std::stop_token stop);

// The same as run: what the release screen calls.
PreflightReport report(const std::string& appID, api::Platform platform, const std::optional<std::string>& build,
                       const std::optional<std::filesystem::path>& projectFolder, client::ASCClient& client,
                       std::stop_token stop);

}  // namespace cvn::release::Preflight
