#pragma once
// The program's folders on Linux: Application Support is $XDG_DATA_HOME (default ~/.local/share),
// Caches is $XDG_CACHE_HOME (default ~/.cache), configuration is $XDG_CONFIG_HOME (default
// ~/.config). Relative XDG values are ignored, as the XDG base-directory rules say.

#include <filesystem>

#include "core/platform/environment.h"

namespace cvn::platform {

struct Folders {
  std::filesystem::path home;
  std::filesystem::path dataHome;    // "Application Support"
  std::filesystem::path cacheHome;   // "Caches"
  std::filesystem::path configHome;  // preferences

  // Derived from HOME and the XDG variables of `env`.
  static Folders fromEnvironment(const Environment& env);
  // Derived from the process environment.
  static Folders current();

  // dataHome / "Corvane", cacheHome / "Corvane", configHome / "Corvane".
  std::filesystem::path appData() const;
  std::filesystem::path appCache() const;
  std::filesystem::path appConfig() const;
};

}  // namespace cvn::platform
