// AppModel: the status row of every app on the current platform and last month's downloads, loaded
// on demand for the sidebar. Of overlapping loads only the newest writes: a load is current while
// its generation is the newest of its kind, the selected key ID (and for statuses the platform) is
// the one it started with and its caller has not cancelled it. Stale results and errors are
// neither written nor reported.

#include <utility>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/error_message.h"
#include "core/api/asc_error.h"

namespace cvn::app {

namespace {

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

}  // namespace

void AppModel::loadStatuses(Done<> done, std::stop_token stop) {
  if (statuses_.state() == Loadable<Statuses>::State::loaded) {
    return endLater(std::move(done));
  }
  const int generation = statusesGeneration_ + 1;
  setStatusesGeneration(generation);
  setStatuses(Loadable<Statuses>::loading());
  const std::optional<std::string> key = selectedKeyID_;
  const api::Platform platform = platform_;
  auto isCurrent = [this, generation, key, platform, stop] {
    return generation == statusesGeneration_ && selectedKeyID_ == key && platform_ == platform &&
           !stop.stop_requested();
  };
  auto fail = [this, isCurrent](const std::exception_ptr& error) {
    if (!isCurrent()) return;
    const QString text = errorMessage(error);
    if (isCurrent()) setStatuses(Loadable<Statuses>::failed(text));
  };

  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    fail(noAccountError());
    return endLater(std::move(done));
  }
  std::shared_ptr<client::ASCClient> accountClient = client(*account);
  runInBackground<std::vector<release::AppStatusRow>>(
      std::move(stop),
      [accountClient, platform](std::stop_token token) { return release::AppStatus::rows(*accountClient, platform, token); },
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
}

void AppModel::loadDownloads(Done<> done, std::stop_token stop) {
  if (downloads_.state() == Loadable<Downloads>::State::loaded) {
    return endLater(std::move(done));
  }
  const int generation = downloadsGeneration_ + 1;
  setDownloadsGeneration(generation);
  const std::string vendor = vendorNumber();
  if (vendor.empty()) {
    setDownloads(Loadable<Downloads>::failed(
        QStringLiteral("Add your vendor number in Settings > Accounts to sort by downloads")));
    return endLater(std::move(done));
  }
  setDownloads(Loadable<Downloads>::loading());
  const std::optional<std::string> key = selectedKeyID_;
  auto isCurrent = [this, generation, key, stop] {
    return generation == downloadsGeneration_ && selectedKeyID_ == key && !stop.stop_requested();
  };
  auto fail = [this, isCurrent](const std::exception_ptr& error) {
    QString text;
    if (isForbidden(error)) {
      // Not reported: the user fixes it in Settings.
      const std::optional<client::Account> now = selectedAccount();
      text = salesRefusal(now && now->reportsCredentials);
    } else {
      if (!isCurrent()) return;
      text = errorMessage(error);
    }
    if (isCurrent()) setDownloads(Loadable<Downloads>::failed(text));
  };

  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    fail(noAccountError());
    return endLater(std::move(done));
  }
  std::shared_ptr<client::ASCClient> reports = reportsClient(*account);
  runInBackground<Downloads>(
      std::move(stop),
      [reports, vendor, now = now_()](std::stop_token token) {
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
}

}  // namespace cvn::app
