#pragma once
// Recorded exchanges: Cassette (the file of exchanges, JSON with sorted keys, "/" not escaped),
// Cassette::Exchange (one request and its answer, bodies as scrubbed JSON values) with its request
// key, and Scrubber (redacts personal data and chosen strings). Plain values; thread-safe to share.
// load/save throw std::system_error for file failures and cvn::api::DecodingError for content
// that is not a cassette.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/http.h"

namespace cvn::client {

// Removes personal data from recorded JSON: the string values of the sensitive keys become
// "REDACTED", and every occurrence of a replacement's key inside any string value becomes its value.
// Member names are never changed.
struct Scrubber {
  std::map<std::string, std::string> replacements;

  // "contactEmail", "contactFirstName", "contactLastName", "contactPhone", "demoAccountName",
  // "demoAccountPassword", "reviewerNickname", "email", "firstName", "lastName".
  static const std::set<std::string>& sensitiveKeys();

  api::JSONValue scrub(const api::JSONValue& value) const;
  std::string scrub(std::string_view text) const;  // the replacements alone

  bool operator==(const Scrubber&) const = default;
};

struct Cassette {
  struct Exchange {
    std::string method;
    std::string path;                              // percent-decoded, without the query
    std::vector<std::vector<std::string>> query;   // [name, value] items in URL order
    std::optional<api::JSONValue> requestBody;     // scrubbed; absent when none or not JSON
    int status = 0;
    std::optional<api::JSONValue> response;        // scrubbed; absent when not JSON (empty too)

    // "METHOD path?sorted&items" plus, with a body, one space and the body's canonical JSON.
    std::string key() const;

    // The recorded form of an exchange that took place.
    static Exchange recorded(const HTTPRequest& request, const HTTPResponse& response, const Scrubber& scrubber);
    // The form of a live request used only for its key (nothing scrubbed unless `scrubber` is
    // given; status 0, no response).
    static Exchange live(const HTTPRequest& request, const Scrubber* scrubber = nullptr);

    api::JSONValue toJSON() const;
    friend bool operator==(const Exchange&, const Exchange&) = default;
  };

  std::vector<Exchange> exchanges;

  // The canonical text: pretty-printed, members sorted at every depth, "/" not escaped.
  std::string encoded() const;
  static Cassette decode(std::string_view text);

  static Cassette load(const std::filesystem::path& file);
  // Creates missing folders, then writes the file atomically (mode 0600).
  void save(const std::filesystem::path& file) const;

  friend bool operator==(const Cassette&, const Cassette&) = default;
};

// The canonical JSON text used in cassettes and request keys.
std::string canonicalJSON(const api::JSONValue& value);

}  // namespace cvn::client
