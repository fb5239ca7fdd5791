#pragma once
// Where plans live between planning and applying: ChangeSetStore saves a plan under its id, loads
// it again, claims an id exactly once (markApplied) and keeps the report of the run.
// FileChangeSetStore keeps them as files in one folder; InMemoryChangeSetStore for the life of the
// object. Both are safe to use from several threads (the file store has no state; the claim is an
// exclusive file creation). Errors: api::ASCError (invalidInput, notFound), api::DecodingError for
// a plan file that does not read, std::system_error from the file system; loadReport never throws.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/changes/change_set.h"
#include "core/platform/folders.h"

namespace cvn::changes {

class ChangeSetStore {
 public:
  virtual ~ChangeSetStore() = default;

  // Stores `changeSet` under its id, replacing an earlier plan of that id.
  virtual void save(const ChangeSet& changeSet) = 0;
  // The plan stored under `id`. ASCError notFound "No saved ChangeSet <id> on this computer".
  virtual ChangeSet load(const std::string& id) = 0;
  // Claims `id` once. ASCError invalidInput "ChangeSet <id> was already applied" for a second claim.
  virtual void markApplied(const std::string& id) = 0;
  // Stores `report` under its changesetID, replacing an earlier one.
  virtual void saveReport(const ApplyReport& report) = 0;
  // The stored report of `id`, or nullopt (also for anything unreadable). Never throws.
  virtual std::optional<ApplyReport> loadReport(const std::string& id) = 0;
};

// Files, all directly in `directory`: "<id>.json" (the plan), "<id>.applied" (the claim: an empty
// file created exclusively with mode 0600, its modification time the moment of applying) and
// "<id>.report.json" (the report). Only save creates the folder. Every id is checked with
// ChangeSet::validateID before it becomes a file name, so no id reaches outside the folder.
class FileChangeSetStore final : public ChangeSetStore {
 public:
  // Touches nothing on disk.
  explicit FileChangeSetStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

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
  // Throws ASCError invalidInput: for an id not in UUID form, for an existing claim, and "Cannot
  // mark ChangeSet <id> applied: <system text>" when the marker cannot be created (no folder).
  void markApplied(const std::string& id) override;
  // Throws ASCError invalidInput (id) or the file system's error; does not create the folder.
  void saveReport(const ApplyReport& report) override;
  std::optional<ApplyReport> loadReport(const std::string& id) override;

  std::filesystem::path planFile(const std::string& id) const { return directory_ / (id + ".json"); }
  std::filesystem::path markerFile(const std::string& id) const { return directory_ / (id + ".applied"); }
  std::filesystem::path reportFile(const std::string& id) const { return directory_ / (id + ".report.json"); }

 private:
  std::filesystem::path directory_;
};

// Keeps plans, claims and reports in memory; checks no id form. All operations hold one lock.
class InMemoryChangeSetStore final : public ChangeSetStore {
 public:
  void save(const ChangeSet& changeSet) override;
  ChangeSet load(const std::string& id) override;
  void markApplied(const std::string& id) override;
  void saveReport(const ApplyReport& report) override;
  std::optional<ApplyReport> loadReport(const std::string& id) override;

 private:
  std::mutex lock_;
  std::map<std::string, ChangeSet> sets_;
  std::set<std::string> claimed_;
  std::map<std::string, ApplyReport> reports_;
};

}  // namespace cvn::changes
