#pragma once
// FlowLayout: lays its items out left to right at their preferred sizes, starting a new line when
// the next one would not fit, so a row of cards stays whole at any width and text size (a row
// layout would squeeze its items and cut their texts). Its height follows its width. GUI thread
// only.

#include <QLayout>
#include <QList>

namespace cvn::app {

class FlowLayout final : public QLayout {
 public:
  // `horizontalSpacing` between items on a line, `verticalSpacing` between lines.
  FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // One line of every item; at least as wide as the widest item.
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (when `apply`) and returns the height they take, margins included.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int horizontalSpacing_;
  int verticalSpacing_;
};

}  // namespace cvn::app
