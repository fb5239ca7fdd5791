#pragma once
// GroupedForm: a read-only form in the grouped style, as the release readiness report and the
// Settings panes show one: sections stacked top to bottom, each an optional header line over a
// framed panel of rows, the whole in a scroll area. Rows are label-value pairs or whole-width
// widgets. Texts go in as plain text and can be selected and copied. GUI thread only.

#include <QScrollArea>
#include <QString>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace cvn::app {

class GroupedForm : public QScrollArea {
  Q_OBJECT

 public:
  explicit GroupedForm(QWidget* parent = nullptr);

  // A new section at the bottom, headed by `header` (plain text; none when empty) or by a header
  // widget; returns the layout its rows go into.
  QFormLayout* addSection(const QString& header = {});
  QFormLayout* addSection(QWidget* header);

  // A selectable plain-text label, as every text of the form is.
  static QLabel* textLabel(const QString& text, QWidget* parent = nullptr);

 private:
  QFormLayout* addPanel();

  QVBoxLayout* sections_ = nullptr;
};

}  // namespace cvn::app
