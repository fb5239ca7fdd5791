#pragma once
// Text helpers for the messages the model backends build from what a tool or a provider sent back:
// repairing bytes into valid UTF-8 and cutting a text at a whole number of characters.
// Thread-safe; nothing here throws.

#include <cstddef>
#include <string>
#include <string_view>

namespace cvn::ai {

// `bytes` as UTF-8 text, each ill-formed or cut sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// The first `count` user-perceived characters (extended grapheme clusters) of `text`, which must
// be valid UTF-8; a cut never splits a character.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace cvn::ai
