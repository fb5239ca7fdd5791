#pragma once
// The preferences shared by the application and the command-line tool: one JSON object in
// Folders::appConfig() / "preferences.json" (mode 0600, folder 0700). Every change reads the file,
// changes one key and replaces the file atomically while holding an exclusive flock on
// "preferences.json.lock" (FileLock), so two programs never lose each other's changes; readers need
// no lock. A change rewrites only its own member: the other keys keep their order and their values
// exactly as written (a number beyond what a double holds stays so).
// Thread-safe (no state but the path). Throws PreferencesError for a malformed file (which is never
// overwritten) and std::system_error when the file cannot be read or written.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/folders.h"

namespace cvn::platform {

class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Preferences {
 public:
  // Preferences kept in `file`; its folder is created on the first change.
  explicit Preferences(std::filesystem::path file);
  // The shared preferences of `folders` (Folders::appConfig() / "preferences.json").
  static Preferences shared(const Folders& folders);
  // The shared preferences of the current user.
  static Preferences shared();

  const std::filesystem::path& file() const { return file_; }

  // The value of `key` when it is a JSON string; nullopt when missing or of another kind.
  std::optional<std::string> getString(const std::string& key) const;
  void setString(const std::string& key, const std::string& value);

  std::optional<bool> getBool(const std::string& key) const;
  void setBool(const std::string& key, bool value);

  // The value of `key` as compact JSON text, whatever its kind; nullopt when missing.
  std::optional<std::string> getJSON(const std::string& key) const;
  // Stores the JSON text `json` as the value of `key`; throws PreferencesError (nothing written)
  // when it is not JSON or nests deeper than the file may hold (maxJSONDepth levels with the file's
  // own object), which would leave every preference unreadable.
  void setJSON(const std::string& key, std::string_view json);

  // Removes `key`; nothing is written when it is missing.
  void remove(const std::string& key);

 private:
  std::filesystem::path file_;
};

}  // namespace cvn::platform
