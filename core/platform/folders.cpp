/*
 * Works out the user's base folders from an environment. Home is settled first because the three
 * XDG defaults are built under it; the paths are only composed, and nothing here creates or checks
 * a folder.
 */
#include "core/platform/folders.h"

#include <pwd.h>
#include <unistd.h>

namespace cvn::platform {
namespace fs = std::filesystem;
namespace {

// An empty HOME counts as unset; the password database's entry for the real user ID comes next,
// then the root folder.
fs::path homeFolder(const Environment& env) {
  if (auto home = lookup(env, "HOME"); home && !home->empty()) return *home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

// With home /home/u, XDG_CACHE_HOME=cache is relative, so the result is /home/u/.cache.
fs::path xdg(const Environment& env, const char* name, const fs::path& fallback) {
  auto value = lookup(env, name);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return *value;
  return fallback;
}

}  // namespace

Folders Folders::fromEnvironment(const Environment& env) {
  Folders folders;
  folders.home = homeFolder(env);
  folders.dataHome = xdg(env, "XDG_DATA_HOME", folders.home / ".local" / "share");
  folders.cacheHome = xdg(env, "XDG_CACHE_HOME", folders.home / ".cache");
  folders.configHome = xdg(env, "XDG_CONFIG_HOME", folders.home / ".config");
  return folders;
}

Folders Folders::current() { return fromEnvironment(processEnvironment()); }

fs::path Folders::appData() const { return dataHome / "Corvane"; }
fs::path Folders::appCache() const { return cacheHome / "Corvane"; }
fs::path Folders::appConfig() const { return configHome / "Corvane"; }

}  // namespace cvn::platform
