#pragma once
// Reading the .p8 file of an App Store Connect API key: the one set of rules that the account
// form, `cvn account add`/`reports-key` and the key named by the environment (CVN_P8_PATH) share.
// A key file is a regular file of at most 64 KiB (no key is that large) holding UTF-8 text; its
// text is returned exactly as stored and whether it holds a usable key is left to the
// credentials' own check. The text is a secret: it never appears in an error. Pure functions,
// safe on any thread.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>

namespace cvn::client::KeyFile {

// A key file that could not be read. code() is ENOENT for a missing file, EISDIR for a folder,
// EFBIG for a file too large, EILSEQ for text that is not UTF-8, EINVAL for another kind of file,
// else the system's code. Each failure is described here once; a caller names the file as its user
// gave it and adds its own fix (which file to give, and how).
class Error : public std::system_error {
 public:
  Error(std::error_code code, std::string fileName);
  // What is wrong, naming the file as `file` (a path, a name or "standard input"), without a fix:
  // "No file at <file>", "<file> is a folder", "<file> is larger than 64 KB, far larger than a .p8
  // key", "<file> is not UTF-8 text", "<file> is not a regular file", else "Could not read <file>:
  // <the system's reason>".
  std::string description(std::string_view file) const;
  // description(fileName()).
  const char* what() const noexcept override { return message_.c_str(); }
  // The file's name (its last path component), or the name given for a stream.
  const std::string& fileName() const noexcept { return fileName_; }

 private:
  std::string fileName_;
  std::string message_;
};

// `given` with a leading "~" or "~/" taken as `home`.
std::filesystem::path expandHome(const std::string& given, const std::filesystem::path& home);

// The whole text of the key file at `path`. Throws Error.
std::string read(const std::filesystem::path& path);

// The whole text of a key piped in (standard input), `name` standing for the file name in the
// error. The same rules as read(). Throws Error.
std::string read(std::istream& in, const std::string& name);

}  // namespace cvn::client::KeyFile
