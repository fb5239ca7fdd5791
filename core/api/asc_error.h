#pragma once
// The core's error vocabulary: ASCAPIError is one error object of a failed App Store Connect
// answer; ASCError is the one exception the core throws for everything that goes wrong with App
// Store Connect or with the user's request. what() is the error's fixed user-facing message.
// Plain values; thread-safe to copy and read.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_fields.h"
#include "core/api/json_value.h"

namespace cvn::api {

struct ASCAPIError {
  struct Source {
    std::optional<std::string> pointer{};
    std::optional<std::string> parameter{};

    static constexpr auto fields =
        cvn::api::fields(field("pointer", &Source::pointer), field("parameter", &Source::parameter));
    friend bool operator==(const Source&, const Source&) = default;
  };

  std::optional<std::string> status{};
  std::optional<std::string> code{};
  std::optional<std::string> title{};
  std::optional<std::string> detail{};
  std::optional<Source> source{};

  static constexpr auto fields = cvn::api::fields(
      field("status", &ASCAPIError::status), field("code", &ASCAPIError::code), field("title", &ASCAPIError::title),
      field("detail", &ASCAPIError::detail), field("source", &ASCAPIError::source));

  // detail, else title, else code, else "Unknown App Store Connect error" (empty texts used as they are).
  std::string message() const;
  friend bool operator==(const ASCAPIError&, const ASCAPIError&) = default;
};

class ASCError : public std::exception {
 public:
  // In declaration order.
  enum class Kind {
    api,
    unauthorized,
    transport,
    writeOutcomeUnknown,
    decoding,
    pagination,
    tooManyPages,
    foreignLink,
    invalidCredentials,
    notFound,
    ambiguous,
    invalidInput,
    rateLimited,
  };

  static ASCError api(int status, std::vector<ASCAPIError> errors);
  static ASCError unauthorized(std::vector<ASCAPIError> errors);
  static ASCError transport(std::string description);
  static ASCError writeOutcomeUnknown(std::string method, std::string path, std::string reason);
  static ASCError decoding(std::string path, std::string message);
  static ASCError pagination(int page, ASCError underlying);
  static ASCError tooManyPages(int limit);
  static ASCError foreignLink(std::string link);
  static ASCError invalidCredentials(std::string message);
  static ASCError notFound(std::string message);
  static ASCError ambiguous(std::string message, std::vector<std::string> candidates);
  static ASCError invalidInput(std::string message);
  static ASCError rateLimited();

  Kind kind() const noexcept { return kind_; }

  // Payloads; each is meaningful for the kinds named.
  int status() const noexcept { return number_; }                                      // api
  const std::vector<ASCAPIError>& errors() const noexcept { return errors_; }          // api, unauthorized
  const std::string& text() const noexcept { return text_; }  // transport, foreignLink, invalidCredentials, notFound, ambiguous, invalidInput
  const std::string& method() const noexcept { return method_; }                       // writeOutcomeUnknown
  const std::string& path() const noexcept { return path_; }                           // writeOutcomeUnknown, decoding
  const std::string& reason() const noexcept { return text_; }                         // writeOutcomeUnknown
  const std::string& message() const noexcept { return text_; }                        // decoding and the message kinds
  int page() const noexcept { return number_; }                                        // pagination
  const ASCError* underlying() const noexcept { return underlying_.get(); }            // pagination
  int limit() const noexcept { return number_; }                                       // tooManyPages
  const std::vector<std::string>& candidates() const noexcept { return candidates_; }  // ambiguous

  // The user-facing message.
  std::string errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The `code` members of the API error objects inside (through pagination at any depth).
  std::vector<std::string> apiErrorCodes() const;
  // One of apiErrorCodes() begins with "STATE_ERROR".
  bool isStateError() const;

  friend bool operator==(const ASCError& a, const ASCError& b);

 private:
  explicit ASCError(Kind kind) : kind_(kind) {}
  void describe();

  Kind kind_;
  int number_ = 0;
  std::vector<ASCAPIError> errors_{};
  std::string text_{};
  std::string method_{};
  std::string path_{};
  std::shared_ptr<const ASCError> underlying_{};
  std::vector<std::string> candidates_{};
  std::string description_{};
};

// The name of a kind ("api", "rateLimited", ...), for logs and error reports.
std::string_view toString(ASCError::Kind kind);

}  // namespace cvn::api
