#pragma once
// The "review-screenshot" step: gives an in-app purchase or a subscription its App Review
// screenshot by reusing one of the app's own screenshots (an iPhone one where there is one) from
// its newest App Store version. A product that already has one keeps it unless the step says
// "force". The step runs only inside plans, through the applier's table of special steps.
// Reentrant (no state). run and appScreenshot throw api::ASCError, the transports' errors
// unchanged, CancellationError and the sleep's errors; planItem never throws.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/api/json_value.h"
#include "core/api/version_state.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set.h"
#include "core/client/asc_client.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"
#include "core/pricing/price_kind.h"

namespace cvn::uploads::ReviewScreenshots {

inline constexpr std::string_view stepName = changes::ChangeActions::reviewScreenshot;

// The plan item of the step for one product: resource type by kind, field "review screenshot
// <name>", "new" naming what happens, and the payload {"kind", "product", "app", "platform",
// "force", "last"} plus "group" when given. Validates nothing.
changes::ChangeItem planItem(pricing::PriceKind kind, const std::string& productID, const std::string& name,
                             const std::string& appID, api::Platform platform, bool force, bool last,
                             const std::optional<std::string>& group);

// Runs the step for `payload` and returns the id of the product's review screenshot: the existing
// one when it stays, else the new one. Upload operations and the image download go through
// `transport` (the bare transport: no bearer token). ASCError invalidInput "review-screenshot step
// is missing its product" for a payload without a usable "kind", "product" or "app". A failing
// read of the existing screenshot counts as none.
std::optional<std::string> run(const api::JSONValue& payload, client::ASCClient& client,
                               client::HTTPTransport& transport, const platform::SleepFunction& sleep,
                               std::stop_token stop);

struct Image {
  std::string data;
  std::string fileName;
};

// Finds the screenshot to reuse (newest version, en-US or else the first localization, the set of
// the most preferred iPhone size or else the first set, its first or `last` screenshot) and
// downloads it through `transport`.
Image appScreenshot(const std::string& appID, api::Platform platform, bool last, client::ASCClient& client,
                    client::HTTPTransport& transport, std::stop_token stop);

}  // namespace cvn::uploads::ReviewScreenshots
