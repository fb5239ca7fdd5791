#pragma once
// UpdateError: a check for updates or an update's download failed. what() is one sentence for the
// user that says what went wrong and, where the user can do something, what.

#include <stdexcept>

namespace cvn::updates {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cvn::updates
