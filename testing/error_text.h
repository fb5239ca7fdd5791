#pragma once
// Test helper: the text a user would read for what `action` throws — an ASCError's user text,
// another exception's what() after "other: " — or "no error". Test-only.

#include <exception>
#include <functional>
#include <string>

#include "core/api/asc_error.h"

namespace cvn::testing {

inline std::string errorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const api::ASCError& error) {
    return error.errorDescription();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
  return "no error";
}

}  // namespace cvn::testing
