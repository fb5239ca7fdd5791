#pragma once
// LineLimitedText: a wrapped, selectable plain text that shows at most a given number of lines,
// laying out only those. A QLabel lays out its whole text to learn its height, which for hundreds
// of 4,000-character values (a listing translated into every store locale) takes seconds; this lays
// out six lines and stops. Drag to select, Ctrl+C or the context menu to copy (the whole text when
// nothing is selected). Line feeds break lines; the text is never read as rich text. GUI thread only.

#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QTextLayout;

namespace cvn::app {

class LineLimitedText : public QWidget {
  Q_OBJECT
 public:
  explicit LineLimitedText(const QString& text, QWidget* parent = nullptr);
  ~LineLimitedText() override;

  const QString& text() const { return text_; }
  // At most `lines` lines are shown (0: all); the rest is cut without a mark.
  void setLineLimit(int lines);
  int lineLimit() const { return lineLimit_; }
  // The selected part of the text; empty when nothing is selected.
  QString selectedText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Lays out the shown lines at `width` (reusing the shaped text when only the width changed) and
  // returns their height.
  int layOut(int width) const;
  void invalidate();
  int cursorAt(const QPoint& point) const;
  void copy() const;

  QString text_;
  QString shown_;  // line feeds as line separators, so the layout breaks there
  int lineLimit_ = 0;
  int anchor_ = -1;
  int cursor_ = -1;
  // The text's shaped prefix and the width its lines were last laid out at; heights by width.
  mutable std::unique_ptr<QTextLayout> layout_;
  mutable qsizetype prefix_ = 0;
  mutable int laidWidth_ = -1;
  mutable std::vector<std::pair<int, int>> heights_;
};

}  // namespace cvn::app
