#include "core/platform/error_text.h"

#include <new>

namespace cvn::platform {

std::string userText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return std::string(outOfMemoryText);
  return error.what();
}

void passOutOfMemory() {
  // A rethrow of the exception at hand copies nothing.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
}

}  // namespace cvn::platform
