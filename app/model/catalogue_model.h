#pragma once
// CatalogueModel: the apps of the selected account with their public store facts, the platforms
// it publishes on and the one shown, the sidebar's selection, the apps' status rows on the shown
// platform and last month's downloads. Part of AppModel; works on the selected account of
// AccountsModel and reads the vendor number from SalesModel.
//
// Lives on the GUI thread; its core work runs in the background and its results come back to the
// GUI thread unless the model is gone by then. Observing: writing a field stores it, runs its
// change handler, then emits changed(Field); equal writes of listings, platform(s) and selection
// notify nobody, the Loadable fields always notify. When the selected account changes, apps,
// downloads and statuses go idle, the platforms become all four and the selection none (the
// platform and the listings stay); a new vendor number or reports key sets downloads idle.
//
// Loads never fail: their outcome is recorded in the fields and their Outcome is a success.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "app/model/loadable.h"
#include "app/model/model_work.h"
#include "app/model/outcome.h"
#include "core/api/version_state.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/app_resolver.h"
#include "core/release/app_status.h"
#include "core/sales/sales_reports.h"

namespace cvn::app {

class AccountsModel;
class SalesModel;
struct ModelSeams;

// The sidebar's selection: one app, or the reviews inbox.
struct SidebarItem {
  enum class Kind { app, inbox };

  static SidebarItem app(std::string appID) { return SidebarItem{Kind::app, std::move(appID)}; }
  static SidebarItem inbox() { return SidebarItem{Kind::inbox, {}}; }

  Kind kind = Kind::inbox;
  std::string appID;  // empty for the inbox

  bool operator==(const SidebarItem&) const = default;
};

class CatalogueModel final : public QObject {
  Q_OBJECT

 public:
  using Apps = std::vector<client::AppRef>;
  using Statuses = std::map<std::string, release::AppStatusRow>;
  using Downloads = sales::SalesReports::MonthUnits;  // (month, units per app ID)
  using Listings = std::map<std::string, client::AppListing>;

  // The observed fields, in declaration order.
  enum class Field {
    listings,
    downloads,
    apps,
    platforms,
    selection,
    platform,
    statuses,
    statusesResets,
    downloadsGeneration,
    statusesGeneration,
  };
  Q_ENUM(Field)

  CatalogueModel(ModelSeams& seams, AccountsModel& accounts, SalesModel& sales, QObject* parent = nullptr);
  // Cancels the work under way; its results are dropped.
  ~CatalogueModel() override;

  // ---- Fields (read) ----
  const Listings& listings() const { return listings_; }
  const Loadable<Downloads>& downloads() const { return downloads_; }
  const Loadable<Apps>& apps() const { return apps_; }
  const std::vector<api::Platform>& platforms() const { return platforms_; }
  const std::optional<SidebarItem>& selection() const { return selection_; }
  api::Platform platform() const { return platform_; }
  const Loadable<Statuses>& statuses() const { return statuses_; }
  int statusesResets() const { return statusesResets_; }
  int downloadsGeneration() const { return downloadsGeneration_; }
  int statusesGeneration() const { return statusesGeneration_; }

  // ---- Fields written by views ----
  void setSelection(std::optional<SidebarItem> selection);
  // A new platform sets statuses idle.
  void setPlatform(api::Platform platform);

  // ---- Derived values ----
  // The app of `selection` while apps are loaded and list it.
  std::optional<client::AppRef> selectedApp() const;
  // The loaded app's name, else "App " + the ID.
  QString appWithID(const std::string& appID) const;

  // ---- Loads ----
  // Loads the selected account's apps, then its platforms, key access and store facts.
  void loadApps(bool force, Done<> done = {}, std::stop_token stop = {});
  // Reads the platforms in use of the selected account.
  void refreshPlatforms(Done<> done = {}, std::stop_token stop = {});
  // Fills statuses for the current platform unless loaded.
  void loadStatuses(Done<> done = {}, std::stop_token stop = {});
  // Fills downloads (last month's units) unless loaded.
  void loadDownloads(Done<> done = {}, std::stop_token stop = {});

 signals:
  void changed(cvn::app::CatalogueModel::Field field);

 private:
  friend struct AppModelTesting;

  // The public store facts of the loaded apps (all when `force`, else those without), merged into
  // listings: the last step of loadApps.
  void fetchListings(bool force, Done<> done, std::stop_token stop);
  // What was loaded for the previous account goes.
  void accountSwitched();

  void setListings(Listings listings);
  void setDownloads(Loadable<Downloads> downloads);
  void setApps(Loadable<Apps> apps);
  void setPlatforms(std::vector<api::Platform> platforms);
  void setStatuses(Loadable<Statuses> statuses);
  void setStatusesResets(int resets);
  void setDownloadsGeneration(int generation);
  void setStatusesGeneration(int generation);
  void notify(Field field) { emit changed(field); }

  ModelSeams& seams_;
  AccountsModel& accounts_;
  SalesModel& sales_;

  // Fields, in declaration order.
  Listings listings_;
  Loadable<Downloads> downloads_;
  Loadable<Apps> apps_;
  std::vector<api::Platform> platforms_;
  std::optional<SidebarItem> selection_;
  api::Platform platform_ = api::Platform::iOS;
  Loadable<Statuses> statuses_;
  int statusesResets_ = 0;
  int downloadsGeneration_ = 0;
  int statusesGeneration_ = 0;

  ModelWork work_{this};
};

}  // namespace cvn::app
