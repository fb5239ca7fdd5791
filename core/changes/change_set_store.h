#pragma once
// Where plans live between planning and applying: ChangeSetStore saves a plan under its id, loads
// it again, claims an id exactly once (markApplied) and keeps the report of the run.
// FileChangeSetStore keeps them as files in one folder; InMemoryChangeSetStore for the life of the
// object. Both are safe to use from several threads (the file store keeps no state of its own; the
// claim is an exclusive file creation). Errors: api::ASCError (invalidInput, notFound),
// api::DecodingError for a plan file that does not read, std::system_error from the file system;
// loadReport throws only std::bad_alloc, claimState never throws.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/api/asc_error.h"
#include "core/changes/change_set.h"
#include "core/platform/folders.h"

namespace cvn::changes {

// The hold of a claimed plan while it is applied. A file store keeps the plan's applied marker
// locked (flock, exclusive) for as long as the claim lives, so that another process can tell a run
// under way from one that was cut off (killed, power lost) before it saved its report. Ends with
// the object, or with the process. Move-only.
class Claim {
 public:
  Claim() = default;
  explicit Claim(int fd) : fd_(fd) {}
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

 private:
  int fd_ = -1;
};

// How a plan stands with respect to its claim.
enum class ClaimState {
  unclaimed,   // never claimed: it may still be applied
  applying,    // claimed, and the claim is held: a run is under way (or cannot be told apart from one)
  reported,    // claimed, and the run's report was saved
  unreported,  // claimed, no report, and nobody holds the claim: the run was cut off, or the claim
               // was made without a run (the demo's history)
  reportUnsaved,  // claimed, and the run ended but its report could not be saved (a full disk)
};

// The refusal of a plan whose run was cut off part way: "ChangeSet <id> was interrupted while
// applying; some items may have been written: check with <check> and plan again".
std::string interruptedMessage(const std::string& id, std::string_view check);

class ChangeSetStore {
 public:
  virtual ~ChangeSetStore() = default;

  // Stores `changeSet` under its id, replacing an earlier plan of that id.
  virtual void save(const ChangeSet& changeSet) = 0;
  // The plan stored under `id`. ASCError notFound "No saved ChangeSet <id> on this computer".
  virtual ChangeSet load(const std::string& id) = 0;
  // Claims `id` once and returns the hold, which the applier keeps until the report is saved.
  // ASCError invalidInput "ChangeSet <id> was already applied" for a second claim, or the
  // interrupted refusal (interruptedMessage) when an earlier run with items was cut off.
  virtual Claim markApplied(const std::string& id) = 0;
  // Stores `report` under its changesetID, replacing an earlier one.
  virtual void saveReport(const ApplyReport& report) = 0;
  // The stored report of `id`, or nullopt (also for anything unreadable). Throws only
  // std::bad_alloc.
  virtual std::optional<ApplyReport> loadReport(const std::string& id) = 0;
  // Where the claim of `id` stands. Never throws.
  virtual ClaimState claimState(const std::string& id) = 0;
};

// Files, all directly in `directory`: "<id>.json" (the plan), "<id>.applied" (the claim: an empty
// file created exclusively with mode 0600, its modification time the moment of applying, locked
// while its run is under way, made 0400 when the run ended without saving its report) and "<id>.report.json" (the report). Only save creates the folder.
// Every id is checked with ChangeSet::validateID before it becomes a file name, so no id reaches
// outside the folder.
class FileChangeSetStore final : public ChangeSetStore {
 public:
  // What the user reads to see what a cut-off run wrote: a command or a place named after "check
  // with" ("`cvn prices 1001`"), from the plan. Without one, "App Store Connect".
  using CheckAdvice = std::function<std::string(const ChangeSet&)>;

  // Touches nothing on disk.
  explicit FileChangeSetStore(std::filesystem::path directory, CheckAdvice checkAdvice = {})
      : directory_(std::move(directory)), checkAdvice_(std::move(checkAdvice)) {}

  const std::filesystem::path& directory() const { return directory_; }

  // The application's folder: Application Support/Corvane/ChangeSets, or in demo mode
  // Caches/Corvane/Demo/ChangeSets. Computed on each call; not created.
  static std::filesystem::path defaultDirectory();
  static std::filesystem::path defaultDirectory(const platform::Folders& folders, bool demoMode);

  // Throws ASCError invalidInput for an id not in UUID form, and the file system's error when the
  // folder or file cannot be written (a failed write leaves the earlier file in place).
  void save(const ChangeSet& changeSet) override;
  // Throws ASCError invalidInput (id), ASCError notFound (no readable file) or DecodingError.
  ChangeSet load(const std::string& id) override;
  // Throws ASCError invalidInput: for an id not in UUID form, for an existing claim (claimRefusal),
  // and "Cannot mark ChangeSet <id> applied: <system text>" when the marker cannot be created (no
  // folder). The marker appears already locked: no reader sees it unheld while the run is on.
  Claim markApplied(const std::string& id) override;
  // Throws ASCError invalidInput (id) or the file system's error, whose text names the report file
  // ("Cannot write the report <file>: <reason>"); does not create the folder. A report that cannot
  // be written (a full disk) leaves the end of the run recorded on its marker, which is made
  // read-only (0400): the plan then reads as reportUnsaved rather than cut off.
  void saveReport(const ApplyReport& report) override;
  std::optional<ApplyReport> loadReport(const std::string& id) override;
  // unclaimed without a marker; applying while another open file holds the marker's lock (in this
  // process or another), and also when the lock cannot be tested; else reported when the report
  // file exists, reportUnsaved when not but the marker records the run's end, unreported when not.
  ClaimState claimState(const std::string& id) override;
  // The error with which a claim of `id` is refused, or nullopt while it is unclaimed: the
  // interrupted refusal (naming the check advice) for an unreported plan that has items, "ChangeSet
  // <id> was applied; its report could not be saved" for reportUnsaved, else "ChangeSet <id> was
  // already applied". Throws only std::bad_alloc.
  std::optional<api::ASCError> claimRefusal(const std::string& id);

  std::filesystem::path planFile(const std::string& id) const { return directory_ / (id + ".json"); }
  std::filesystem::path markerFile(const std::string& id) const { return directory_ / (id + ".applied"); }
  std::filesystem::path reportFile(const std::string& id) const { return directory_ / (id + ".report.json"); }

 private:
  std::filesystem::path directory_;
  CheckAdvice checkAdvice_;
};

// Keeps plans, claims and reports in memory; checks no id form. All operations hold one lock.
class InMemoryChangeSetStore final : public ChangeSetStore {
 public:
  void save(const ChangeSet& changeSet) override;
  ChangeSet load(const std::string& id) override;
  Claim markApplied(const std::string& id) override;
  void saveReport(const ApplyReport& report) override;
  std::optional<ApplyReport> loadReport(const std::string& id) override;
  // A claim lives as long as the object, so a claimed id without a report is applying.
  ClaimState claimState(const std::string& id) override;

 private:
  std::mutex lock_;
  std::map<std::string, ChangeSet> sets_;
  std::set<std::string> claimed_;
  std::map<std::string, ApplyReport> reports_;
};

}  // namespace cvn::changes
