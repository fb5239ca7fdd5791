// ASCError messages and queries.

#include "core/api/asc_error.h"

#include <fmt/format.h>

namespace cvn::api {

std::string ASCAPIError::message() const {
  // A detail that is present but empty still hides title and code, which is how an api error with
  // objects can end up showing only its HTTP status.
  if (detail) return *detail;
  if (title) return *title;
  if (code) return *code;
  return "Unknown App Store Connect error";
}

std::string_view toString(ASCError::Kind kind) {
  using Kind = ASCError::Kind;
  // There is no default case, so a compiler can warn when a new Kind is not named here. The return
  // after the switch covers a value outside the enumerators.
  switch (kind) {
    case Kind::api: return "api";
    case Kind::unauthorized: return "unauthorized";
    case Kind::transport: return "transport";
    case Kind::writeOutcomeUnknown: return "writeOutcomeUnknown";
    case Kind::decoding: return "decoding";
    case Kind::pagination: return "pagination";
    case Kind::tooManyPages: return "tooManyPages";
    case Kind::foreignLink: return "foreignLink";
    case Kind::invalidCredentials: return "invalidCredentials";
    case Kind::notFound: return "notFound";
    case Kind::ambiguous: return "ambiguous";
    case Kind::invalidInput: return "invalidInput";
    case Kind::rateLimited: return "rateLimited";
  }
  return "unknown";
}

// Like the other factories, fills the members first and calls describe() last, because the message
// is built from them once and then stored. number_ holds the status here, but the page in
// pagination() and the limit in tooManyPages().
ASCError ASCError::api(int status, std::vector<ASCAPIError> errors) {
  ASCError e(Kind::api);
  e.number_ = status;
  e.errors_ = std::move(errors);
  e.describe();
  return e;
}

// number_ stays 0 for this kind, so status() does not give 401; the number appears only in the
// message text.
ASCError ASCError::unauthorized(std::vector<ASCAPIError> errors) {
  ASCError e(Kind::unauthorized);
  e.errors_ = std::move(errors);
  e.describe();
  return e;
}

ASCError ASCError::transport(std::string description) {
  ASCError e(Kind::transport);
  e.text_ = std::move(description);
  e.describe();
  return e;
}

// The reason goes into text_, the same member that text() and message() read.
ASCError ASCError::writeOutcomeUnknown(std::string method, std::string path, std::string reason) {
  ASCError e(Kind::writeOutcomeUnknown);
  e.method_ = std::move(method);
  e.path_ = std::move(path);
  e.text_ = std::move(reason);
  e.describe();
  return e;
}

ASCError ASCError::decoding(std::string path, std::string message) {
  ASCError e(Kind::decoding);
  e.path_ = std::move(path);
  e.text_ = std::move(message);
  e.describe();
  return e;
}

// The cause moves into a shared const object, since an ASCError cannot contain another by value;
// copies of the outer error share it. It must be set before describe(), which dereferences it
// without a null check.
ASCError ASCError::pagination(int page, ASCError underlying) {
  ASCError e(Kind::pagination);
  e.number_ = page;
  e.underlying_ = std::make_shared<const ASCError>(std::move(underlying));
  e.describe();
  return e;
}

ASCError ASCError::tooManyPages(int limit) {
  ASCError e(Kind::tooManyPages);
  e.number_ = limit;
  e.describe();
  return e;
}

ASCError ASCError::foreignLink(std::string link) {
  ASCError e(Kind::foreignLink);
  e.text_ = std::move(link);
  e.describe();
  return e;
}

ASCError ASCError::invalidCredentials(std::string message) {
  ASCError e(Kind::invalidCredentials);
  e.text_ = std::move(message);
  e.describe();
  return e;
}

ASCError ASCError::notFound(std::string message) {
  ASCError e(Kind::notFound);
  e.text_ = std::move(message);
  e.describe();
  return e;
}

ASCError ASCError::ambiguous(std::string message, std::vector<std::string> candidates) {
  ASCError e(Kind::ambiguous);
  e.text_ = std::move(message);
  e.candidates_ = std::move(candidates);
  e.describe();
  return e;
}

ASCError ASCError::invalidInput(std::string message) {
  ASCError e(Kind::invalidInput);
  e.text_ = std::move(message);
  e.describe();
  return e;
}

ASCError ASCError::rateLimited() {
  ASCError e(Kind::rateLimited);
  e.describe();
  return e;
}

// Builds description_ from the kind and its payload. what() hands out a pointer into that string,
// so the pointer is valid only while the error object lives and is not assigned to.
void ASCError::describe() {
  switch (kind_) {
    case Kind::api: {
      std::string joined;
      // Messages "CODE" and "d" join to "CODE; d". One empty message joins to nothing and gives
      // the status text, while two empty ones give "; ".
      for (std::size_t i = 0; i < errors_.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += errors_[i].message();
      }
      // "; " alone still counts as text: only an empty join falls back to the status.
      description_ = joined.empty() ? fmt::format("App Store Connect returned HTTP {}", number_) : joined;
      break;
    }
    case Kind::unauthorized:
      // Only the first error object is shown, though errors() keeps them all. The empty test must
      // come first because front() needs an element.
      description_ = "App Store Connect rejected the credentials (401): " +
                     (errors_.empty() ? std::string("the API key was refused") : errors_.front().message());
      break;
    case Kind::transport: description_ = "Network error: " + text_; break;
    case Kind::writeOutcomeUnknown:
      description_ = method_ + " " + path_ + " did not confirm (" + text_ + "); it may or may not have been applied";
      break;
    case Kind::decoding: description_ = "Unexpected response from " + path_ + ": " + text_; break;
    case Kind::pagination:
      // Uses the finished message of the inner error, so nested paginations read from the
      // outermost page to the innermost cause.
      description_ =
          fmt::format("Page {} failed, no partial result returned: {}", number_, underlying_->description_);
      break;
    case Kind::tooManyPages:
      description_ = fmt::format("Stopped after {} pages; refusing to return a possibly incomplete list", number_);
      break;
    case Kind::foreignLink: description_ = "Refused to follow a pagination link outside the ASC API: " + text_; break;
    case Kind::invalidCredentials:
    case Kind::notFound:
    case Kind::invalidInput: description_ = text_; break;
    case Kind::ambiguous: {
      // With no candidates the message ends right after the colon and space.
      description_ = text_ + " matches several: ";
      for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (i > 0) description_ += ", ";
        description_ += candidates_[i];
      }
      break;
    }
    case Kind::rateLimited:
      description_ = "App Store Connect rate limit reached (429); the quota is hourly, try again later";
      break;
  }
}

std::vector<std::string> ASCError::apiErrorCodes() const {
  std::vector<std::string> codes;
  // Follows pagination wrappers down to the first error of another kind. The pointer stays valid
  // because this error holds the chain through its shared pointers.
  const ASCError* e = this;
  while (e->kind_ == Kind::pagination && e->underlying_) e = e->underlying_.get();
  if (e->kind_ == Kind::api || e->kind_ == Kind::unauthorized) {
    // Codes keep the order of the error objects, duplicates included. Objects without a code are
    // skipped, so positions need not match errors().
    for (const auto& object : e->errors_) {
      if (object.code) codes.push_back(*object.code);
    }
  }
  return codes;
}

bool ASCError::isStateError() const {
  for (const auto& code : apiErrorCodes()) {
    // A case-sensitive prefix test: "STATE_ERROR.ENTITY_STATE_INVALID" matches, "ENTITY_ERROR" and
    // "state_error" do not.
    if (code.starts_with("STATE_ERROR")) return true;
  }
  return false;
}

// description_ is not compared because it follows from the members that are. A new payload member
// must be added here by hand.
bool operator==(const ASCError& a, const ASCError& b) {
  if (a.kind_ != b.kind_ || a.number_ != b.number_ || a.errors_ != b.errors_ || a.text_ != b.text_ ||
      a.method_ != b.method_ || a.path_ != b.path_ || a.candidates_ != b.candidates_) {
    return false;
  }
  // Two null causes are equal and a single null is not. Past this line both pointers are set, so
  // causes are compared by content at every depth, not by address.
  if (a.underlying_ == nullptr || b.underlying_ == nullptr) return a.underlying_ == b.underlying_;
  return *a.underlying_ == *b.underlying_;
}

}  // namespace cvn::api
