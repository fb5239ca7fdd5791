#pragma once
// The readiness run's own listing checks: listing texts that hold an em or en dash. (The iPad
// orientation check of a local project is OrientationCheck, preflight_report.h.) Pure; never
// throws.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/release/preflight_report.h"

namespace cvn::release::Preflight {

// One hit per (label, value) pair whose value holds U+2014 or U+2013, in the pairs' order; absent
// values are skipped.
std::vector<PreflightReport::DashHit> dashFields(
    std::string_view locale, const std::vector<std::pair<std::string, std::optional<std::string>>>& fields);

}  // namespace cvn::release::Preflight
