#pragma once
// Random (version 4) UUIDs from the operating system's generator. Thread-safe; never throws
// (std::random_device failing aside).

#include <string>

namespace cvn::platform {

// A new random UUID in its canonical text form (8-4-4-4-12 hexadecimal digits), upper case.
std::string randomUUID();

}  // namespace cvn::platform
