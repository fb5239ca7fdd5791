#pragma once
// Cutting the messages the model backends build from what a tool or a provider sent back at a
// whole number of characters (platform::repairedUTF8 makes such bytes valid UTF-8 first).
// Thread-safe; nothing here throws but std::bad_alloc (ICU running out of memory included).

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::ai {

// The first `count` user-perceived characters (extended grapheme clusters) of `text`, which must
// be valid UTF-8; a cut never splits a character.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace cvn::ai
