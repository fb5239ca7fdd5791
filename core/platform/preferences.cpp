#include "core/platform/preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/platform/files.h"

namespace cvn::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kPrivateFile = fs::perms(0600);
constexpr auto kPrivateFolder = fs::perms(0700);

// Holds an exclusive flock on the lock file beside the preferences for its lifetime.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "Cannot lock " + path.string());
    }
  }
  ~FileLock() { ::close(fd_); }  // closing releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The whole preferences object; an empty object when the file does not exist.
json load(const fs::path& file) {
  const auto text = readFile(file, maxSettingsFileBytes);
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  // Nesting beyond the JSON limit would read fine and then overflow the stack when written back.
  const auto withinDepth = [&file](int depth, json::parse_event_t, json&) {
    if (static_cast<std::size_t>(depth) > maxJSONDepth) {
      throw PreferencesError("The preferences file " + file.string() + " nests deeper than " +
                             std::to_string(maxJSONDepth) + " levels; correct or remove it");
    }
    return true;
  };
  json document = json::parse(*text, withinDepth, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    throw PreferencesError("The preferences file " + file.string() +
                           " does not hold a JSON object; correct or remove it");
  }
  return document;
}

std::optional<json> value(const fs::path& file, const std::string& key) {
  json document = load(file);
  auto it = document.find(key);
  if (it == document.end()) return std::nullopt;
  return *it;
}

fs::path lockFile(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

// Read-modify-write under the lock; `change` returns false when there is nothing to write.
void modify(const fs::path& file, const std::function<bool(json&)>& change) {
  createFolders(file.parent_path(), kPrivateFolder);
  FileLock lock(lockFile(file));
  json document = load(file);
  if (!change(document)) return;
  writeFileAtomically(file, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n", kPrivateFile);
}

}  // namespace

Preferences::Preferences(fs::path file) : file_(std::move(file)) {}

Preferences Preferences::shared(const Folders& folders) { return Preferences(folders.appConfig() / "preferences.json"); }

Preferences Preferences::shared() { return shared(Folders::current()); }

std::optional<std::string> Preferences::getString(const std::string& key) const {
  auto v = value(file_, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void Preferences::setString(const std::string& key, const std::string& text) {
  modify(file_, [&](json& document) {
    document[key] = text;
    return true;
  });
}

std::optional<bool> Preferences::getBool(const std::string& key) const {
  auto v = value(file_, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

void Preferences::setBool(const std::string& key, bool flag) {
  modify(file_, [&](json& document) {
    document[key] = flag;
    return true;
  });
}

std::optional<std::string> Preferences::getJSON(const std::string& key) const {
  auto v = value(file_, key);
  if (!v) return std::nullopt;
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

void Preferences::setJSON(const std::string& key, std::string_view text) {
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw PreferencesError("The value for the preference " + key + " is not valid JSON");
  modify(file_, [&](json& document) {
    document[key] = std::move(parsed);
    return true;
  });
}

void Preferences::remove(const std::string& key) {
  modify(file_, [&](json& document) { return document.erase(key) > 0; });
}

}  // namespace cvn::platform
