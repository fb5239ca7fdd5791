#include "cli/printed_json.h"

namespace cvn::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr unsigned char kLead = 0xC2;  // the first byte of U+0080 to U+00BF in UTF-8

bool isC1Continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

void appendEscape(std::string& out, unsigned char code) {
  out += "\\u00";
  out += kHex[code >> 4];
  out += kHex[code & 0x0F];
}

// Rewrites `text` into `out`; `leadHeld` carries a trailing 0xC2 from one piece to the next.
void rewrite(std::string_view text, bool& leadHeld, std::string& out) {
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (leadHeld) {
      leadHeld = false;
      if (isC1Continuation(c)) {
        appendEscape(out, c);
        continue;
      }
      out += static_cast<char>(kLead);
    }
    if (c == kLead) {
      leadHeld = true;
    } else if (c == 0x7F) {
      appendEscape(out, c);
    } else {
      out += byte;
    }
  }
}

}  // namespace

std::string printedJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool leadHeld = false;
  rewrite(json, leadHeld, out);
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
  std::string out;
  out.reserve(text.size() + 8);
  rewrite(text, leadHeld_, out);
  const auto size = static_cast<std::streamsize>(out.size());
  return target_->sputn(out.data(), size) == size;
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
