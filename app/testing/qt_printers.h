#pragma once
// Test helper: GoogleTest prints Qt values readably in failure messages ("Network error" rather
// than the bytes of a QString). Include it in every test of the desktop program.

#include <ostream>

#include <QString>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
