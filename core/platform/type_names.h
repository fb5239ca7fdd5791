#pragma once
// Readable C++ type names ("std::runtime_error" rather than "St13runtime_error"), for error
// reports and crash records. Thread-safe; never throws.

#include <string>
#include <string_view>
#include <typeinfo>

namespace cvn::platform {

// The demangled form of a mangled type name; the name itself when it cannot be demangled.
std::string demangledTypeName(std::string_view mangled);

// The readable name of `type`.
std::string typeName(const std::type_info& type);

}  // namespace cvn::platform
