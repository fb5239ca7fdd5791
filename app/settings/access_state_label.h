#pragma once
// AccessStateLabel: what an API key may do with one data area, as a short fixed text with a
// coloured symbol ("Available" green, "Needs vendor number" orange, "Not checked" orange,
// "Unavailable" red). The reason of a refused or undecided area is shown only as the tooltip,
// never in place of the text. A display only: probing belongs to the application state. GUI
// thread only.

#include <QString>
#include <QWidget>

#include "core/client/key_access.h"

class QLabel;

namespace cvn::app {

class AccessStateLabel : public QWidget {
  Q_OBJECT

 public:
  explicit AccessStateLabel(client::KeyAccess::State state, QWidget* parent = nullptr);

  void setState(client::KeyAccess::State state);
  const client::KeyAccess::State& state() const { return state_; }

  // The fixed text of a state.
  static QString text(client::KeyAccess::State::Case state);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();

  client::KeyAccess::State state_;
  QLabel* icon_;
  QLabel* text_;
};

}  // namespace cvn::app
