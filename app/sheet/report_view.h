#pragma once
// ReportView: what applying a plan did, in place of the plan sheet's change list: how many of the
// listed changes were applied (green with a check mark when nothing failed, was skipped or was
// left unattempted, else orange with a warning), that the report could not be saved (in orange,
// naming the file) when so, how many writes lost their response, and
// under "Not written" every item that was not written with its reason, as selectable plain text.
// GUI thread only.

#include <cstddef>

#include <QWidget>

#include "core/changes/change_set.h"

namespace cvn::app {

class ReportView : public QWidget {
  Q_OBJECT
 public:
  // `total` is the number of items the sheet listed (its visible items). objectNames:
  // "reportHeadline", "reportUnsaved", "reportReconciled", "notWrittenHeader", "notWrittenLine"
  // (one per line).
  ReportView(const changes::ApplyReport& report, std::size_t total, QWidget* parent = nullptr);
};

}  // namespace cvn::app
