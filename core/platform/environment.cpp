/*
 * Copies the process's variables into a map, which lookup() then reads without touching the
 * process again.
 */
#include "core/platform/environment.h"

#include <cstring>

extern char** environ;

namespace cvn::platform {

Environment processEnvironment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; emplace keeps the first of
    // duplicate names.
    env.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return env;
}

std::optional<std::string> lookup(const Environment& env, const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

}  // namespace cvn::platform
