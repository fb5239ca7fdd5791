#include "cli/printed_json.h"

namespace cvn::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr unsigned char kLead = 0xC2;  // the first byte of U+0080 to U+00BF in UTF-8

bool isC1Continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

template <typename Append>
void appendEscape(Append& append, unsigned char code) {
  for (const char c : {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0x0F]}) append(c);
}

// Rewrites `text` to `append`, one character at a time; `leadHeld` carries a trailing 0xC2 from one
// piece to the next.
template <typename Append>
void rewrite(std::string_view text, bool& leadHeld, Append&& append) {
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (leadHeld) {
      leadHeld = false;
      if (isC1Continuation(c)) {
        appendEscape(append, c);
        continue;
      }
      append(static_cast<char>(kLead));
    }
    if (c == kLead) {
      leadHeld = true;
    } else if (c == 0x7F) {
      appendEscape(append, c);
    } else {
      append(byte);
    }
  }
}

}  // namespace

std::string printedJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool leadHeld = false;
  rewrite(json, leadHeld, [&out](char c) { out += c; });
  if (leadHeld) out += static_cast<char>(kLead);
  return out;
}

PrintedJSONBuffer::~PrintedJSONBuffer() {
  if (leadHeld_) {
    leadHeld_ = false;
    target_->sputc(static_cast<char>(kLead));
  }
}

bool PrintedJSONBuffer::put(std::string_view text) {
  // Through a buffer of its own: a report on its way out asks for no memory, since a failure here
  // would be taken for a write error by the stream and the report lost without a word.
  char chunk[512];
  std::streamsize used = 0;
  bool complete = true;
  const auto send = [&] {
    if (complete && used > 0) complete = target_->sputn(chunk, used) == used;
    used = 0;
  };
  rewrite(text, leadHeld_, [&](char c) {
    if (used == static_cast<std::streamsize>(sizeof chunk)) send();
    chunk[used++] = c;
  });
  send();
  return complete;
}

PrintedJSONBuffer::int_type PrintedJSONBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return put(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

std::streamsize PrintedJSONBuffer::xsputn(const char* text, std::streamsize count) {
  return put(std::string_view(text, static_cast<std::size_t>(count))) ? count : 0;
}

int PrintedJSONBuffer::sync() { return target_->pubsync(); }

}  // namespace cvn::cli
