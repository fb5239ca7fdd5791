#include "core/client/key_file.h"

#include <cerrno>
#include <istream>
#include <utility>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace cvn::client::KeyFile {

namespace {

constexpr std::string_view kChoose = " Choose the AuthKey .p8 file.";

std::error_code code(int value) { return {value, std::generic_category()}; }

Error tooLarge(const std::string& name) {
  return Error(code(EFBIG), name, "The file is larger than 64 KB; a .p8 key is far smaller." + std::string(kChoose));
}

std::string checkedText(std::string text, const std::string& name) {
  if (!platform::isValidUTF8(text)) {
    throw Error(code(EILSEQ), name, "The file is not UTF-8 text." + std::string(kChoose));
  }
  return text;
}

}  // namespace

Error::Error(std::error_code code, std::string fileName, std::string reason)
    : std::system_error(code),
      fileName_(std::move(fileName)),
      reason_(std::move(reason)),
      message_("Could not read " + fileName_ + ": " + reason_) {}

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
    throw tooLarge(name);
  } catch (const platform::NotRegularFileError&) {
    std::error_code ignored;
    throw Error(code(std::filesystem::is_directory(path, ignored) ? EISDIR : EINVAL), name,
                "It is not a regular file." + std::string(kChoose));
  } catch (const std::system_error& error) {
    throw Error(error.code(), name, error.code().message() + ".");
  }
  return checkedText(std::move(text), name);
}

std::string read(std::istream& in, const std::string& name) {
  std::string text;
  try {
    text = platform::readStream(in, name, platform::maxKeyFileBytes);
  } catch (const platform::FileTooLargeError&) {
    throw tooLarge(name);
  }
  return checkedText(std::move(text), name);
}

}  // namespace cvn::client::KeyFile
