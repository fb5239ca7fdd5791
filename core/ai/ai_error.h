#pragma once
// AIError: the one error type of every model backend. Five kinds, each with its payload and one
// fixed user-facing sentence, which `what()` returns. A value type; copies may cross threads.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace cvn::ai {

class AIError : public std::exception {
 public:
  enum class Kind {
    unavailable,  // no backend can be used: tool missing, key missing or rejected, bad setting
    failed,       // the call ran and failed: error exit, error reply, HTTP error, network failure
    refused,      // the model declined the request
    malformed,    // a reply came but holds nothing usable, or was cut off
    timedOut,     // a child process exceeded its time-out
  };

  static AIError unavailable(std::string text) { return AIError(Kind::unavailable, std::move(text), 0); }
  static AIError failed(std::string text) { return AIError(Kind::failed, std::move(text), 0); }
  static AIError refused(std::string text) { return AIError(Kind::refused, std::move(text), 0); }
  static AIError malformed(std::string text) { return AIError(Kind::malformed, std::move(text), 0); }
  static AIError timedOut(std::int64_t seconds) { return AIError(Kind::timedOut, {}, seconds); }

  Kind kind() const noexcept { return kind_; }
  // The payload text; empty for timedOut.
  const std::string& text() const noexcept { return text_; }
  // The payload of timedOut in whole seconds; 0 for the other kinds.
  std::int64_t seconds() const noexcept { return seconds_; }

  // The error's description, e.g. "AI call failed: " followed by the text.
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // Same kind and equal payload.
  bool operator==(const AIError& other) const noexcept {
    return kind_ == other.kind_ && text_ == other.text_ && seconds_ == other.seconds_;
  }

 protected:
  AIError(Kind kind, std::string text, std::int64_t seconds);

 private:
  Kind kind_;
  std::string text_;
  std::int64_t seconds_;
  std::string description_;
};

// The name of a kind ("unavailable", "timedOut", ...), for logs and error reports.
std::string_view toString(AIError::Kind kind);

}  // namespace cvn::ai
