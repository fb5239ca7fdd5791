/*
 * Keeps guarded pointers to main views, latest activation at the back; both changes purge dead
 * entries and signal only if current() differs afterwards.
 */
#include "app/shell/window_services.h"

#include <algorithm>

#include "app/shell/main_view.h"

namespace cvn::app {

void ActiveMainViews::activate(MainView* view) {
  MainView* before = current();
  // Erasing before appending leaves one entry per view: activating A in [A, B] gives [B, A].
  std::erase_if(order_, [view](const QPointer<MainView>& entry) { return entry.isNull() || entry == view; });
  order_.emplace_back(view);
  if (current() != before) emit currentChanged();
}

void ActiveMainViews::remove(MainView* view) {
  MainView* before = current();
  std::erase_if(order_, [view](const QPointer<MainView>& entry) { return entry.isNull() || entry == view; });
  if (current() != before) emit currentChanged();
}

MainView* ActiveMainViews::current() const {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (!it->isNull()) return it->data();
  }
  return nullptr;
}

}  // namespace cvn::app
