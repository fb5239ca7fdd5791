#pragma once
// The one escape of control characters for text taken from outside (answers, files, command lines)
// that goes into a one-line message, a report line or a terminal: nothing it returns can break a
// line or drive a terminal. Pure functions; thread-safe; nothing here throws (beyond bad_alloc).

#include <string>
#include <string_view>

namespace cvn::platform {

// `text` with line feed, tab and carriage return shown as \n, \t and \r, every other C0 control
// and DEL as \xNN, C1 controls (U+0080 to U+009F) as \uNNNN, and every byte that is not part of
// well-formed UTF-8 (a lone C1 byte, an overlong form of a control) as \xNN. NN in lower-case hex.
std::string printable(std::string_view text);

// True when `text` holds anything printable() would escape: a C0 or C1 control, DEL, or bytes that
// are not well-formed UTF-8.
bool holdsControlCharacter(std::string_view text);

}  // namespace cvn::platform
