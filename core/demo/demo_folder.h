#pragma once
// The demo folder ("Corvane/Demo" under Caches) rebuilt from scratch: the change-set history of the
// demo world and the demo apps' icons. Only in demo mode, and only that one folder: it must be an
// absolute path, and it is never reached through a symbolic link (a link in its place is removed,
// not followed; a linked "Corvane" folder leaves everything as it was). No operation here reports
// a file error: what cannot be removed or written is left out.
//
// The folder's lock (FolderLock) keeps a rebuild from running under another process's work, or
// twice at once: a rebuild holds it exclusively and gives way (skips) when anyone else holds it;
// applying a plan, syncing sales and a running desktop program hold it shared, waiting while a
// rebuild runs. Thread-safe; each FolderLock belongs to one thread at a time.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "core/platform/folders.h"

namespace cvn::demo::DemoMode {

using TimePoint = std::chrono::system_clock::time_point;

// What a reset did: rebuilt the folder; left it as it was because another hold exists; or nothing,
// outside demo mode or for a folder that may not be rebuilt.
enum class ResetResult { rebuilt, inUse, off };

// A hold on the demo folder's lock: the file "Demo.lock" beside the folder (never inside it, which
// a rebuild deletes), 0600. Open-file-description locks: two holds conflict even within one
// process, and a hold ends with its object (or the process).
class FolderLock {
 public:
  // An exclusive hold taken without waiting; nullopt when anyone holds the lock, or when the folder
  // may not be rebuilt (see above) or the lock file cannot be opened.
  static std::optional<FolderLock> tryExclusive(const platform::Folders& folders);
  // A shared hold, waiting while a rebuild holds the lock; throws CancellationError when `stop`
  // fires first. nullopt (work goes on without a hold) when the lock file cannot be opened.
  static std::optional<FolderLock> shared(const platform::Folders& folders, std::stop_token stop);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Turns an exclusive hold into a shared one without letting a rebuild in between.
  void makeShared();

 private:
  friend ResetResult reset(const platform::Folders& folders, bool enabled, TimePoint now);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The shared hold of a `cvn` command or a desktop operation that writes in the demo folder
// (applying a plan, syncing sales): nullopt outside demo mode (`enabled` false).
std::optional<FolderLock> holdFolder(const platform::Folders& folders, bool enabled, std::stop_token stop);

// In demo mode (the process's switch), rebuilds the process's demo folder for `now`.
ResetResult reset(TimePoint now);

// When `enabled`, and nobody holds the folder's lock (else `inUse`, nothing touched): deletes the
// demo folder under `folders`' Caches with everything in it, writes the demo history into its
// "ChangeSets" (dated from `now`) and the icons into its "Icons", holding the lock meanwhile.
ResetResult reset(const platform::Folders& folders, bool enabled, TimePoint now);

// The same rebuild under an exclusive hold that the caller took (the desktop program claims the
// folder at start and rebuilds it on a worker thread).
void reset(const platform::Folders& folders, TimePoint now, const FolderLock& claim);

// Writes one icon per demo app into `folder` (created with its parents), named after the app's
// slug with ".png", each atomically and 0600, replacing an earlier file (a symbolic link in its
// place included, never its target). Not synced to the disk: a lost icon is drawn again at the
// next rebuild.
void writeIcons(const std::filesystem::path& folder);

}  // namespace cvn::demo::DemoMode
