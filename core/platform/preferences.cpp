#include "core/platform/preferences.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/file_lock.h"
#include "core/platform/files.h"

namespace cvn::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kPrivateFile = fs::perms(0600);
constexpr auto kPrivateFolder = fs::perms(0700);

// The whole text of the preferences file; nullopt when it is missing or blank.
std::optional<std::string> loadText(const fs::path& file) {
  auto text = readFile(file, maxSettingsFileBytes);
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return text;
}

// The whole preferences object; an empty object when the file does not exist.
json parseDocument(const fs::path& file, const std::optional<std::string>& text) {
  if (!text) return json::object();
  // Nesting beyond the JSON limit would read fine and then overflow the stack when written back.
  const auto withinDepth = [&file](int depth, json::parse_event_t, json&) {
    if (static_cast<std::size_t>(depth) > maxJSONDepth) {
      throw PreferencesError("The preferences file " + file.string() + " nests deeper than " +
                             std::to_string(maxJSONDepth) + " levels; correct or remove it");
    }
    return true;
  };
  json document = holdsNULByte(*text) ? json(json::value_t::discarded)
                                      : json::parse(*text, withinDepth, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    throw PreferencesError("The preferences file " + file.string() +
                           " does not hold a JSON object; correct or remove it");
  }
  return document;
}

json load(const fs::path& file) { return parseDocument(file, loadText(file)); }

std::optional<json> value(const fs::path& file, const std::string& key) {
  json document = load(file);
  auto it = document.find(key);
  if (it == document.end()) return std::nullopt;
  return *it;
}

// The members of the preferences object as the file writes them: each key and value is kept as
// its own text, so that a rewrite changes only the member it is about. Values of keys the program
// does not own keep their exact form (123456789012345678901234567890 stays so, -0 stays -0),
// which a JSON value read and written again would not.
class Members {
 public:
  // The members of `text`, which parseDocument has accepted (a JSON object, within the depth).
  explicit Members(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark, as the reader skips
    text_ = text;
    skipSpace();
    expect('{');
    skipSpace();
    if (peek() == '}') return;
    for (;;) {
      const std::size_t keyStart = position_;
      skipString();
      std::string rawKey(text_.substr(keyStart, position_ - keyStart));
      skipSpace();
      expect(':');
      skipSpace();
      const std::size_t valueStart = position_;
      skipValue();
      std::string rawValue(text_.substr(valueStart, position_ - valueStart));
      while (!rawValue.empty() && isSpace(rawValue.back())) rawValue.pop_back();
      std::string key = json::parse(rawKey).get<std::string>();
      // A key written twice reads as its last value; the rewrite keeps that one, in its place.
      std::erase_if(members_, [&key](const Member& member) { return member.key == key; });
      members_.push_back(Member{std::move(key), std::move(rawKey), std::move(rawValue)});
      skipSpace();
      if (peek() == '}') return;
      expect(',');
      skipSpace();
    }
  }
  Members() = default;

  bool contains(const std::string& key) const { return find(key) != members_.end(); }

  // Sets `key` to `value`, in the member's place, or last when it is new.
  void set(const std::string& key, const json& value) {
    std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    std::string indented;
    for (const char c : text) {
      indented += c;
      if (c == '\n') indented += "  ";  // nested lines under the member's own indent
    }
    const auto it = find(key);
    if (it != members_.end()) {
      it->rawValue = std::move(indented);
      return;
    }
    members_.push_back(Member{key, json(key).dump(-1, ' ', false, json::error_handler_t::replace), std::move(indented)});
  }

  bool erase(const std::string& key) { return std::erase_if(members_, [&key](const Member& m) { return m.key == key; }) > 0; }

  std::string text() const {
    if (members_.empty()) return "{}\n";
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
      out += i == 0 ? "\n  " : ",\n  ";
      out += members_[i].rawKey;
      out += ": ";
      out += members_[i].rawValue;
    }
    out += "\n}\n";
    return out;
  }

 private:
  struct Member {
    std::string key;
    std::string rawKey;
    std::string rawValue;
  };

  std::vector<Member>::iterator find(const std::string& key) {
    return std::find_if(members_.begin(), members_.end(), [&key](const Member& m) { return m.key == key; });
  }
  std::vector<Member>::const_iterator find(const std::string& key) const {
    return std::find_if(members_.begin(), members_.end(), [&key](const Member& m) { return m.key == key; });
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  char peek() const {
    if (position_ >= text_.size()) fail();
    return text_[position_];
  }
  void expect(char c) {
    if (peek() != c) fail();
    ++position_;
  }
  void skipSpace() {
    while (position_ < text_.size() && isSpace(text_[position_])) ++position_;
  }
  // From an opening quote to just past the closing one.
  void skipString() {
    expect('"');
    for (;;) {
      const char c = peek();
      ++position_;
      if (c == '"') return;
      if (c == '\\') {
        peek();
        ++position_;
      }
    }
  }
  // One value: past its end, which is a ',' or the '}' of the object at the outer level.
  void skipValue() {
    std::size_t depth = 0;
    for (;;) {
      const char c = peek();
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return;
        --depth;
      } else if (c == ',' && depth == 0) {
        return;
      }
      ++position_;
    }
  }
  [[noreturn]] static void fail() { throw PreferencesError("The preferences file cannot be split into its members"); }

  std::string_view text_;
  std::size_t position_ = 0;
  std::vector<Member> members_;
};

// Read-modify-write under the lock; `change` returns false when there is nothing to write.
void modify(const fs::path& file, const std::function<bool(Members&)>& change) {
  createFolders(file.parent_path(), kPrivateFolder);
  FileLock lock(FileLock::beside(file));
  const std::optional<std::string> text = loadText(file);
  parseDocument(file, text);  // refuses a malformed file, which is never overwritten
  Members members = text ? Members(*text) : Members();
  if (!change(members)) return;
  writeFileAtomically(file, members.text(), kPrivateFile);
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
  modify(file_, [&](Members& members) {
    members.set(key, text);
    return true;
  });
}

std::optional<bool> Preferences::getBool(const std::string& key) const {
  auto v = value(file_, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

void Preferences::setBool(const std::string& key, bool flag) {
  modify(file_, [&](Members& members) {
    members.set(key, flag);
    return true;
  });
}

std::optional<std::string> Preferences::getJSON(const std::string& key) const {
  auto v = value(file_, key);
  if (!v) return std::nullopt;
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

void Preferences::setJSON(const std::string& key, std::string_view text) {
  // Stored under a key, the value sits one level below the document's own: it may nest one level
  // less than the reader accepts of the file, or the file could no longer be read at all.
  const auto withinDepth = [&key](int depth, json::parse_event_t, json&) {
    if (static_cast<std::size_t>(depth) + 1 > maxJSONDepth) {
      throw PreferencesError("The value for the preference " + key +
                             " nests deeper than the preferences file may hold (" + std::to_string(maxJSONDepth) +
                             " levels); store a flatter value");
    }
    return true;
  };
  json parsed = json::parse(text, withinDepth, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw PreferencesError("The value for the preference " + key + " is not valid JSON");
  modify(file_, [&](Members& members) {
    members.set(key, parsed);
    return true;
  });
}

void Preferences::remove(const std::string& key) {
  modify(file_, [&](Members& members) { return members.erase(key); });
}

}  // namespace cvn::platform
