#pragma once
// Test helpers of the review operations: customer-review resources and pages as App Store Connect
// writes them, the request lines of endpoints, and a real ASCClient over a scripted transport (as
// a GoogleTest fixture). Test-only; a fixture is used from one test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/asc_client.h"
#include "core/client/endpoint.h"
#include "testing/manual_clock.h"
#include "testing/scripted_transport.h"
#include "testing/test_keys.h"

namespace cvn::reviews::testing {

using api::JSONValue;

// "GET /path?query" of `endpoint`, as the scripted transport keys its routes.
inline std::string getLine(const client::Endpoint& endpoint) {
  const std::string prefix = "https://" + std::string(client::Endpoint::host);
  return "GET " + endpoint.url().substr(prefix.size());
}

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

class ScriptedReviewsTest : public ::testing::Test {
 protected:
  void on(const client::Endpoint& endpoint, std::string body) {
    transport->on(getLine(endpoint), cvn::testing::ScriptedAnswer::status(200, std::move(body)));
  }
  void on(std::string line, cvn::testing::ScriptedAnswer answer) { transport->on(std::move(line), std::move(answer)); }
  // The relationship read of the reply check answers that review `id` has reply `replyID` (none:
  // null data).
  void replyCheck(const std::string& id, std::optional<std::string> replyID) {
    JSONValue data = replyID ? JSONValue::object({{"type", "customerReviewResponses"}, {"id", *replyID}}) : JSONValue();
    transport->on("GET /v1/customerReviews/" + id + "/relationships/response",
                  cvn::testing::ScriptedAnswer::status(200, JSONValue::object({{"data", data}}).serialized()));
  }
  std::vector<std::string> lines() const { return transport->requestLines(); }

  static const std::string& pem() {
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }

  std::shared_ptr<cvn::testing::ScriptedTransport> transport = std::make_shared<cvn::testing::ScriptedTransport>();
  cvn::testing::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'711'879'200'750))};
  std::shared_ptr<client::ASCClient> client = std::make_shared<client::ASCClient>(
      client::ASCCredentials{"issuer", "KEY1", pem()}, transport, client::RetryPolicy::immediate(), clock.function());
};

}  // namespace cvn::reviews::testing
