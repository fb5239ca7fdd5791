/*
 * Makes two list reads that differ only in the resource type and the relationship in their path.
 * Both build their endpoint with the same helper and hand back the data of the client's list
 * result.
 */
#include "core/uploads/screenshot_reads.h"

#include <string>

#include "core/client/endpoint.h"

namespace cvn::uploads {

namespace {

// "/v1/<type>/<id>/<relationship>?limit=50".
client::Endpoint related(std::string_view type, std::string_view id, std::string_view relationship) {
  // The id goes into the path as it stands, so it is checked first; one with a slash in it would
  // change which resource the path names.
  client::checkPathSegment(id);
  return client::Endpoint("/v1/" + std::string(type) + "/" + std::string(id) + "/" + std::string(relationship),
                          {{"limit", "50"}});
}

}  // namespace

std::vector<api::Resource<api::AppScreenshotSetAttributes>> screenshotSets(client::ASCClient& client,
                                                                           std::string_view localizationID,
                                                                           std::stop_token stop) {
  return client
      .list<api::AppScreenshotSetAttributes>(
          related("appStoreVersionLocalizations", localizationID, "appScreenshotSets"), std::move(stop))
      .data;
}

std::vector<api::Resource<api::ScreenshotAttributes>> screenshots(client::ASCClient& client, std::string_view setID,
                                                                  std::stop_token stop) {
  return client.list<api::ScreenshotAttributes>(related("appScreenshotSets", setID, "appScreenshots"), std::move(stop))
      .data;
}

}  // namespace cvn::uploads
