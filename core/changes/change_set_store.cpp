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
  platform::writeFileAtomically(reportFile(report.changesetID), reportFileText(report), platform::privateFileMode);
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
