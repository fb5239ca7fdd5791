#pragma once
// The one QApplication of the benchmark program, made on first use and never destroyed (Qt must
// not be torn down by static destructors); widgets draw offscreen unless QT_QPA_PLATFORM says
// otherwise. Every benchmark that builds widgets calls it first.

#include <QApplication>

namespace cvn::bench {

inline void ensureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "cvn_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace cvn::bench
