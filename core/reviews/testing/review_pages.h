#pragma once
// Test helpers of the review operations: customer-review resources and pages as App Store Connect
// writes them, and the scripted App Store Connect (testing/scripted_asc.h) as a GoogleTest fixture.
// Test-only; a fixture is used from one test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "testing/scripted_asc.h"
#include "testing/scripted_transport.h"

namespace cvn::reviews::testing {

using api::JSONValue;
using cvn::testing::getLine;

// A customer review created at `created` (left out when empty) with `rating`; `replyID` names its
// reply in the "response" relationship.
inline JSONValue review(std::string id, std::string created, std::optional<std::string> replyID = std::nullopt,
                        int rating = 4) {
  JSONValue::Object attributes{{"rating", rating}, {"title", "Title " + id}, {"body", "Body " + id},
                               {"reviewerNickname", "nick"}, {"territory", "GBR"}};
  if (!created.empty()) attributes.emplace("createdDate", created);
  JSONValue::Object members{{"type", "customerReviews"}, {"id", id}, {"attributes", JSONValue(std::move(attributes))}};
  if (replyID) {
    members.emplace("relationships",
                    JSONValue::object({{"response", JSONValue::object({{"data", JSONValue::object({
                                                                                     {"type", "customerReviewResponses"},
                                                                                     {"id", *replyID},
                                                                                 })}})}}));
  }
  return JSONValue(std::move(members));
}

// A published reply, as an included resource.
inline JSONValue reply(std::string id, std::string body, std::string state = "PUBLISHED") {
  return JSONValue::object({{"type", "customerReviewResponses"},
                            {"id", std::move(id)},
                            {"attributes", JSONValue::object({{"responseBody", std::move(body)},
                                                              {"lastModifiedDate", "2024-03-02T10:00:00Z"},
                                                              {"state", std::move(state)}})}});
}

struct PageParts {
  std::vector<JSONValue> included{};
  std::optional<std::string> next{};
  std::optional<long long> total{};
};

// A review page of `reviews`.
inline std::string page(std::vector<JSONValue> reviews, PageParts parts = {}) {
  JSONValue::Object document{{"data", JSONValue(std::move(reviews))}};
  if (!parts.included.empty()) document.emplace("included", JSONValue(std::move(parts.included)));
  if (parts.next) document.emplace("links", JSONValue::object({{"next", *parts.next}}));
  if (parts.total) {
    document.emplace("meta", JSONValue::object({{"paging", JSONValue::object({{"total", *parts.total}})}}));
  }
  return JSONValue(std::move(document)).serialized();
}

// The scripted App Store Connect of the review tests; its clock starts at 2024-03-31 10:00:00.750
// UTC.
class ScriptedReviewsTest : public ::testing::Test, public cvn::testing::ScriptedASC {
 protected:
  ScriptedReviewsTest()
      : ScriptedASC(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'711'879'200'750))) {}

  // The relationship read of the reply check answers that review `id` has reply `replyID` (none:
  // null data).
  void replyCheck(const std::string& id, std::optional<std::string> replyID) {
    JSONValue data = replyID ? JSONValue::object({{"type", "customerReviewResponses"}, {"id", *replyID}}) : JSONValue();
    transport->on("GET /v1/customerReviews/" + id + "/relationships/response",
                  cvn::testing::ScriptedAnswer::status(200, JSONValue::object({{"data", data}}).serialized()));
  }
};

}  // namespace cvn::reviews::testing
