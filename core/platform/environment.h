#pragma once
// The process environment as a value, so that code reading variables can be given another one in
// tests. Thread-safe: values are copied.

#include <map>
#include <optional>
#include <string>

namespace cvn::platform {

using Environment = std::map<std::string, std::string>;

// A copy of the current process environment.
Environment processEnvironment();

// The value of `name` in `env`, or nullopt when it is missing.
std::optional<std::string> lookup(const Environment& env, const std::string& name);

}  // namespace cvn::platform
