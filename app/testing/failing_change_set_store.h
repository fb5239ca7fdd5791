#pragma once
// A change-set store whose every save fails with "The disk is full", for the screens' tests of a
// plan that cannot be handed to review.

#include <optional>
#include <string>

#include "core/api/asc_error.h"
#include "core/changes/change_set_store.h"

namespace cvn::app::testing {

class FailingChangeSetStore final : public changes::ChangeSetStore {
 public:
  void save(const changes::ChangeSet&) override { throw api::ASCError::invalidInput("The disk is full"); }
  changes::ChangeSet load(const std::string&) override { throw api::ASCError::notFound("none"); }
  void markApplied(const std::string&) override {}
  void saveReport(const changes::ApplyReport&) override {}
  std::optional<changes::ApplyReport> loadReport(const std::string&) override { return std::nullopt; }
};

}  // namespace cvn::app::testing
