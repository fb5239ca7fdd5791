// AppModel: key-access checks of the selected account, their cache and the access notices.

#include <chrono>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "core/client/demo_mode.h"
#include "core/client/vendor_numbers.h"
#include "core/platform/system_log.h"
#include "core/platform/uuid.h"

namespace cvn::app {

namespace {

// A result is reused for a day after its check.
constexpr std::chrono::seconds kReuseFor{86'400};
constexpr const char* kCacheKey = "keyAccess";

}  // namespace

void AppModel::refreshKeyAccess(bool force, Done<> done, std::stop_token stop) {
  const std::optional<client::Account> account = selectedAccount();
  if (!account) {
    later([done = std::move(done)] { done(Outcome<void>::success()); });
    return;
  }
  const std::string keyID = account->credentials.keyID;
  std::optional<client::KeyAccess> previous;
  if (const auto found = keyAccess_.find(keyID); found != keyAccess_.end()) previous = found->second;

  // A check dated in the future counts as fresh too.
  if (!force && previous && previous->isComplete() && now_() - previous->checked < kReuseFor) {
    later([done = std::move(done)] { done(Outcome<void>::success()); });
    return;
  }

  std::shared_ptr<client::ASCClient> mainClient = client(*account);
  std::shared_ptr<client::ASCClient> reports;
  std::optional<std::string> reportsKeyID;
  if (account->reportsCredentials) {
    reports = reportsClient(*account);
    reportsKeyID = account->reportsCredentials->keyID;
  }
  std::optional<std::string> vendorNumber;
  try {
    vendorNumber = client::VendorNumbers::vendorNumber(keyID, preferences_);
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not read the vendor number: ") + error.what());
  }
  const auto now = now_();

  runInBackground<client::KeyAccess>(
      std::move(stop),
      [mainClient, reports, reportsKeyID, vendorNumber, now](std::stop_token token) {
        return client::KeyAccess::check(*mainClient, reports.get(), reportsKeyID, vendorNumber, now, token);
      },
      [this, keyID, name = account->name, previous = std::move(previous),
       done = std::move(done)](const Outcome<client::KeyAccess>& probed) {
        // Only a cancellation fails a probe: nothing to record.
        const bool accountStillThere = std::any_of(accounts_.begin(), accounts_.end(), [&](const client::Account& a) {
          return a.credentials.keyID == keyID;
        });
        // A probe that ends after its account was removed would bring back the dropped entry and
        // name an account that is gone.
        if (!probed.ok() || !accountStillThere) return done(Outcome<void>::success());

        const client::KeyAccess& result = probed.value();
        KeyAccessMap keyAccess = keyAccess_;
        keyAccess.insert_or_assign(keyID, result);
        setKeyAccess(std::move(keyAccess));
        saveKeyAccessCache(keyAccess_);

        std::vector<std::string> problems = result.problemLines();
        if (!problems.empty() && !(previous && previous->problemLines() == problems)) {
          setAccessNotice(AccessNotice{platform::randomUUID(), name, std::move(problems)});
        }
        done(Outcome<void>::success());
      });
}

AppModel::KeyAccessMap AppModel::loadKeyAccessCache() const {
  if (client::DemoMode::isEnabled()) return {};
  try {
    const std::optional<std::string> text = preferences_.getJSON(kCacheKey);
    if (!text) return {};
    return client::KeyAccess::cacheFromJSONText(*text);
  } catch (...) {
    // Unreadable or of another shape: start empty; the stored value stays until the next save.
    return {};
  }
}

void AppModel::saveKeyAccessCache(const KeyAccessMap& cache) {
  if (client::DemoMode::isEnabled()) return;
  try {
    std::string text;
    try {
      text = client::KeyAccess::cacheToJSONText(cache);
    } catch (...) {
      preferences_.remove(kCacheKey);
      return;
    }
    preferences_.setJSON(kCacheKey, text);
  } catch (const std::exception& error) {
    platform::SystemLog("errors").error(std::string("Could not save the key-access results: ") + error.what());
  }
}

}  // namespace cvn::app
