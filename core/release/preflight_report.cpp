/*
 * Flattens a version record into two display strings, each gap filled separately: "1.2" without a
 * state gives "1.2" and "?".
 */
#include "core/release/preflight_report.h"

namespace cvn::release::Preflight {

PreflightReport::VersionSummary versionSummary(const api::Resource<api::AppStoreVersionAttributes>& version) {
  // Stands unchanged when the record has no attributes.
  PreflightReport::VersionSummary summary{"?", "?"};
  if (const auto& attributes = version.attributes) {
    summary.version = attributes->versionString.value_or("?");
    summary.state = attributes->effectiveState().value_or("?");
  }
  return summary;
}

}  // namespace cvn::release::Preflight
