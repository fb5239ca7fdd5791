#pragma once
// Updates: the one updater of the process. The application makes it when it starts and keeps it
// until it ends; the "Check for Updates…" command works through updater(). Without a given
// updater it is the build's: a FeedUpdater over the URL-loading transport when the build names
// an https feed and an Ed25519 key (CVN_UPDATE_FEED_URL, CVN_UPDATE_PUBLIC_KEY), else NoUpdater,
// which can never check. GUI thread only.

#include <memory>

#include "app/settings/updater.h"
#include "core/platform/folders.h"

namespace cvn::app {

class Updates final {
 public:
  // The build's updater, downloading into the cache folder of `folders`.
  explicit Updates(const platform::Folders& folders);
  // `updater` itself (tests); NoUpdater when null.
  explicit Updates(std::unique_ptr<Updater> updater);

  Updater& updater() const { return *updater_; }

 private:
  std::unique_ptr<Updater> updater_;
};

}  // namespace cvn::app
