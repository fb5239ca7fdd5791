#pragma once
// Text helpers for the messages the model backends build from what a tool or a provider sent back:
// cutting a text at a whole number of characters (platform::repairedUTF8 repairs the bytes first).
// Thread-safe; nothing here throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::ai {

// The first `count` user-perceived characters (extended grapheme clusters) of `text`, which must
// be valid UTF-8; a cut never splits a character.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace cvn::ai
