#pragma once
// Standard Base64 (RFC 4648, "+" and "/"), read strictly: one rule for every reader (price-point
// identifiers, update keys and signatures). Pure; thread-safe; nothing here throws except
// std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>

namespace cvn::platform {

// The bytes of `text`: its length a multiple of four, "=" only as the last one or two characters,
// no white space. Absent for any other text.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace cvn::platform
