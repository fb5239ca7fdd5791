#include "app/widgets/line_limited_text.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace cvn::app {
namespace {

constexpr int kPreferredWidth = 400;
constexpr std::size_t kCachedWidths = 3;

}  // namespace

LineLimitedText::LineLimitedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text), shown_(text) {
  shown_.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
}

LineLimitedText::~LineLimitedText() = default;

void LineLimitedText::setLineLimit(int lines) {
  if (lines == lineLimit_) return;
  lineLimit_ = lines;
  invalidate();
}

QString LineLimitedText::selectedText() const {
  if (anchor_ < 0 || cursor_ < 0 || anchor_ == cursor_) return {};
  const int from = std::min(anchor_, cursor_);
  return text_.mid(from, std::max(anchor_, cursor_) - from);
}

int LineLimitedText::layOut(int width) const {
  width = std::max(width, 1);
  // With a limit, only a prefix that fills the shown lines is shaped: a third more than the
  // characters that fit on average to begin with, doubled until the shown lines end before the
  // prefix does.
  const qsizetype full = shown_.size();
  qsizetype wanted = full;
  if (lineLimit_ > 0) {
    const int perLine = width / std::max(1, fontMetrics().averageCharWidth()) + 1;
    wanted = std::min<qsizetype>(full, static_cast<qsizetype>(lineLimit_) * perLine * 4 / 3);
  }
  for (;;) {
    if (!layout_ || prefix_ < wanted) {
      prefix_ = wanted;
      layout_ = std::make_unique<QTextLayout>(shown_.left(prefix_), font(), const_cast<LineLimitedText*>(this));
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout_->setTextOption(option);
      layout_->setCacheEnabled(true);  // keeps the shaping for the next width
    }
    double y = 0;
    int count = 0;
    int end = 0;
    layout_->beginLayout();
    for (; lineLimit_ == 0 || count < lineLimit_; ++count) {
      QTextLine line = layout_->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height();
      end = line.textStart() + line.textLength();
    }
    layout_->endLayout();
    laidWidth_ = width;
    // Done with the whole text, or when the last shown line ended before the prefix did (a line
    // that reaches the prefix's end may have been cut short by it).
    if (prefix_ == full || (count == lineLimit_ && end < prefix_)) return static_cast<int>(std::ceil(y));
    wanted = std::min(full, prefix_ * 2);
  }
}

void LineLimitedText::invalidate() {
  layout_.reset();
  prefix_ = 0;
  laidWidth_ = -1;
  heights_.clear();
  updateGeometry();
  update();
}

int LineLimitedText::heightForWidth(int width) const {
  for (const auto& [laid, height] : heights_) {
    if (laid == width) return height;
  }
  const int height = layOut(width);
  if (heights_.size() >= kCachedWidths) heights_.erase(heights_.begin());
  heights_.emplace_back(width, height);
  return height;
}

// Layouts ask heightForWidth for the real height; the hint only says "one line or more", so it
// costs no layout at a width the widget never gets.
QSize LineLimitedText::sizeHint() const { return QSize(kPreferredWidth, fontMetrics().lineSpacing()); }

QSize LineLimitedText::minimumSizeHint() const { return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().height()); }

void LineLimitedText::paintEvent(QPaintEvent*) {
  if (!layout_ || laidWidth_ != std::max(width(), 1)) layOut(width());
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.setPen(palette().color(QPalette::WindowText));
  QList<QTextLayout::FormatRange> selections;
  if (!selectedText().isEmpty()) {
    QTextLayout::FormatRange range;
    range.start = std::min(anchor_, cursor_);
    range.length = std::abs(cursor_ - anchor_);
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    selections << range;
  }
  layout_->draw(&painter, QPointF(0, 0), selections);
}

int LineLimitedText::cursorAt(const QPoint& point) const {
  if (!layout_ || laidWidth_ != std::max(width(), 1)) layOut(width());
  const int lines = layout_->lineCount();
  for (int i = 0; i < lines; ++i) {
    const QTextLine line = layout_->lineAt(i);
    if (point.y() < line.y() + line.height() || i == lines - 1) return line.xToCursor(point.x());
  }
  return 0;
}

void LineLimitedText::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  anchor_ = cursor_ = cursorAt(event->position().toPoint());
  update();
}

void LineLimitedText::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return QWidget::mouseMoveEvent(event);
  cursor_ = cursorAt(event->position().toPoint());
  update();
}

void LineLimitedText::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    anchor_ = 0;
    cursor_ = static_cast<int>(text_.size());
    update();
    return;
  }
  QWidget::keyPressEvent(event);  // Return and Escape go on to the dialog
}

void LineLimitedText::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("Copy"), this, &LineLimitedText::copy);
  menu.exec(event->globalPos());
}

void LineLimitedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) invalidate();
  QWidget::changeEvent(event);
}

void LineLimitedText::copy() const {
  const QString selected = selectedText();
  QApplication::clipboard()->setText(selected.isEmpty() ? text_ : selected);
}

}  // namespace cvn::app
