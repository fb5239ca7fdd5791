#include "app/register_screens.h"

#include "app/screen_registry.h"

namespace cvn::app {

// One line per screen, in any order; what is not registered here shows a placeholder.
void registerScreens(ScreenRegistry& registry) {
  (void)registry;
}

}  // namespace cvn::app
