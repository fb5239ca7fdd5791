#include "core/changes/change_set_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/api/asc_error.h"
#include "core/client/demo_mode.h"
#include "core/platform/files.h"

namespace cvn::changes {
namespace {

api::ASCError notFound(const std::string& id) {
  return api::ASCError::notFound("No saved ChangeSet " + id + " on this computer");
}

api::ASCError alreadyApplied(const std::string& id) {
  return api::ASCError::invalidInput("ChangeSet " + id + " was already applied");
}

}  // namespace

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
  platform::createFolders(directory_);
  platform::writeFileAtomically(planFile(changeSet.id), text);
}

ChangeSet FileChangeSetStore::load(const std::string& id) {
  ChangeSet::validateID(id);
  std::optional<std::string> text;
  try {
    text = platform::readFile(planFile(id));
  } catch (const std::system_error&) {
    throw notFound(id);
  }
  if (!text) throw notFound(id);
  return readChangeSetFile(*text);
}

void FileChangeSetStore::markApplied(const std::string& id) {
  ChangeSet::validateID(id);
  // Exclusive creation decides the claim in one step, also between processes.
  const int fd = ::open(markerFile(id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) throw alreadyApplied(id);
    throw api::ASCError::invalidInput("Cannot mark ChangeSet " + id +
                                      " applied: " + std::generic_category().message(error));
  }
  ::close(fd);
}

void FileChangeSetStore::saveReport(const ApplyReport& report) {
  ChangeSet::validateID(report.changesetID);
  platform::writeFileAtomically(reportFile(report.changesetID), reportFileText(report));
}

std::optional<ApplyReport> FileChangeSetStore::loadReport(const std::string& id) {
  try {
    ChangeSet::validateID(id);
    std::optional<std::string> text = platform::readFile(reportFile(id));
    if (!text) return std::nullopt;
    return readReportFile(*text);
  } catch (const std::exception&) {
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

void InMemoryChangeSetStore::markApplied(const std::string& id) {
  std::unique_lock guard(lock_);
  if (!claimed_.insert(id).second) {
    guard.unlock();
    throw alreadyApplied(id);
  }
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
