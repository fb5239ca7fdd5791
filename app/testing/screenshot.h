#pragma once
// Screenshots for people to look at: a widget rendered offscreen and saved as
// <build>/screenshots/<name>.png, and <name>-dark.png in a dark palette. Not a check: tests call
// it after their assertions. GUI thread only.

#include <filesystem>
#include <QString>

class QWidget;

namespace cvn::app::testing {

// Lays out and shows `widget` (offscreen), saves both pictures and returns the light one's path.
std::filesystem::path saveScreenshot(QWidget& widget, const QString& name);

}  // namespace cvn::app::testing
