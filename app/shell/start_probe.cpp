/*
 * Watches the catalogue's changes, when the environment variable is exactly "1", until the app
 * list has loaded with entries or failed; then writes one line and ends the program.
 */
#include "app/shell/start_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include <QCoreApplication>
#include <QTimer>

#include "app/model/app_model.h"
#include "app/model/catalogue_model.h"
#include "app/shell/corvane_app.h"

namespace cvn::app {

void installStartProbe(CorvaneApp& app) {
  const char* flag = std::getenv("CVN_START_PROBE");
  if (flag == nullptr || std::string_view(flag) != "1") return;
  AppModel& model = app.model();
  auto* once = new QObject(&model.catalogue());  // the connection ends with the first report
  QObject::connect(&model.catalogue(), &CatalogueModel::changed, once,
                   [&model, once, reported = false](CatalogueModel::Field field) mutable {
    if (reported || field != CatalogueModel::Field::apps) return;
    const auto state = model.catalogue().apps().state();
    const bool listed = state == Loadable<CatalogueModel::Apps>::State::loaded && !model.catalogue().apps().value()->empty();
    // A loaded but empty list is neither outcome: the probe keeps waiting.
    if (!listed && state != Loadable<CatalogueModel::Apps>::State::failed) return;
    // The deferred delete leaves the connection alive until the event loop runs; this flag stops a
    // second report meanwhile.
    reported = true;
    const std::string_view line = listed ? "listed\n" : "failed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
    once->deleteLater();
    // Left to the event loop, as quit has no effect before that loop has started.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  });
}

}  // namespace cvn::app
