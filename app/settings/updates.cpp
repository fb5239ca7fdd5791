/*
 * Chooses the process's updater once, at construction: settings without a problem give a
 * FeedUpdater, anything else a NoUpdater, so updater() has an object to return either way.
 */
#include "app/settings/updates.h"

#include <optional>
#include <string>

#include "app/settings/feed_updater.h"
#include "core/client/url_session_transport.h"
#include "core/platform/system_log.h"
#include "core/updates/software_update.h"

namespace cvn::app {

namespace {

std::unique_ptr<Updater> buildUpdater(const platform::Folders& folders) {
  updates::SoftwareUpdate::Settings settings = updates::SoftwareUpdate::Settings::ofBuild(folders);
  // One of the two values is enough to count as named: a feed without a key is logged as an error,
  // while a build with neither gets its NoUpdater silently.
  const bool named = !settings.feedURL.empty() || !settings.publicKey.empty();
  if (std::optional<std::string> problem = settings.problem()) {
    // A build that names a feed it cannot use says so where its maker will look.
    if (named) platform::SystemLog("updates").error(*problem);
    return std::make_unique<NoUpdater>();
  }
  auto transports = [](std::size_t maxBodyBytes) { return std::make_shared<client::URLSessionTransport>(maxBodyBytes); };
  return std::make_unique<FeedUpdater>(FeedUpdater::Options{std::move(settings), std::move(transports)});
}

}  // namespace

Updates::Updates(const platform::Folders& folders) : updater_(buildUpdater(folders)) {}

Updates::Updates(std::unique_ptr<Updater> updater)
    : updater_(updater ? std::move(updater) : std::make_unique<NoUpdater>()) {}

}  // namespace cvn::app
