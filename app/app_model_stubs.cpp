// Placeholders of AppModel's app, status, download, vendor-number and sales operations until
// their own files implement them: each ends at once, leaving the fields as they are.

#include <stdexcept>

#include "app/app_model.h"

namespace cvn::app {

std::optional<client::AppRef> AppModel::selectedApp() const { return std::nullopt; }

QString AppModel::appWithID(const std::string& appID) const { return "App " + QString::fromStdString(appID); }

std::string AppModel::vendorNumber() const { return {}; }

void AppModel::setVendorNumber(const std::string&) {}

void AppModel::loadApps(bool, Done<> done, std::stop_token) {
  later([done = std::move(done)] { done(Outcome<void>::success()); });
}

void AppModel::refreshPlatforms(Done<> done, std::stop_token) {
  later([done = std::move(done)] { done(Outcome<void>::success()); });
}

void AppModel::loadStatuses(Done<> done, std::stop_token) {
  later([done = std::move(done)] { done(Outcome<void>::success()); });
}

void AppModel::loadDownloads(Done<> done, std::stop_token) {
  later([done = std::move(done)] { done(Outcome<void>::success()); });
}

void AppModel::loadSales(const std::string&, int, Done<SalesLoad> done, std::stop_token) {
  later([done = std::move(done)] {
    done(Outcome<SalesLoad>::failure(std::make_exception_ptr(std::logic_error("Sales loading is not built yet"))));
  });
}

}  // namespace cvn::app
