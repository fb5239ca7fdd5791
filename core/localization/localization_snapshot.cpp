/*
 * Reads one app's listing into a single value. The version list comes first, because it decides
 * which localization lists are needed; four reads then run side by side, each in a ChildRead, and
 * are collected in a fixed order. All four share one stop source, which is triggered by the
 * caller's token or by leaving load(). The order of the local variables in load() is part of this
 * design, since it sets the order of clean-up.
 */
#include "core/localization/localization_snapshot.h"

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/api/asc_error.h"
#include "core/client/endpoint.h"
#include "core/products/product_catalog.h"
#include "core/localization/listing_versions.h"
#include "core/platform/thread_start.h"

namespace cvn::localization {

namespace {

// One read on its own thread; take() waits for it and returns its result or rethrows its failure.
// Where no thread can be started (a process limit), take() runs the read on the calling thread.
// The object joins its thread when destroyed, so it must outlive nothing it refers to.
template <class T>
class ChildRead {
 public:
  // The thread holds a pointer to this object, so the object must stay where it was built.
  // Deleting the copy operations also rules out moves, which is why load() builds each read in
  // place with emplace().
  template <class Work>
  ChildRead(Work work, std::stop_token stop) : work_(std::move(work)), stop_(std::move(stop)) {
    try {
      thread_ = platform::startThread([this] { run(); });
    } catch (...) {
      // No thread: take() reads.
    }
  }
  ChildRead(const ChildRead&) = delete;
  ChildRead& operator=(const ChildRead&) = delete;
  ~ChildRead() { join(); }

  // Joining comes before value_ and error_ are looked at, so they are not read while the thread
  // may still write them. The result is moved out, so call this once.
  T take() {
    if (thread_.joinable()) {
      join();
    } else if (!value_ && !error_) {
      run();
    }
    if (error_) std::rethrow_exception(error_);
    return std::move(*value_);
  }

 private:
  // Stores every exception for take(); one that escaped the thread's function would end the
  // process.
  void run() {
    try {
      value_.emplace(work_(stop_));
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  std::function<T(std::stop_token)> work_;
  std::stop_token stop_;
  std::optional<T> value_;
  std::exception_ptr error_;
  std::thread thread_;  // last: starts once the members above exist
};

// Asks the children to stop when the load leaves, normally or by an exception; declared after the
// children so that it runs before they are joined.
struct StopOnExit {
  std::stop_source& source;
  ~StopOnExit() { source.request_stop(); }
};

}  // namespace

LocalizationSnapshot LocalizationSnapshot::load(client::ASCClient& client, std::string_view appID,
                                                api::Platform platform, std::stop_token stop) {
  std::vector<Version> versions = ListingVersions::readNewestFirst(client, appID, platform, stop);
  if (versions.empty()) {
    throw api::ASCError::notFound("App " + std::string(appID) + " has no " +
                                  std::string(api::platformRawValue(platform)) + " version");
  }
  LocalizationSnapshot snapshot;
  // `target` and `live` point into `versions`, and either may be its first element. They are
  // copied before the front is moved into `newest`; the other way round they could copy an emptied
  // version.
  if (const Version* target = ListingVersions::firstEditableOrWaiting(versions)) snapshot.target = *target;
  if (const Version* live = ListingVersions::firstLive(versions)) snapshot.production = *live;
  snapshot.newest = std::move(versions.front());

  // Two reads hold the app ID by reference: it is declared before them, so it outlives their threads.
  const std::string app(appID);
  std::stop_source children;
  // Runs at once if the caller has already asked to stop, so the reads then start with a stopped
  // token.
  std::stop_callback forward(stop, [&children] { children.request_stop(); });
  // The reads are declared empty and filled only after stopChildren exists. If starting one of
  // them throws, the guard still stops those already running, and their destructors then join
  // them.
  std::optional<ChildRead<std::vector<Localization>>> targetRead;
  std::optional<ChildRead<std::vector<Localization>>> shippedRead;
  std::optional<ChildRead<bool>> subscriptionsRead;
  std::optional<ChildRead<std::optional<std::string>>> privacyRead;
  StopOnExit stopChildren{children};

  // Takes its own copy of the version, so the thread does not look into `snapshot` while the
  // calling thread fills it.
  targetRead.emplace([&client, version = snapshot.target](
                         std::stop_token token) { return localizations(client, version, token); },
                     children.get_token());
  shippedRead.emplace([&client, version = snapshot.production](
                          std::stop_token token) { return localizations(client, version, token); },
                      children.get_token());
  subscriptionsRead.emplace(
      [&client, &app](std::stop_token token) { return hasActiveSubscription(client, app, token); },
      children.get_token());
  privacyRead.emplace([&client, &app](std::stop_token token) { return loadPrivacyURL(client, app, token); },
                      children.get_token());

  // The order of the take() calls decides which failure is reported: the first one that throws
  // skips the rest, and their failures are dropped even if they happened earlier.
  snapshot.hasSubscriptions = subscriptionsRead->take();
  for (Localization& localization : shippedRead->take()) {
    // A localization without a locale cannot be a key and is left out. If a locale occurs twice,
    // the later entry replaces the earlier.
    if (!localization.attributes || !localization.attributes->locale) continue;
    const std::string locale = *localization.attributes->locale;
    snapshot.shipped.insert_or_assign(locale, std::move(*localization.attributes));
  }
  snapshot.targets = targetRead->take();
  snapshot.privacyURL = privacyRead->take();
  return snapshot;
}

std::vector<LocalizationSnapshot::Localization> LocalizationSnapshot::localizations(
    client::ASCClient& client, const std::optional<Version>& version, std::stop_token stop) {
  if (!version) return {};
  return client
      .list<api::AppStoreVersionLocalizationAttributes>(client::Endpoint::versionLocalizations(version->id),
                                                        std::move(stop))
      .data;
}

bool LocalizationSnapshot::hasActiveSubscription(client::ASCClient& client, std::string_view appID,
                                                 std::stop_token stop) {
  const products::ProductCatalog catalog = products::ProductCatalog::load(appID, client, std::move(stop));
  for (const products::ProductCatalog::Subscription& subscription : catalog.allSubscriptions()) {
    // Missing attributes and a missing state both become an empty string, which matches neither
    // removed state and so counts as on sale.
    const std::string state =
        subscription.attributes ? subscription.attributes->state.value_or(std::string()) : std::string();
    if (state != "REMOVED_FROM_SALE" && state != "DEVELOPER_REMOVED_FROM_SALE") return true;
  }
  return false;
}

std::optional<std::string> LocalizationSnapshot::loadPrivacyURL(client::ASCClient& client, std::string_view appID,
                                                            std::stop_token stop) {
  const auto infos = client.list<api::AppInfoAttributes>(client::Endpoint::appInfos(appID), stop).data;
  const std::optional<api::Resource<api::AppInfoAttributes>> info = api::AppInfoAttributes::workingInfo(infos);
  if (!info) return std::nullopt;
  const auto localizations =
      client.list<api::AppInfoLocalizationAttributes>(client::Endpoint::appInfoLocalizations(info->id), stop).data;
  std::optional<std::string> first;
  for (const auto& localization : localizations) {
    if (!localization.attributes) continue;
    const std::optional<std::string>& url = localization.attributes->privacyPolicyUrl;
    if (!url || url->empty()) continue;
    // An en-US URL ends the search wherever it stands in the list; other locales only fill
    // `first`. With de-DE holding a URL and en-US an empty one, the empty one is skipped above and
    // the German URL is returned.
    if (localization.attributes->locale == "en-US") return url;
    if (!first) first = url;
  }
  return first;
}

}  // namespace cvn::localization
