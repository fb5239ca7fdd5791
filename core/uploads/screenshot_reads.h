#pragma once
// The screenshot reads both screenshot features make: a localization's screenshot sets and a set's
// screenshots, every page, 50 a page. Reentrant. Throws api::ASCError (the client's errors, and
// invalidInput for an id that is not one path segment) and CancellationError.

#include <stop_token>
#include <string_view>
#include <vector>

#include "core/api/build_records.h"
#include "core/api/documents.h"
#include "core/client/asc_client.h"

namespace cvn::uploads {

std::vector<api::Resource<api::AppScreenshotSetAttributes>> screenshotSets(client::ASCClient& client,
                                                                           std::string_view localizationID,
                                                                           std::stop_token stop);
std::vector<api::Resource<api::ScreenshotAttributes>> screenshots(client::ASCClient& client, std::string_view setID,
                                                                  std::stop_token stop);

}  // namespace cvn::uploads
