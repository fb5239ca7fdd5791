#include "core/client/key_file.h"

#include <cerrno>
#include <istream>
#include <utility>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace cvn::client::KeyFile {

namespace {

std::error_code code(int value) { return {value, std::generic_category()}; }

std::string checkedText(std::string text, const std::string& name) {
  if (!platform::isValidUTF8(text)) throw Error(code(EILSEQ), name);
  return text;
}

}  // namespace

Error::Error(std::error_code code, std::string fileName)
    : std::system_error(code), fileName_(std::move(fileName)), message_(description(fileName_)) {}

std::string Error::description(std::string_view file) const {
  const std::string name(file);
  // The system's codes (ENOENT from opening the file) read as the portable ones.
  if (const std::error_condition condition = code().default_error_condition();
      condition.category() == std::generic_category()) {
    switch (condition.value()) {
      case ENOENT: return "No file at " + name;
      case EISDIR: return name + " is a folder";
      case EFBIG: return name + " is larger than 64 KB, far larger than a .p8 key";
      case EILSEQ: return name + " is not UTF-8 text";
      case EINVAL: return name + " is not a regular file";
      default: break;
    }
  }
  return "Could not read " + name + ": " + code().message();
}

std::filesystem::path expandHome(const std::string& given, const std::filesystem::path& home) {
  if (given == "~") return home;
  if (given.starts_with("~/")) return home / given.substr(2);
  return given;
}

std::string read(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::string text;
  try {
    text = platform::readRegularFile(path, platform::maxKeyFileBytes);
  } catch (const platform::FileTooLargeError&) {
    throw Error(code(EFBIG), name);
  } catch (const platform::NotRegularFileError&) {
    std::error_code ignored;
    throw Error(code(std::filesystem::is_directory(path, ignored) ? EISDIR : EINVAL), name);
  } catch (const std::system_error& error) {
    throw Error(error.code(), name);
  }
  return checkedText(std::move(text), name);
}

std::string read(std::istream& in, const std::string& name) {
  std::string text;
  try {
    text = platform::readStream(in, name, platform::maxKeyFileBytes);
  } catch (const platform::FileTooLargeError&) {
    throw Error(code(EFBIG), name);
  }
  return checkedText(std::move(text), name);
}

}  // namespace cvn::client::KeyFile
