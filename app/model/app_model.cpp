// AppModel: construction of the parts and the demo folder's hold.

#include "app/model/app_model.h"

#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "app/model/accounts_model.h"
#include "app/model/background.h"
#include "app/model/catalogue_model.h"
#include "app/model/model_seams.h"
#include "app/model/plan_queue.h"
#include "app/model/sales_model.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_folder.h"
#include "core/platform/system_log.h"

namespace cvn::app {

// The demo folder's lock while the model lives: claimed exclusively at start and made shared once
// the rebuild has ended (whether or not it got through), or taken shared when another process had
// it (a wait that ends when the program quits). Released by the model's destructor, whether or not
// the background work got to it (a rebuild under way is let finish).
struct AppModel::DemoFolderHold {
  std::mutex mutex;
  std::optional<demo::DemoMode::FolderLock> lock;
  bool released = false;
  std::stop_source stop;

  void release() {
    stop.request_stop();
    std::lock_guard guard(mutex);
    released = true;
    lock.reset();
  }
};

AppModel::AppModel(Dependencies dependencies)
    : seams_(std::make_unique<ModelSeams>(std::move(dependencies))),
      accounts_(std::make_unique<AccountsModel>(*seams_)),
      sales_(std::make_unique<SalesModel>(*seams_, *accounts_)),
      catalogue_(std::make_unique<CatalogueModel>(*seams_, *accounts_, *sales_)),
      plans_(std::make_unique<PlanQueue>(*seams_, *accounts_)) {
  if (client::DemoMode::isEnabled()) {
    // Claimed here, on the GUI thread, so that every later hold of this process (the demo apps'
    // store facts, an apply, a sync) waits for the rebuild; rebuilt in the background, and then
    // held shared while the model lives, so that another process's start does not rebuild it
    // under this one. When another process holds it, the folder is used as it is.
    demoFolder_ = std::make_shared<DemoFolderHold>();
    demoFolder_->lock = demo::DemoMode::FolderLock::tryExclusive(seams_->folders);
    const bool claimed = demoFolder_->lock.has_value();
    if (!claimed) {
      platform::SystemLog("demo").notice("The demo folder " + client::DemoMode::directory(seams_->folders).string() +
                                         " is in use by another process; starting without resetting it");
    }
    runInBackground<void>(
        {},
        [hold = demoFolder_, claimed, folders = seams_->folders, now = seams_->now()](std::stop_token quitting) {
          if (claimed) {
            // The destructor waits for a rebuild under way, then lets the folder go.
            std::lock_guard guard(hold->mutex);
            if (hold->released) return;
            // Shared however the rebuild ends: an exclusive hold left behind would keep every
            // later apply and sync of this process waiting for the folder.
            try {
              demo::DemoMode::reset(folders, now, *hold->lock);
            } catch (...) {
              hold->lock->makeShared();
              throw;
            }
            hold->lock->makeShared();
            return;
          }
          // Waits while the other process rebuilds the folder, until the model goes or the program
          // quits: the program's end waits for this work before the model goes.
          std::stop_source waiting;
          const std::stop_callback byModel(hold->stop.get_token(), [&waiting] { waiting.request_stop(); });
          const std::stop_callback byQuit(quitting, [&waiting] { waiting.request_stop(); });
          std::optional<demo::DemoMode::FolderLock> shared =
              demo::DemoMode::FolderLock::shared(folders, waiting.get_token());
          std::lock_guard guard(hold->mutex);
          if (!hold->released) hold->lock = std::move(shared);
        },
        // A rebuild that could not start (no memory for it) leaves no exclusive hold behind either.
        Done<void>([hold = demoFolder_](const Outcome<void>&) {
          std::lock_guard guard(hold->mutex);
          if (!hold->released && hold->lock) hold->lock->makeShared();
        }));
  }
  accounts_->reloadAccounts();
}

AppModel::~AppModel() {
  if (demoFolder_) demoFolder_->release();
}

const platform::Preferences& AppModel::preferences() const { return seams_->preferences; }
const platform::Folders& AppModel::folders() const { return seams_->folders; }
const platform::Environment& AppModel::environment() const { return seams_->environment; }
const std::shared_ptr<client::HTTPTransport>& AppModel::transport() const { return seams_->transport; }

}  // namespace cvn::app
