#pragma once
// AppModel: the one application state of the desktop program, owner of its parts, each of one
// concern: the accounts with their clients and key access (AccountsModel), the app catalogue with
// its platforms, store facts, statuses and downloads (CatalogueModel), the plan review queue and
// applying (PlanQueue), and the vendor number with sales loading (SalesModel). Every screen reads
// and changes the same instance, through the parts it uses (see each part's header for its fields,
// their notifications and its operations).
//
// Threads: an AppModel and its parts live on the GUI thread and are used only there. Their core
// work runs on the shared pool of app/model/background.h with copied inputs; results come back to
// the GUI thread and are written there. Destroying the model cancels the work under way and drops
// its results.

#include <memory>

#include "core/platform/environment.h"

namespace cvn::client {
class HTTPTransport;
}
namespace cvn::platform {
class Preferences;
struct Folders;
}  // namespace cvn::platform

namespace cvn::app {

class AccountsModel;
class CatalogueModel;
class PlanQueue;
class SalesModel;
struct ModelDependencies;
struct ModelSeams;

class AppModel final {
 public:
  // The seams (app/model/model_seams.h): stores, transport, clock, preferences, folders,
  // environment and pauses; what is left empty takes its default.
  using Dependencies = ModelDependencies;

  // Reads the key-access cache, resets the demo folder in demo mode (holding it while the model
  // lives), reads the accounts. Never fails: store errors end in the accounts' accountError.
  explicit AppModel(Dependencies dependencies);
  // Cancels the work under way; its results are dropped.
  ~AppModel();
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // ---- The parts ----
  AccountsModel& accounts() const { return *accounts_; }
  CatalogueModel& catalogue() const { return *catalogue_; }
  PlanQueue& plans() const { return *plans_; }
  SalesModel& sales() const { return *sales_; }

  // ---- Seams the Settings panes share with the model ----
  const platform::Preferences& preferences() const;
  const platform::Folders& folders() const;
  const platform::Environment& environment() const;
  // The URL-loading transport, for services other than App Store Connect (such as exchange rates).
  const std::shared_ptr<client::HTTPTransport>& transport() const;

 private:
  struct DemoFolderHold;

  std::unique_ptr<ModelSeams> seams_;
  std::unique_ptr<AccountsModel> accounts_;
  std::unique_ptr<SalesModel> sales_;
  std::unique_ptr<CatalogueModel> catalogue_;
  std::unique_ptr<PlanQueue> plans_;
  std::shared_ptr<DemoFolderHold> demoFolder_;
};

}  // namespace cvn::app
