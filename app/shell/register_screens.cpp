/*
 * Fills the registry with small factories, so that the shell can build screens without knowing
 * their classes. Each lambda captures nothing and runs only when a screen is wanted; it hands the
 * screen the model, or just the parts of it that the constructor takes, together with the parent
 * or sheet it was given. Registering the same slot twice would leave only the later factory in
 * use.
 */
#include "app/shell/register_screens.h"

#include "app/settings/accounts_settings.h"
#include "app/model/app_model.h"
#include "app/sheet/change_set_sheet.h"
#include "app/settings/command_line_pane.h"
#include "app/listing/localization_view.h"
#include "app/shell/onboarding_view.h"
#include "app/pricing/pricing_view.h"
#include "app/settings/privacy_settings.h"
#include "app/products/products_view.h"
#include "app/release/release_view.h"
#include "app/reviews/reviews_inbox_view.h"
#include "app/reviews/reviews_view.h"
#include "app/sales/sales_view.h"
#include "app/shell/screen_registry.h"
#include "app/settings/translation_settings.h"
#include "app/shell/url_opener.h"

namespace cvn::app {

// One line per screen, in any order; what is not registered here shows a placeholder.
void registerScreens(ScreenRegistry& registry) {
  // This factory gets a dialog in place of a plain parent, because the content must be able to
  // close the sheet it sits in.
  registry.registerPlanSheet([](AppModel& model, const PlannedChange& planned, QDialog& sheet) {
    return ChangeSetSheet::make(model.catalogue(), model.plans(), planned, sheet);
  });
  // Links go to the desktop's opener here; the view takes the opener as an argument, so a test can
  // pass one that only records.
  registry.registerOnboarding(
      [](AppModel& model, QWidget* parent) { return new OnboardingView(model.accounts(), model.sales(), UrlOpener::desktop(), parent); });
  registry.registerSection(AppSection::reviews, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new ReviewsView(model, app, parent);
  });
  registry.registerReviewsInbox([](AppModel& model, QWidget* parent) { return new ReviewsInboxView(model, parent); });
  registry.registerSettingsPane(SettingsPane::accounts,
                                [](AppModel& model, QWidget* parent) { return new AccountsSettings(model.accounts(), model.sales(), {}, parent); });
  // The model parameter is left unnamed because this pane takes its sources from
  // TranslationSettings itself, not from the model.
  registry.registerSettingsPane(SettingsPane::translation, [](AppModel&, QWidget* parent) {
    return new TranslationSettings(TranslationSettings::Sources::current(), parent);
  });
  registry.registerSettingsPane(SettingsPane::commandLine, [](AppModel& model, QWidget* parent) {
    return new CommandLineSettings(CommandLineSettings::Sources::of(model), parent);
  });
  registry.registerSettingsPane(SettingsPane::privacy, [](AppModel& model, QWidget* parent) {
    return new PrivacySettings(model.preferences(), parent);
  });
  registry.registerSection(AppSection::localization, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new LocalizationView(model, app, {}, parent);
  });
  registry.registerSection(AppSection::release, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new ReleaseView(model, app, parent);
  });
  registry.registerSection(AppSection::pricing, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new PricingView(model, app, parent);
  });
  registry.registerSection(AppSection::products, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new ProductsView(model, app, UrlOpener::desktop(), parent);
  });
  // Unlike the other section screens, this one gets the accounts, sales and preferences parts
  // instead of the whole model.
  registry.registerSection(AppSection::sales, [](AppModel& model, const client::AppRef& app, QWidget* parent) {
    return new SalesView(model.accounts(), model.sales(), model.preferences(), app, UrlOpener::desktop(), SalesFormat(),
                         parent);
  });
}

}  // namespace cvn::app
