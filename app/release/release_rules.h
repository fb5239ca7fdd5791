#pragma once
// ReleasePlans: what each of the release screen's five actions ends in, given what the core
// planned: a plan to hand over for review (its change set, title and notes), a "Nothing to do"
// notice, or, for a submission the readiness check refused, a text for the error line together with
// the fresh report. Pure functions of the core's results; the screen does the reading and the
// handing over. GUI thread only (Qt strings); never throw.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/changes/change_set.h"
#include "core/release/build_attach.h"
#include "core/release/preflight_report.h"
#include "core/release/submit.h"
#include "core/release/versions.h"

namespace cvn::app::ReleasePlans {

struct Result {
  // A plan to hand over: present with its title and notes.
  std::optional<changes::ChangeSet> changeSet;
  std::string title;
  std::vector<std::string> notes;
  // Nothing to do: the alert's message.
  std::optional<QString> notice;
  // The submission's refusal, for the error line (the action still ends normally).
  std::optional<QString> error;
  // The readiness report the submission check made; it replaces the screen's report.
  std::optional<release::PreflightReport> report;
};

// A new version, or the version still in the works named in the notice.
Result create(const release::Versions::CreatePlan& plan);
// `requested` is the version string asked for.
Result rename(std::optional<changes::ChangeSet> changeSet, const std::string& requested);
// `buildNumber` is the number chosen in the build picker.
Result attach(const release::BuildAttach::Plan& plan, const std::string& buildNumber);
// The withdrawal of every submission waiting or ready for review; none is nothing to do.
Result withdraw(changes::ChangeSet changeSet);
// The submission, the refusal, or nothing to submit; always carries the plan's report.
Result submit(const release::Submit::Plan& plan);

}  // namespace cvn::app::ReleasePlans
