#pragma once
// Test helpers: a named child widget of a screen (failing the test when there is none), and
// whether it would be visible were the screen shown. GUI thread only.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace cvn::app::testing {

template <class W = QWidget>
W* child(const QWidget& parent, const QString& name) {
  W* found = parent.findChild<W*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

// Visible relative to `parent` (shown itself and all its ancestors up to `parent`).
inline bool shown(const QWidget& parent, const QString& name) {
  const QWidget* found = child(parent, name);
  return found != nullptr && found->isVisibleTo(&parent);
}

}  // namespace cvn::app::testing
