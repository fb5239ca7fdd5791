#pragma once
// The one escape of control characters for text taken from outside (answers, files, command lines)
// that goes into a one-line message, a report line or a terminal: nothing it returns can break a
// line or drive a terminal. Pure functions; thread-safe; nothing here throws (beyond bad_alloc).

#include <string>
#include <string_view>

namespace cvn::platform {

// `text` with line feed, tab and carriage return shown as \n, \t and \r, every other C0 control
// and DEL as \xNN, C1 controls (U+0080 to U+009F) and the bidirectional formatting characters
// (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C) as \uNNNN, and every byte that is
// not part of well-formed UTF-8 (a lone C1 byte, an overlong form of a control) as \xNN. NN and
// NNNN in lower-case hex.
std::string printable(std::string_view text);

// True when `text` holds a C0 or C1 control, DEL, or bytes that are not well-formed UTF-8: what
// printable() escapes but the bidirectional formatting characters, which right-to-left text may
// hold for good reason (an account name with one is shown escaped, not refused).
bool holdsControlCharacter(std::string_view text);

}  // namespace cvn::platform
