#pragma once
// Steps of ChangeSetApplier::apply that its tests reach: how the walk reads an item's group and
// whether it may run side by side with its neighbours. For the applier and its tests only; other
// layers use change_set_applier.h. Pure functions; thread-safe; nothing here throws.

#include <optional>
#include <string>

#include "core/changes/change_set.h"

namespace cvn::changes::ChangeSetApplier {

// groupName: the payload's ChangeRequest `group`, else its member "group" when that is a string.
// isIndependent: the ChangeRequest's `independent` or the payload member "independent" is true.
// isFitForConcurrentRun: an independent request step without group, output or wait.
std::optional<std::string> groupName(const ChangeItem& item);
bool isIndependent(const ChangeItem& item);
bool isFitForConcurrentRun(const ChangeItem& item);

}  // namespace cvn::changes::ChangeSetApplier
