// CatalogueModel: the selected account's apps, the platforms it publishes on and the apps' public
// store facts, and the look-ups over the loaded list; the status row of every app on the current
// platform and last month's downloads, loaded on demand for the sidebar. Of overlapping status or
// download loads only the newest writes: a load is current while its generation is the newest of
// its kind, the selected key ID (and for statuses the platform) is the one it started with and its
// caller has not cancelled it. Stale results and errors are neither written nor reported.

#include "app/model/catalogue_model.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/model/accounts_model.h"
#include "app/model/error_message.h"
#include "app/model/model_seams.h"
#include "app/model/sales_model.h"
#include "core/api/asc_error.h"
#include "core/platform/text.h"

namespace cvn::app {

namespace {

std::vector<api::Platform> allPlatforms() { return {api::allPlatforms.begin(), api::allPlatforms.end()}; }

// Stores `value` in `member`; false (and nothing stored) when they are equal.
template <class T>
bool assign(T& member, T value) {
  if (member == value) return false;
  member = std::move(value);
  return true;
}

// The list in the file browser's order of names (case ignored, digit runs by value); equal names
// keep the order the API gave.
void sortByStandardName(CatalogueModel::Apps& apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const client::AppRef& a, const client::AppRef& b) {
    return platform::localizedStandardCompare(a.name, b.name) < 0;
  });
}


// A 403 from the sales reports: the key's role cannot read them. Worded for the account selected
// when the answer arrives.
QString salesRefusal(bool hasReportsKey) {
  return hasReportsKey ? QStringLiteral("The reports key cannot read sales reports; it needs the Sales, Finance or "
                                        "Admin role")
                       : QStringLiteral("This API key cannot read sales reports. Add a reports key with the Sales "
                                        "role in Settings > Accounts");
}

bool isForbidden(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ASCError& asc) {
    return asc.kind() == api::ASCError::Kind::api && asc.status() == 403;
  } catch (...) {
    return false;
  }
}

// A look-up that could not start ends as one that failed: what is shown stays, silently.
void endsAsAFailedLookUp(const std::exception_ptr&, const Done<>& told) { told(Outcome<void>::success()); }

}  // namespace

CatalogueModel::CatalogueModel(ModelSeams& seams, AccountsModel& accounts, SalesModel& sales, QObject* parent)
    : QObject(parent), seams_(seams), accounts_(accounts), sales_(sales), platforms_(allPlatforms()) {
  connect(&accounts_, &AccountsModel::accountSwitched, this, &CatalogueModel::accountSwitched);
  // The downloads sort reads through the reports client, with the vendor number.
  connect(&accounts_, &AccountsModel::reportsKeyChanged, this,
          [this] { setDownloads(Loadable<Downloads>::idle()); });
  connect(&sales_, &SalesModel::vendorNumberSet, this, [this] { setDownloads(Loadable<Downloads>::idle()); });
}

CatalogueModel::~CatalogueModel() = default;

// ---- Writes ----

void CatalogueModel::accountSwitched() {
  // Platform, key access, listings and clients stay.
  setApps(Loadable<Apps>::idle());
  setDownloads(Loadable<Downloads>::idle());
  setStatuses(Loadable<Statuses>::idle());
  setPlatforms(allPlatforms());
  setSelection(std::nullopt);
}

void CatalogueModel::setSelection(std::optional<SidebarItem> selection) {
  if (assign(selection_, std::move(selection))) notify(Field::selection);
}

void CatalogueModel::setPlatform(api::Platform platform) {
  if (!assign(platform_, platform)) return;
  setStatuses(Loadable<Statuses>::idle());
  notify(Field::platform);
}

void CatalogueModel::setListings(Listings listings) {
  if (assign(listings_, std::move(listings))) notify(Field::listings);
}

void CatalogueModel::setDownloads(Loadable<Downloads> downloads) {
  downloads_ = std::move(downloads);
  notify(Field::downloads);
}

void CatalogueModel::setApps(Loadable<Apps> apps) {
  apps_ = std::move(apps);
  notify(Field::apps);
}

void CatalogueModel::setPlatforms(std::vector<api::Platform> platforms) {
  if (assign(platforms_, std::move(platforms))) notify(Field::platforms);
}

void CatalogueModel::setStatuses(Loadable<Statuses> statuses) {
  statuses_ = std::move(statuses);
  // Every return to idle, idle to idle too, restarts the sidebar's status load.
  if (statuses_.state() == Loadable<Statuses>::State::idle) setStatusesResets(statusesResets_ + 1);
  notify(Field::statuses);
}

void CatalogueModel::setStatusesResets(int resets) {
  if (assign(statusesResets_, resets)) notify(Field::statusesResets);
}

void CatalogueModel::setDownloadsGeneration(int generation) {
  if (assign(downloadsGeneration_, generation)) notify(Field::downloadsGeneration);
}

void CatalogueModel::setStatusesGeneration(int generation) {
  if (assign(statusesGeneration_, generation)) notify(Field::statusesGeneration);
}


void CatalogueModel::loadApps(bool force, Done<> done, std::stop_token stop) {
  // A load that could not start fails as one that ran out of memory on its way.
  const auto couldNotStart = [this](const std::exception_ptr& error, const Done<>& told) {
    if (apps_.state() == Loadable<Apps>::State::loading) setApps(Loadable<Apps>::failed(errorMessage(error)));
    told(Outcome<void>::success());
  };
  work_.start(std::move(done), [&](Done<> done) {
    const auto state = apps_.state();
    if (!force && (state == Loadable<Apps>::State::loaded || state == Loadable<Apps>::State::loading)) {
      return work_.endLater(std::move(done));
    }
    setApps(Loadable<Apps>::loading());
    const std::optional<std::string> loadKey = accounts_.selectedKeyID();

    // A failure is written only for the account it was loaded for.
    auto fail = [this, loadKey](const std::exception_ptr& error) {
      const QString text = errorMessage(error);
      if (accounts_.selectedKeyID() == loadKey) setApps(Loadable<Apps>::failed(text));
    };

    const std::optional<client::Account> account = accounts_.selectedAccount();
    if (!account) {
      fail(noAccountError());
      return work_.endLater(std::move(done));
    }
    std::shared_ptr<client::ASCClient> accountClient = accounts_.client(*account);
    work_.run<Apps>(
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
          if (accounts_.selectedKeyID() != loadKey) return done(Outcome<void>::success());
          setApps(Loadable<Apps>::loaded(loaded.value()));
          if (force) setStatuses(Loadable<Statuses>::idle());
          // Then, one after another: platforms, key access (a result of the last day is reused),
          // store facts.
          refreshPlatforms(Done<>([this, force, stop, done = std::move(done)](const Outcome<void>&) mutable {
                             accounts_.refreshKeyAccess(false,
                                              Done<>([this, force, stop, done = std::move(done)](const Outcome<void>&) {
                                                fetchListings(force, done, stop);
                                              }),
                                              stop);
                           }),
                           stop);
        });
  }, couldNotStart);
}

void CatalogueModel::fetchListings(bool force, Done<> done, std::stop_token stop) {
  work_.start(std::move(done), [&](Done<> done) {
    std::vector<std::string> ids;
    if (const Apps* apps = apps_.value()) {
      for (const client::AppRef& app : *apps) {
        if (force || !listings_.contains(app.id)) ids.push_back(app.id);
      }
    }
    if (ids.empty()) {
      return work_.endLater(std::move(done));
    }
    work_.run<std::map<std::string, client::AppListing>>(
        std::move(stop),
        [transport = seams_.transport, ids = std::move(ids)](std::stop_token token) {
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
  }, endsAsAFailedLookUp);
}

void CatalogueModel::refreshPlatforms(Done<> done, std::stop_token stop) {
  work_.start(std::move(done), [&](Done<> done) {
    const std::optional<std::string> key = accounts_.selectedKeyID();
    const std::optional<client::Account> account = accounts_.selectedAccount();
    if (!account) {
      return work_.endLater(std::move(done));
    }
    std::shared_ptr<client::ASCClient> accountClient = accounts_.client(*account);
    work_.run<std::vector<api::Platform>>(
        std::move(stop),
        [accountClient](std::stop_token token) { return client::AppResolver::platformsInUse(*accountClient, token); },
        [this, key, done = std::move(done)](const Outcome<std::vector<api::Platform>>& probed) {
          // A failed or empty probe keeps what is shown, silently; so does a probe of another account.
          if (probed.ok() && !probed.value().empty() && accounts_.selectedKeyID() == key) {
            const std::vector<api::Platform>& inUse = probed.value();
            setPlatforms(inUse);
            if (std::find(inUse.begin(), inUse.end(), platform_) == inUse.end()) setPlatform(inUse.front());
          }
          done(Outcome<void>::success());
        });
  }, endsAsAFailedLookUp);
}

std::optional<client::AppRef> CatalogueModel::selectedApp() const {
  const Apps* apps = apps_.value();
  if (!selection_ || selection_->kind != SidebarItem::Kind::app || apps == nullptr) return std::nullopt;
  const auto found = std::find_if(apps->begin(), apps->end(),
                                  [&](const client::AppRef& app) { return app.id == selection_->appID; });
  if (found == apps->end()) return std::nullopt;
  return *found;
}

QString CatalogueModel::appWithID(const std::string& appID) const {
  if (const Apps* apps = apps_.value()) {
    const auto found =
        std::find_if(apps->begin(), apps->end(), [&](const client::AppRef& app) { return app.id == appID; });
    if (found != apps->end()) return QString::fromStdString(found->name);
  }
  return QStringLiteral("App ") + QString::fromStdString(appID);
}



void CatalogueModel::loadStatuses(Done<> done, std::stop_token stop) {
  // A load that could not start fails as one that ran out of memory on its way.
  const auto couldNotStart = [this](const std::exception_ptr& error, const Done<>& told) {
    if (statuses_.state() == Loadable<Statuses>::State::loading) {
      setStatuses(Loadable<Statuses>::failed(errorMessage(error)));
    }
    told(Outcome<void>::success());
  };
  work_.start(std::move(done), [&](Done<> done) {
    if (statuses_.state() == Loadable<Statuses>::State::loaded) {
      return work_.endLater(std::move(done));
    }
    const int generation = statusesGeneration_ + 1;
    setStatusesGeneration(generation);
    setStatuses(Loadable<Statuses>::loading());
    const std::optional<std::string> key = accounts_.selectedKeyID();
    const api::Platform platform = platform_;
    auto isCurrent = [this, generation, key, platform, stop] {
      return generation == statusesGeneration_ && accounts_.selectedKeyID() == key && platform_ == platform &&
             !stop.stop_requested();
    };
    auto fail = [this, isCurrent](const std::exception_ptr& error) {
      if (!isCurrent()) return;
      const QString text = errorMessage(error);
      if (isCurrent()) setStatuses(Loadable<Statuses>::failed(text));
    };

    const std::optional<client::Account> account = accounts_.selectedAccount();
    if (!account) {
      fail(noAccountError());
      return work_.endLater(std::move(done));
    }
    std::shared_ptr<client::ASCClient> accountClient = accounts_.client(*account);
    work_.run<std::vector<release::AppStatusRow>>(
        std::move(stop),
        [accountClient, platform](std::stop_token token) {
          return release::AppStatus::rows(*accountClient, platform, token);
        },
        [this, isCurrent, fail, done = std::move(done)](const Outcome<std::vector<release::AppStatusRow>>& read) {
          if (!read.ok()) {
            fail(read.error());
            return done(Outcome<void>::success());
          }
          Statuses rows;
          for (const release::AppStatusRow& row : read.value()) rows.emplace(row.id, row);  // the first row wins
          if (isCurrent()) setStatuses(Loadable<Statuses>::loaded(std::move(rows)));
          done(Outcome<void>::success());
        });
  }, couldNotStart);
}

void CatalogueModel::loadDownloads(Done<> done, std::stop_token stop) {
  // A load that could not start fails as one that ran out of memory on its way.
  const auto couldNotStart = [this](const std::exception_ptr& error, const Done<>& told) {
    if (downloads_.state() == Loadable<Downloads>::State::loading) {
      setDownloads(Loadable<Downloads>::failed(errorMessage(error)));
    }
    told(Outcome<void>::success());
  };
  work_.start(std::move(done), [&](Done<> done) {
    if (downloads_.state() == Loadable<Downloads>::State::loaded) {
      return work_.endLater(std::move(done));
    }
    const int generation = downloadsGeneration_ + 1;
    setDownloadsGeneration(generation);
    const std::string vendor = sales_.vendorNumber();
    if (vendor.empty()) {
      setDownloads(Loadable<Downloads>::failed(
          QStringLiteral("Add your vendor number in Settings > Accounts to sort by downloads")));
      return work_.endLater(std::move(done));
    }
    setDownloads(Loadable<Downloads>::loading());
    const std::optional<std::string> key = accounts_.selectedKeyID();
    auto isCurrent = [this, generation, key, stop] {
      return generation == downloadsGeneration_ && accounts_.selectedKeyID() == key && !stop.stop_requested();
    };
    auto fail = [this, isCurrent](const std::exception_ptr& error) {
      QString text;
      if (isForbidden(error)) {
        // Not reported: the user fixes it in Settings.
        const std::optional<client::Account> now = accounts_.selectedAccount();
        text = salesRefusal(now && now->reportsCredentials);
      } else {
        if (!isCurrent()) return;
        text = errorMessage(error);
      }
      if (isCurrent()) setDownloads(Loadable<Downloads>::failed(text));
    };

    const std::optional<client::Account> account = accounts_.selectedAccount();
    if (!account) {
      fail(noAccountError());
      return work_.endLater(std::move(done));
    }
    std::shared_ptr<client::ASCClient> reports = accounts_.reportsClient(*account);
    work_.run<Downloads>(
        std::move(stop),
        [reports, vendor, now = seams_.now()](std::stop_token token) {
          return sales::SalesReports::latestMonthUnits(vendor, *reports, now, token);
        },
        [this, isCurrent, fail, done = std::move(done)](const Outcome<Downloads>& read) {
          if (!read.ok()) {
            fail(read.error());
          } else if (isCurrent()) {
            setDownloads(Loadable<Downloads>::loaded(read.value()));
          }
          done(Outcome<void>::success());
        });
  }, couldNotStart);
}

}  // namespace cvn::app
