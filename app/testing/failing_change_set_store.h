#pragma once
// Test helper: a plan store that cannot save ("The disk is full") and holds nothing, so a screen's
// test can show that a plan that was not saved is never queued. Thread-safe (no state).

#include <optional>
#include <string>

#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"

namespace cvn::app::testing {

class FailingChangeSetStore final : public changes::ChangeSetStore {
 public:
  void save(const changes::ChangeSet&) override { throw api::ASCError::invalidInput("The disk is full"); }
  changes::ChangeSet load(const std::string&) override { throw api::ASCError::notFound("none"); }
  changes::Claim markApplied(const std::string&) override { return {}; }
  void saveReport(const changes::ApplyReport&) override {}
  std::optional<changes::ApplyReport> loadReport(const std::string&) override { return std::nullopt; }
  changes::ClaimState claimState(const std::string&) override { return changes::ClaimState::unclaimed; }
};

}  // namespace cvn::app::testing
