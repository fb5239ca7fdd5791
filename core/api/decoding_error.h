#pragma once
// The error of reading JSON text or a JSON value into a typed value: where it failed (the member
// path, as "data[3].attributes.name") and why. Plain value; thread-safe to copy.

#include <stdexcept>
#include <string>

namespace cvn::api {

class DecodingError : public std::runtime_error {
 public:
  DecodingError(std::string path, std::string reason)
      : std::runtime_error(path.empty() ? reason : path + ": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}

  // The member path from the top of the document ("" for the top itself).
  const std::string& path() const noexcept { return path_; }
  // What was wrong there ("expected a string, found a number").
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace cvn::api
