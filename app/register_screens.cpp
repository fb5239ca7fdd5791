#include "app/register_screens.h"

#include "app/onboarding_view.h"
#include "app/screen_registry.h"

namespace cvn::app {

// One line per screen, in any order; what is not registered here shows a placeholder.
void registerScreens(ScreenRegistry& registry) {
  registry.registerOnboarding(
      [](AppModel& model, QWidget* parent) { return new OnboardingView(model, UrlOpener::desktop(), parent); });
}

}  // namespace cvn::app
