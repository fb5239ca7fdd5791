#include "app/register_screens.h"

#include "app/change_set_sheet.h"
#include "app/onboarding_view.h"
#include "app/ppp_view.h"
#include "app/release_view.h"
#include "app/screen_registry.h"

namespace cvn::app {

// One line per screen, in any order; what is not registered here shows a placeholder.
void registerScreens(ScreenRegistry& registry) {
  registry.registerPlanSheet(&ChangeSetSheet::make);
  registry.registerOnboarding(
      [](AppModel& model, QWidget* parent) { return new OnboardingView(model, UrlOpener::desktop(), parent); });
  registry.registerSection(AppSection::release, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new ReleaseView(model, app, parent);
  });
  registry.registerSection(AppSection::pricing, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new PPPView(model, app, parent);
  });
}

}  // namespace cvn::app
