#pragma once
// Test helpers for text sizes: the application's font at a larger size for the life of the object,
// as a desktop's text-size setting gives it to the program (125% text: ScopedTextSize(1.25)), so
// that widgets made meanwhile and the text styles derived from it scale alike (widgets made before
// take the new size as a running program's do); and whether a label shows its whole text. GUI
// thread only.

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QRegion>

namespace cvn::app::testing {

class ScopedTextSize {
 public:
  explicit ScopedTextSize(double scale) : before_(QApplication::font()) {
    QFont font = before_;
    font.setPointSizeF(before_.pointSizeF() * scale);
    QApplication::setFont(font);
    QApplication::processEvents();  // the widgets already made take it too
  }
  ~ScopedTextSize() {
    QApplication::setFont(before_);
    QApplication::processEvents();
  }
  ScopedTextSize(const ScopedTextSize&) = delete;
  ScopedTextSize& operator=(const ScopedTextSize&) = delete;

 private:
  QFont before_;
};

// Whether `label` shows all of its text: it is as wide as its text (as high as the lines a
// word-wrapped one needs) and no ancestor clips it.
inline bool showsWholeText(const QLabel& label) {
  const bool fits = label.wordWrap() ? label.height() >= label.heightForWidth(label.width())
                                     : label.width() >= label.sizeHint().width();
  return fits && label.visibleRegion().boundingRect() == label.rect();
}

}  // namespace cvn::app::testing
