// AppModel: the selected account's apps, the platforms it publishes on and the apps' public store
// facts, and the look-ups over the loaded list.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/error_message.h"
#include "core/api/asc_error.h"
#include "core/platform/text.h"

namespace cvn::app {

namespace {

// The list in the file browser's order of names (case ignored, digit runs by value); equal names
// keep the order the API gave.
void sortByStandardName(AppModel::Apps& apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const client::AppRef& a, const client::AppRef& b) {
    return platform::localizedStandardCompare(a.name, b.name) < 0;
  });
}

}  // namespace

std::exception_ptr AppModel::noAccountError() {
  return std::make_exception_ptr(api::ASCError::invalidCredentials("No App Store Connect account; add one in Settings"));
}

void AppModel::loadApps(bool force, Done<> done, std::stop_token stop) {
  const auto state = apps_.state();
  if (!force && (state == Loadable<Apps>::State::loaded || state == Loadable<Apps>::State::loading)) {
    return endLater(std::move(done));
  }
  setApps(Loadable<Apps>::loading());
  const std::optional<std::string> loadKey = selectedKeyID_;

  // A failure is written only for the account it was loaded for.
  auto fail = [this, loadKey](const std::exception_ptr& error) {
    const QString text = errorMessage(error);
    if (selectedKeyID_ == loadKey) setApps(Loadable<Apps>::failed(text));
  };

  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    fail(noAccountError());
    return endLater(std::move(done));
  }
  std::shared_ptr<client::ASCClient> accountClient = client(*account);
  runInBackground<Apps>(
      stop,
      [accountClient](std::stop_token token) {
        Apps apps = client::AppResolver::apps(*accountClient, token);
        sortByStandardName(apps);
        return apps;
      },
      [this, force, loadKey, fail, stop, done = std::move(done)](const Outcome<Apps>& loaded) mutable {
        if (!loaded.ok()) {
          fail(loaded.error());
          return done(Outcome<void>::success());
        }
        if (selectedKeyID_ != loadKey) return done(Outcome<void>::success());
        setApps(Loadable<Apps>::loaded(loaded.value()));
        if (force) setStatuses(Loadable<Statuses>::idle());
        // Then, one after another: platforms, key access (a result of the last day is reused),
        // store facts.
        refreshPlatforms(Done<>([this, force, stop, done = std::move(done)](const Outcome<void>&) mutable {
                           refreshKeyAccess(false,
                                            Done<>([this, force, stop, done = std::move(done)](const Outcome<void>&) {
                                              fetchListings(force, done, stop);
                                            }),
                                            stop);
                         }),
                         stop);
      });
}

void AppModel::fetchListings(bool force, Done<> done, std::stop_token stop) {
  std::vector<std::string> ids;
  if (const Apps* apps = apps_.value()) {
    for (const client::AppRef& app : *apps) {
      if (force || !listings_.contains(app.id)) ids.push_back(app.id);
    }
  }
  if (ids.empty()) {
    return endLater(std::move(done));
  }
  runInBackground<std::map<std::string, client::AppListing>>(
      std::move(stop),
      [transport = transport_, ids = std::move(ids)](std::stop_token token) {
        return client::AppListing::fetch(ids, *transport, token);
      },
      [this, done = std::move(done)](const Outcome<std::map<std::string, client::AppListing>>& fetched) {
        // Keyed by app ID, the facts are merged whatever happened meanwhile; only a cancelled
        // look-up brings none.
        if (fetched.ok()) {
          std::map<std::string, client::AppListing> listings = listings_;
          for (const auto& [id, listing] : fetched.value()) listings.insert_or_assign(id, listing);
          setListings(std::move(listings));
        }
        done(Outcome<void>::success());
      });
}

void AppModel::refreshPlatforms(Done<> done, std::stop_token stop) {
  const std::optional<std::string> key = selectedKeyID_;
  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    return endLater(std::move(done));
  }
  std::shared_ptr<client::ASCClient> accountClient = client(*account);
  runInBackground<std::vector<api::Platform>>(
      std::move(stop),
      [accountClient](std::stop_token token) { return client::AppResolver::platformsInUse(*accountClient, token); },
      [this, key, done = std::move(done)](const Outcome<std::vector<api::Platform>>& probed) {
        // A failed or empty probe keeps what is shown, silently; so does a probe of another account.
        if (probed.ok() && !probed.value().empty() && selectedKeyID_ == key) {
          const std::vector<api::Platform>& inUse = probed.value();
          setPlatforms(inUse);
          if (std::find(inUse.begin(), inUse.end(), platform_) == inUse.end()) setPlatform(inUse.front());
        }
        done(Outcome<void>::success());
      });
}

std::optional<client::AppRef> AppModel::selectedApp() const {
  const Apps* apps = apps_.value();
  if (!selection_ || selection_->kind != SidebarItem::Kind::app || apps == nullptr) return std::nullopt;
  const auto found = std::find_if(apps->begin(), apps->end(),
                                  [&](const client::AppRef& app) { return app.id == selection_->appID; });
  if (found == apps->end()) return std::nullopt;
  return *found;
}

QString AppModel::appWithID(const std::string& appID) const {
  if (const Apps* apps = apps_.value()) {
    const auto found =
        std::find_if(apps->begin(), apps->end(), [&](const client::AppRef& app) { return app.id == appID; });
    if (found != apps->end()) return QString::fromStdString(found->name);
  }
  return QStringLiteral("App ") + QString::fromStdString(appID);
}

}  // namespace cvn::app
