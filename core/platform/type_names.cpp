/*
 * Turns a mangled type name into readable C++ through the C++ ABI's demangler, and returns the
 * input when that reports failure.
 */
#include "core/platform/type_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace cvn::platform {

std::string demangledTypeName(std::string_view mangled) {
  const std::string name(mangled);
  int status = 0;
  // The demangler allocates its result with malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : name;
}

std::string typeName(const std::type_info& type) { return demangledTypeName(type.name()); }

}  // namespace cvn::platform
