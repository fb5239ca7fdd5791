#pragma once
// AISettings: the user's AI choices kept in "Corvane/ai.json" under the data folder: the provider
// (absent: chosen automatically), a model per provider and whether translations avoid dashes.
// The file never holds a key. Values; load throws only std::bad_alloc, loadForChange throws
// SettingsFileError, save throws std::system_error / std::filesystem::filesystem_error. The file
// is private (0600).
// Thread-safe (each call reads or writes the file whole). Every change goes through `change`, which
// holds an exclusive lock on "ai.json.lock" beside the file from its read to its write, so two
// writers (cvn ai use and cvn ai dashes at once, or the Settings window) never lose each other's.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/ai/ai_provider.h"
#include "core/platform/folders.h"

namespace cvn::ai {

// A settings file that exists but cannot be read; what() names the file and the fix.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AISettings {
  std::optional<AIProvider> provider;
  // Provider raw value to model identifier; a missing or empty entry means the default model.
  std::map<std::string, std::string> models;
  // Absent counts as false.
  std::optional<bool> forbidDashes;

  bool operator==(const AISettings&) const = default;

  // folders.dataHome / "Corvane" / "ai.json".
  static std::filesystem::path fileURL(const platform::Folders& folders);

  // The settings in the file; the empty settings when it is missing, unreadable or malformed
  // ("models" missing, an unknown provider, a value of the wrong type). Throws only std::bad_alloc.
  static AISettings load(const std::filesystem::path& file);
  // The settings to change and save again: as load, but a file that exists and cannot be read
  // throws SettingsFileError (naming the file and the fix) rather than reading as the defaults,
  // so that saving never overwrites choices it could not read.
  static AISettings loadForChange(const std::filesystem::path& file);
  // Writes pretty-printed JSON with sorted keys atomically, creating the folder; "models" is
  // always written, the other two only when present. Unlocked: a change of what the file holds
  // goes through `change`.
  static void save(const AISettings& settings, const std::filesystem::path& file);
  // Under the lock: loadForChange, `edit`, save. Returns the settings written. Throws what those
  // throw (nothing is written when the file cannot be read or `edit` throws), and std::system_error
  // when the lock cannot be taken.
  static AISettings change(const std::filesystem::path& file, const std::function<void(AISettings&)>& edit);
};

}  // namespace cvn::ai
