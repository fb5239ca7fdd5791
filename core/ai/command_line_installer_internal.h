#pragma once
// What CommandLineInstaller::loginShellPath does with the shell's output, open to tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::ai::CommandLineInstaller::internal {

// `path` standardised: a leading "~" (alone or before "/") becomes `home`, empty and "." segments
// go, ".." segments are resolved, no trailing "/" (except for "/" itself).
std::string standardizedPath(std::string_view path, const std::filesystem::path& home);

// Whether the PATH after the last marker in `output` (all of it when there is none; invalid UTF-8
// repaired) has an entry that, standardised, is `folder` standardised, canonically equivalent
// forms of one text counting as equal.
bool pathOutputHolds(std::string_view output, const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace cvn::ai::CommandLineInstaller::internal
