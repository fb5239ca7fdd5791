#include "core/changes/change_set_applier.h"

#include <cstddef>
#include <exception>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "core/api/asc_error.h"
#include "core/api/iso_date.h"
#include "core/changes/apply_support.h"
#include "core/changes/change_actions.h"
#include "core/changes/change_set_applier_internal.h"
#include "core/changes/request_steps_internal.h"
#include "core/platform/concurrent_map.h"
#include "core/platform/error_text.h"
#include "core/platform/system_log.h"

namespace cvn::changes::ChangeSetApplier {

namespace {

using api::ASCError;
using api::JSONValue;

std::optional<ChangeRequest> decodedRequest(const ChangeItem& item) {
  if (!item.payload) return std::nullopt;
  try {
    return item.payload->decode<ChangeRequest>();
  } catch (...) {
    platform::passOutOfMemory();
    return std::nullopt;
  }
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

void merge(ApplyReport& report, const ApplyReport& part) {
  append(report.applied, part.applied);
  append(report.skipped, part.skipped);
  append(report.failed, part.failed);
  append(report.reconciled, part.reconciled);
  append(report.notAttempted, part.notAttempted);
  if (part.notes) {
    for (const ApplyReport::Note& note : *part.notes) report.addNote(note.item, note.note);
  }
}

// Runs one item that is not an attribute update (a special step, a request step, or an unknown
// action, which fails) and records its outcome in `report`. Returns true when the item is done.
// Throws nothing but std::bad_alloc.
bool runItem(const ChangeItem& item, client::ASCClient& client, const platform::SleepFunction& sleep,
             ApplyReport& report, std::stop_token stop) {
  try {
    if (const std::optional<ChangeActions::Executor> executor = ChangeActions::executor(item.action)) {
      const JSONValue payload = substitutingOutputs(item.payload.value_or(JSONValue()), report.outputs);
      ChangeActions::StepResult result = [&] {
        try {
          return (*executor)(payload, client, sleep, stop);
        } catch (const ASCError& error) {
          // A step's write that lost its answer is named as a request step's is; the step fails.
          if (error.kind() == ASCError::Kind::writeOutcomeUnknown) {
            report.reconciled.push_back(lostAnswerLine(error));
          }
          throw;
        }
      }();
      report.applied.push_back(item);
      const JSONValue* output = payload.find("output");
      if (result.text && output != nullptr && output->isString()) {
        report.outputs[*output->ifString()] = std::move(*result.text);
      }
      if (result.note) report.addNote(item, std::move(*result.note));
      return true;
    }
    if (item.action != ChangeItem::requestAction) {
      report.failed.push_back(ApplyReport::Failed{item, "Unknown action " + item.action});
      return false;
    }
    if (!item.payload) throw ASCError::invalidInput("Step " + item.field + " has no request");
    const ChangeRequest request = substitutingOutputs(*item.payload, report.outputs).decode<ChangeRequest>();
    checkRequestStep(request);
    if (const std::optional<std::chrono::milliseconds> wait = waitDuration(request.waitSeconds)) sleep(*wait, stop);
    return runRequest(request, item, client, sleep, report, stop);
  } catch (...) {
    platform::passOutOfMemory();
    report.failed.push_back(ApplyReport::Failed{item, errorText(std::current_exception())});
    return false;
  }
}

// The work of one item of a concurrent run: runItem into a report of its own that starts with
// `outputs`, returned for merging.
ApplyReport runConcurrent(const ChangeItem& item, const std::string& changeSetID, const Outputs& outputs,
                          client::ASCClient& client, const platform::SleepFunction& sleep, std::stop_token stop) {
  ApplyReport own(changeSetID);
  own.outputs = outputs;
  runItem(item, client, sleep, own, std::move(stop));
  return own;
}

// Walks the items of a claimed plan into `report`.
class Walk {
 public:
  Walk(const std::string& changeSetID, const std::vector<ChangeItem>& items, client::ASCClient& client,
       const platform::SleepFunction& sleep, ApplyReport& report, std::stop_token stop)
      : id_(changeSetID), items_(items), client_(client), sleep_(sleep), report_(report), stop_(std::move(stop)) {}

  // Throws nothing but std::bad_alloc.
  void run() {
    std::size_t i = 0;
    while (i < items_.size()) {
      const std::optional<std::size_t> next = step(i);
      if (!next) return;
      i = *next;
    }
  }

 private:
  // Runs what begins at item i; the position to go on at, or nullopt when the plan stops.
  std::optional<std::size_t> step(std::size_t i) {
    if (stop_.stop_requested()) {
      // Cancelled: nothing more is started; what is left was never attempted.
      notAttemptFrom(i);
      return std::nullopt;
    }
    if (items_[i].isUpdate()) return updateRun(i);
    if (isFitForConcurrentRun(items_[i])) return concurrentRun(i);
    return single(i);
  }

  std::size_t runEnd(std::size_t i, bool (*belongs)(const ChangeItem&)) const {
    std::size_t end = i;
    while (end < items_.size() && belongs(items_[end])) ++end;
    return end;
  }

  std::optional<std::size_t> updateRun(std::size_t i) {
    const std::size_t end = runEnd(i, [](const ChangeItem& item) { return item.isUpdate(); });
    const auto groups = groupUpdates(std::vector<ChangeItem>(items_.begin() + i, items_.begin() + end));
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // A state error stops the plan after its group; a cancellation before the next group.
      const bool cancelled = stop_.stop_requested();
      if (!cancelled && !writeGroup(groups[g], client_, report_, stop_)) continue;
      for (std::size_t later = cancelled ? g : g + 1; later < groups.size(); ++later) {
        append(report_.notAttempted, groups[later]);
      }
      notAttemptFrom(end);
      return std::nullopt;
    }
    return end;
  }

  std::optional<std::size_t> concurrentRun(std::size_t i) {
    const std::size_t end = runEnd(i, isFitForConcurrentRun);
    const Outputs outputs = report_.outputs;  // as they stand when the run begins
    std::vector<std::size_t> positions(end - i);
    std::iota(positions.begin(), positions.end(), i);
    const std::vector<ApplyReport> results = platform::concurrentMap(
        positions, concurrencyLimit,
        [&](std::size_t position, std::stop_token stop) {
          return runConcurrent(items_[position], id_, outputs, client_, sleep_, std::move(stop));
        },
        stop_);
    for (const ApplyReport& result : results) merge(report_, result);
    return end;
  }

  std::optional<std::size_t> single(std::size_t i) {
    const ChangeItem& item = items_[i];
    const std::optional<std::string> group = groupName(item);
    if (group && failedGroups_.contains(*group)) {
      report_.notAttempted.push_back(item);
      return i + 1;
    }
    if (runItem(item, client_, sleep_, report_, stop_)) return i + 1;
    if (group) {
      failedGroups_.insert(*group);
      return i + 1;
    }
    if (isIndependent(item)) return i + 1;
    notAttemptFrom(i + 1);
    return std::nullopt;
  }

  void notAttemptFrom(std::size_t from) {
    for (std::size_t j = from; j < items_.size(); ++j) report_.notAttempted.push_back(items_[j]);
  }

  const std::string& id_;
  const std::vector<ChangeItem>& items_;
  client::ASCClient& client_;
  const platform::SleepFunction& sleep_;
  ApplyReport& report_;
  std::stop_token stop_;
  std::set<std::string> failedGroups_;
};

}  // namespace

std::optional<std::string> groupName(const ChangeItem& item) {
  if (std::optional<ChangeRequest> request = decodedRequest(item); request && request->group) return request->group;
  if (item.payload) {
    const JSONValue* member = item.payload->find("group");
    if (member != nullptr && member->isString()) return *member->ifString();
  }
  return std::nullopt;
}

bool isIndependent(const ChangeItem& item) {
  if (std::optional<ChangeRequest> request = decodedRequest(item); request && request->independent == true) return true;
  if (!item.payload) return false;
  const JSONValue* member = item.payload->find("independent");
  return member != nullptr && member->ifBool() != nullptr && *member->ifBool();
}

bool isFitForConcurrentRun(const ChangeItem& item) {
  if (item.action != ChangeItem::requestAction) return false;
  const std::optional<ChangeRequest> request = decodedRequest(item);
  return request && request->independent == true && !request->group && !request->output && !request->waitSeconds;
}

ApplyReport apply(const std::string& changeSetID, ChangeSetStore& store, const std::string& accountKeyID,
                  client::ASCClient& client, std::chrono::system_clock::time_point now,
                  const platform::SleepFunction& sleep, std::stop_token stop) {
  const ChangeSet plan = store.load(changeSetID);
  if (hasExpired(plan.expires, now)) {
    throw ASCError::invalidInput("ChangeSet " + changeSetID + " expired at " + api::formatISODate(plan.expires) +
                                 "; plan it again");
  }
  if (plan.accountKeyID != accountKeyID) {
    throw ASCError::invalidInput("ChangeSet " + changeSetID + " was planned on account key " + plan.accountKeyID +
                                 ", not " + accountKeyID);
  }
  // Cancelled before the claim: leave no trace, so the plan can still be applied.
  platform::throwIfCancelled(stop);
  // The first token is signed before the claim: the key is read and its signer readied while a
  // failure (running out of memory among them) still leaves the plan unclaimed.
  (void)client.bearerToken();
  // Held until the report is saved: while it is, other processes see the run as under way.
  const Claim claim = store.markApplied(changeSetID);

  // From here on nothing is thrown but running out of memory, which ends the run as a kill does:
  // no report is saved, and the plan reads as interrupted. Otherwise the plan can never be applied
  // again, so the report is the only record of what was written.
  ApplyReport report(changeSetID);
  Walk(changeSetID, plan.items, client, sleep, report, std::move(stop)).run();
  try {
    store.saveReport(report);
  } catch (...) {
    platform::passOutOfMemory();
    // The caller shows the report and says that it was not kept.
    report.saveError = "The report of ChangeSet " + changeSetID +
                       " could not be saved: " + errorText(std::current_exception());
    platform::SystemLog("errors").error(*report.saveError);
  }
  return report;
}

}  // namespace cvn::changes::ChangeSetApplier
