#pragma once
// Test helper: GoogleTest prints Qt values readably in failure messages ("Network error" rather
// than the bytes of a QString, 1280x800 rather than those of a QSize). Include it in every test of
// the desktop program.

#include <ostream>

#include <QKeySequence>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << 'x' << size.height(); }
inline void PrintTo(const QPoint& point, std::ostream* out) { *out << '(' << point.x() << ", " << point.y() << ')'; }
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.width() << 'x' << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}
inline void PrintTo(const QKeySequence& keys, std::ostream* out) { *out << keys.toString().toStdString(); }
