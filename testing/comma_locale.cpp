#include "testing/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace cvn::testing {
namespace {

// Compiles de_DE.UTF-8 into a private folder once per process and points LOCPATH at it.
bool compileLocale() {
  static const bool compiled = [] {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/share/i18n/locales/de_DE")) return false;
    std::string folder = (fs::temp_directory_path() / "cvn-locales-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return false;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    // Every test process compiles its own copy; take it away again when the process ends.
    static std::string compiledFolder = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(compiledFolder, ignored);
    });
    return true;
  }();
  return compiled;
}

}  // namespace

std::string switchToCommaLocale() {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return previous;
  if (compileLocale() && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return previous;
  return {};
}

}  // namespace cvn::testing
