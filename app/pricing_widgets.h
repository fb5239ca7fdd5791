#pragma once
// Small pieces the pricing tools lay out alike: a progress indicator that fills its space (with an
// optional label under it) and a horizontal divider. GUI thread only.

#include <QString>
#include <QWidget>

class QFrame;

namespace cvn::app {

// An indeterminate progress bar, centred in the space it is given, with `label` under it when
// given.
QWidget* progressPanel(const QString& label, QWidget* parent);
// A sunken horizontal line.
QFrame* horizontalDivider(QWidget* parent);

}  // namespace cvn::app
