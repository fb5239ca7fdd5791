/*
 * Shows one section of an app as a child screen made by the registry. The constructor and
 * setSection() both go through build(), which deletes the old screen before asking for the next,
 * so the two never exist side by side.
 */
#include "app/shell/app_detail_view.h"

#include <utility>

#include <QVBoxLayout>

#include "app/shell/screen_registry.h"

namespace cvn::app {

AppDetailView::AppDetailView(const ScreenRegistry& registry, AppModel& model, client::AppRef app, AppSection section,
                             QWidget* parent)
    : QWidget(parent), registry_(registry), model_(model), app_(std::move(app)), section_(section) {
  setObjectName(QStringLiteral("appDetail"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  build();
}

void AppDetailView::setSection(AppSection section) {
  // Choosing the current section again keeps its screen, with whatever state it holds, instead of
  // building a new one.
  if (section == section_) return;
  section_ = section;
  build();
}

void AppDetailView::build() {
  if (screen_ != nullptr) {
    layout_->removeWidget(screen_);
    delete screen_;
  }
  screen_ = registry_.makeSection(section_, model_, app_, this);
  layout_->addWidget(screen_, 1);
  screen_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  screen_->show();
}

QString AppDetailView::windowTitle(const client::AppRef& app) {
  const QString name = QString::fromStdString(app.name);
  if (app.bundleID.empty()) return name;
  return name + QStringLiteral(" — ") + QString::fromStdString(app.bundleID);
}

}  // namespace cvn::app
