#include "core/changes/change_set_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/platform/error_text.h"
#include "core/platform/files.h"

namespace cvn::changes {
namespace {

api::ASCError notFound(const std::string& id) {
  return api::ASCError::notFound("No saved ChangeSet " + id + " on this computer");
}

api::ASCError alreadyApplied(const std::string& id) {
  return api::ASCError::invalidInput("ChangeSet " + id + " was already applied");
}

api::ASCError reportUnsaved(const std::string& id) {
  return api::ASCError::invalidInput("ChangeSet " + id + " was applied; its report could not be saved");
}

api::ASCError cannotMark(const std::string& id, int error) {
  return api::ASCError::invalidInput("Cannot mark ChangeSet " + id + " applied: " +
                                     std::generic_category().message(error));
}

// Takes the claim's lock on a marker only this call knows so far; nobody else can hold it.
void lockClaim(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// A marker's mode: private while its run may still be under way or was cut off; made read-only
// when the run ended without saving its report, the one record of that end that a full disk still
// takes (no data block is written, and the modification time stays the moment of applying).
constexpr mode_t kMarkerMode = 0600;
constexpr mode_t kReportUnsavedMarkerMode = 0400;

// Sets the mode exactly, whatever the umask made of it. A file system that refuses leaves the
// marker as it is: a run that ends then without its report still reads as cut off.
void setMarkerMode(int fd, mode_t mode) { ::fchmod(fd, mode); }

// A name beside the marker for the marker's first moments, unique within the folder.
std::string stagedMarkerName(const std::string& id) {
  static std::atomic<unsigned long> counter = 0;
  return "." + id + ".applied." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

// Refuses what no plan of ours holds and what must not reach the terminal or the applier: an id
// other than the file's name (printed by every command that lists plans) and pointers long
// enough to matter. The file is left as it is.
void checkLoaded(const ChangeSet& plan, const std::string& id, const std::filesystem::path& file) {
  if (plan.id != id) {
    throw api::ASCError::invalidInput("The plan file " + file.string() +
                                      " holds another ChangeSet id than its name; it was not read");
  }
  for (const ChangeItem& item : plan.items) {
    const api::JSONValue::Object* payload = item.payload ? item.payload->ifObject() : nullptr;
    if (payload == nullptr) continue;
    try {
      for (const char* name : {"output_pointer", "verify_output_pointer", "retry_date_at"}) {
        auto found = payload->find(name);
        if (found == payload->end()) continue;
        if (const std::string* pointer = found->second.ifString()) checkPointerLength(name, *pointer);
      }
      for (const char* name : {"precondition", "verify"}) {
        auto found = payload->find(name);
        if (found == payload->end()) continue;
        const api::JSONValue* pointerValue = found->second.find("pointer");
        if (const std::string* pointer = pointerValue != nullptr ? pointerValue->ifString() : nullptr) {
          checkPointerLength(std::string(name) + ".pointer", *pointer);
        }
      }
    } catch (const api::ASCError& error) {
      throw api::ASCError::invalidInput("The plan file " + file.string() + " cannot be used: " + error.what());
    }
  }
}

}  // namespace

std::string interruptedMessage(const std::string& id, std::string_view check) {
  return "ChangeSet " + id + " was interrupted while applying; some items may have been written: check with " +
         std::string(check) + " and plan again";
}

Claim::Claim(Claim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Claim::~Claim() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file releases its lock
}

std::filesystem::path FileChangeSetStore::defaultDirectory() {
  return defaultDirectory(platform::Folders::current(), client::DemoMode::isEnabled());
}

std::filesystem::path FileChangeSetStore::defaultDirectory(const platform::Folders& folders, bool demoMode) {
  if (demoMode) return client::DemoMode::directory(folders) / "ChangeSets";
  return folders.appData() / "ChangeSets";
}

void FileChangeSetStore::save(const ChangeSet& changeSet) {
  // The id becomes a file name: check it here as well as on load.
  ChangeSet::validateID(changeSet.id);
  const std::string text = changeSetFileText(changeSet);
  // Plans hold key IDs, app IDs and listing texts: private to the user.
  platform::createFolders(directory_, platform::privateFolderMode);
  platform::writeFileAtomically(planFile(changeSet.id), text, platform::privateFileMode);
}

ChangeSet FileChangeSetStore::load(const std::string& id) {
  ChangeSet::validateID(id);
  std::optional<std::string> text;
  try {
    text = platform::readFile(planFile(id));
  } catch (const std::system_error&) {
    throw notFound(id);
  } catch (const platform::NotRegularFileError&) {
    throw notFound(id);
  }
  if (!text) throw notFound(id);
  ChangeSet plan;
  try {
    plan = readChangeSetFile(*text);
  } catch (const api::DecodingError& error) {
    // The same error, naming the file.
    throw api::DecodingError(planFile(id).string() + (error.path().empty() ? "" : ": " + error.path()),
                             error.reason());
  }
  checkLoaded(plan, id, planFile(id));
  return plan;
}

Claim FileChangeSetStore::markApplied(const std::string& id) {
  ChangeSet::validateID(id);
  const std::filesystem::path marker = markerFile(id);
  // The marker is made under a name of its own, locked, and only then linked to its name: link
  // fails when the name exists, so this is still one step that decides the claim, also between
  // processes, and no reader ever finds the marker of a run under way without its lock.
  const std::filesystem::path staged = directory_ / stagedMarkerName(id);
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw cannotMark(id, errno);
  Claim claim(fd);
  lockClaim(fd);
  setMarkerMode(fd, kMarkerMode);
  const int linked = ::link(staged.c_str(), marker.c_str());
  const int error = errno;
  ::unlink(staged.c_str());
  if (linked == 0) return claim;
  if (error == EEXIST) throw claimRefusal(id).value_or(alreadyApplied(id));
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) throw cannotMark(id, error);

  // A file system without hard links: exclusive creation decides, and the lock follows at once.
  const int created = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (created < 0) {
    const int refused = errno;
    if (refused == EEXIST) throw claimRefusal(id).value_or(alreadyApplied(id));
    throw cannotMark(id, refused);
  }
  Claim direct(created);
  lockClaim(created);
  setMarkerMode(created, kMarkerMode);
  return direct;
}

ClaimState FileChangeSetStore::claimState(const std::string& id) {
  try {
    ChangeSet::validateID(id);
  } catch (const api::ASCError&) {
    return ClaimState::unclaimed;
  }
  // The lock is tested before the report is looked for: a run saves its report before it lets go,
  // so a free lock and no report can only mean that no run is under way.
  const int fd = ::open(markerFile(id).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ClaimState::unclaimed;
  } else {
    int locked;
    while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int error = errno;
    struct stat info {};
    const bool endRecorded = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                             (info.st_mode & 07777) == kReportUnsavedMarkerMode;
    ::close(fd);
    if (locked != 0 && error == EWOULDBLOCK) return ClaimState::applying;
    if (locked == 0) {
      std::error_code ignored;
      if (std::filesystem::exists(reportFile(id), ignored)) return ClaimState::reported;
      return endRecorded ? ClaimState::reportUnsaved : ClaimState::unreported;
    }
  }
  // A marker whose lock cannot be tested: never called cut off without that evidence.
  std::error_code ignored;
  return std::filesystem::exists(reportFile(id), ignored) ? ClaimState::reported : ClaimState::applying;
}

std::optional<api::ASCError> FileChangeSetStore::claimRefusal(const std::string& id) {
  const ClaimState state = claimState(id);
  if (state == ClaimState::unclaimed) return std::nullopt;
  if (state == ClaimState::reportUnsaved) return reportUnsaved(id);
  if (state == ClaimState::unreported) {
    try {
      const ChangeSet plan = load(id);
      // A claim without items wrote nothing (the demo's history is made so): simply applied.
      if (!plan.items.empty()) {
        return api::ASCError::invalidInput(
            interruptedMessage(id, checkAdvice_ ? checkAdvice_(plan) : std::string("App Store Connect")));
      }
    } catch (const std::exception&) {
      platform::passOutOfMemory();
      // a plan that does not read is refused as applied
    }
  }
  return alreadyApplied(id);
}

void FileChangeSetStore::saveReport(const ApplyReport& report) {
  ChangeSet::validateID(report.changesetID);
  const std::filesystem::path file = reportFile(report.changesetID);
  try {
    platform::writeFileAtomically(file, reportFileText(report), platform::privateFileMode);
  } catch (const std::system_error& error) {
    // The run has ended all the same: where its marker is there, it records that end, so that the
    // plan reads as applied without its report rather than cut off.
    const int marker = ::open(markerFile(report.changesetID).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (marker >= 0) {
      struct stat info {};
      if (::fstat(marker, &info) == 0 && S_ISREG(info.st_mode)) setMarkerMode(marker, kReportUnsavedMarkerMode);
      ::close(marker);
    }
    // The same error, naming the report rather than the temporary file beside it.
    throw std::system_error(error.code(), "Cannot write the report " + file.string());
  }
}

std::optional<ApplyReport> FileChangeSetStore::loadReport(const std::string& id) {
  try {
    ChangeSet::validateID(id);
    std::optional<std::string> text = platform::readFile(reportFile(id));
    if (!text) return std::nullopt;
    return readReportFile(*text);
  } catch (const std::exception&) {
    platform::passOutOfMemory();
    return std::nullopt;
  }
}

void InMemoryChangeSetStore::save(const ChangeSet& changeSet) {
  std::lock_guard guard(lock_);
  sets_.insert_or_assign(changeSet.id, changeSet);
}

ChangeSet InMemoryChangeSetStore::load(const std::string& id) {
  std::unique_lock guard(lock_);
  auto found = sets_.find(id);
  if (found == sets_.end()) {
    guard.unlock();
    throw notFound(id);
  }
  return found->second;
}

Claim InMemoryChangeSetStore::markApplied(const std::string& id) {
  std::unique_lock guard(lock_);
  if (!claimed_.insert(id).second) {
    guard.unlock();
    throw alreadyApplied(id);
  }
  return Claim();
}

ClaimState InMemoryChangeSetStore::claimState(const std::string& id) {
  std::lock_guard guard(lock_);
  if (!claimed_.contains(id)) return ClaimState::unclaimed;
  return reports_.contains(id) ? ClaimState::reported : ClaimState::applying;
}

void InMemoryChangeSetStore::saveReport(const ApplyReport& report) {
  std::lock_guard guard(lock_);
  reports_.insert_or_assign(report.changesetID, report);
}

std::optional<ApplyReport> InMemoryChangeSetStore::loadReport(const std::string& id) {
  std::lock_guard guard(lock_);
  auto found = reports_.find(id);
  if (found == reports_.end()) return std::nullopt;
  return found->second;
}

}  // namespace cvn::changes
