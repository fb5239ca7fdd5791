#pragma once
// JSON text on its way to a terminal or a pipe: `cvn --json` reports and errors, and the messages
// of `cvn mcp`. The JSON writers leave C1 controls (U+0080 to U+009F) and DEL as they are, which
// JSON allows but a terminal acts on; here each is written as \u00NN instead (lower-case hex), which
// a JSON reader takes back to the same character. Only printed JSON passes here: files, request
// bodies and cassettes keep the writers' own form. In valid UTF-8 JSON these characters only occur
// inside strings, so the rewrite never touches the structure.

#include <streambuf>
#include <string>
#include <string_view>

namespace cvn::cli {

// `json` with every C1 control and DEL written as \u00NN; every other byte as it is.
std::string printedJSON(std::string_view json);

// A stream buffer that writes what it is given to `target` the way printedJSON() does, as it comes
// (a character split between two writes is rewritten whole), without asking for memory.
// Unbuffered; flushing flushes `target`. Its destructor writes a byte still held back.
class PrintedJSONBuffer : public std::streambuf {
 public:
  explicit PrintedJSONBuffer(std::streambuf* target) : target_(target) {}
  ~PrintedJSONBuffer() override;
  PrintedJSONBuffer(const PrintedJSONBuffer&) = delete;
  PrintedJSONBuffer& operator=(const PrintedJSONBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool put(std::string_view text);

  std::streambuf* target_;
  bool leadHeld_ = false;  // a 0xC2 byte whose next byte decides whether it starts a C1 control
};

}  // namespace cvn::cli
