#pragma once
// The grouped-form look the Settings panes share: a pane is a column of sections, each a framed
// group of rows with an optional header above it and an optional footer below it in the caption
// font and the secondary colour. GUI thread only.

#include <QString>

class QBoxLayout;
class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace cvn::app {

// Fills `pane` with a frameless scroll area and returns the column its sections go into.
QVBoxLayout* scrollingColumn(QWidget& pane);

// The small indeterminate progress indicator shown beside a button while its work runs.
QProgressBar* smallSpinner(QWidget* parent, const char* objectName);

// Adds a section to `column`: an optional header, a framed group whose rows go into the returned
// form layout, and an optional footer (named "<objectName>Footer" when `objectName` is given).
QFormLayout* addSection(QBoxLayout& column, const QString& header, const QString& footer,
                        const char* objectName = nullptr);

}  // namespace cvn::app
