/*
 * Each record keeps its optional members next to a compile-time table that ties a JSON key to a
 * member pointer. Generic code can walk that table without knowing the record, and absent members
 * stay nullopt.
 */
#pragma once
// Attribute records of customer reviews and of the developer's responses to them. Read-only plain
// values; decoding throws DecodingError.

#include <cstdint>
#include <optional>
#include <string>

#include "core/api/json_fields.h"

namespace cvn::api {

struct CustomerReviewAttributes {
  std::optional<std::int64_t> rating{};  // not checked against 1...5
  std::optional<std::string> title{};
  std::optional<std::string> body{};
  std::optional<std::string> reviewerNickname{};
  std::optional<std::string> createdDate{};
  std::optional<std::string> territory{};

  using T = CustomerReviewAttributes;
  // The call is qualified because the member being declared has the same name and would hide the
  // function. A new member needs an entry here, or no key will fill it.
  static constexpr auto fields =
      cvn::api::fields(field("rating", &T::rating), field("title", &T::title), field("body", &T::body),
                       field("reviewerNickname", &T::reviewerNickname), field("createdDate", &T::createdDate),
                       field("territory", &T::territory));
};

struct CustomerReviewResponseAttributes {
  std::optional<std::string> responseBody{};
  std::optional<std::string> lastModifiedDate{};
  std::optional<std::string> state{};

  using T = CustomerReviewResponseAttributes;
  // Keys are matched exactly, so their spelling must follow the JSON.
  static constexpr auto fields = cvn::api::fields(field("responseBody", &T::responseBody),
                                                  field("lastModifiedDate", &T::lastModifiedDate),
                                                  field("state", &T::state));
};

}  // namespace cvn::api
