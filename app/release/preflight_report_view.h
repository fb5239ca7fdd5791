#pragma once
// PreflightReportView: one release readiness report drawn as a read-only grouped form: the summary
// of the version to submit, its blockers and warnings, the pass/fail checks in three groups, each
// locale's listing, the listing texts holding dashes and the in-app purchases that go with the
// version. Sections with nothing to show are left out. It keeps nothing but what it was built
// from, starts no work and writes nothing. GUI thread only.

#include "app/widgets/grouped_form.h"
#include "core/release/preflight_report.h"

namespace cvn::app {

class PreflightReportView : public GroupedForm {
  Q_OBJECT

 public:
  // Named objects for tests and accessibility: "reportVersion", "reportVerdict", "reportState",
  // "reportBuild", "reportNextBuild", and per check group "checkCount:<group title>".
  explicit PreflightReportView(const release::PreflightReport& report, QWidget* parent = nullptr);
};

}  // namespace cvn::app
