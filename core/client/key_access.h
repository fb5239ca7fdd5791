#pragma once
// What one account's API key can read, area by area ("apps", "reviews", "sales", "analytics"):
// one small read per area, each outcome a state (available, unavailable with a reason, needs a
// vendor number, unknown with the error's text), worded as one-line problems that name the missing
// role. KeyAccess is a plain value, thread-safe to copy and read; check() never fails except by
// cancellation (platform::CancellationError, passed on unchanged) and by running out of memory
// (std::bad_alloc, no area's reason). Reading the JSON form throws
// api::DecodingError.

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/ordered_json.h"
#include "core/client/asc_client.h"

namespace cvn::client {

struct KeyAccess {
  class State {
   public:
    // In declaration order.
    enum class Case { available, unavailable, needsVendorNumber, unknown };

    static State available() { return State(Case::available, {}); }
    static State unavailable(std::string reason) { return State(Case::unavailable, std::move(reason)); }
    static State needsVendorNumber() { return State(Case::needsVendorNumber, {}); }
    static State unknown(std::string reason) { return State(Case::unknown, std::move(reason)); }

    Case kind() const { return case_; }
    // The reason of unavailable and unknown; empty otherwise.
    const std::string& reason() const { return reason_; }

    // {"available":{}}, {"unavailable":{"_0":reason}}, ...: exactly one of the four case names.
    static State fromJSON(const api::JSONNode& node, const api::DecodePath& path);
    api::OrderedJSON toJSON() const;

    bool operator==(const State&) const = default;

   private:
    State(Case c, std::string reason) : case_(c), reason_(std::move(reason)) {}
    Case case_;
    std::string reason_;
  };

  struct Area {
    std::string id;       // "apps", "reviews", "sales", "analytics"
    std::string title;    // "Apps and metadata", ...
    std::string purpose;  // what the user loses without it
    State state = State::available();

    static constexpr auto fields =
        api::fields(api::field("id", &Area::id), api::field("title", &Area::title),
                    api::field("purpose", &Area::purpose), api::field("state", &Area::state));
    bool operator==(const Area&) const = default;
  };

  std::vector<Area> areas;                                // in probe order
  std::chrono::system_clock::time_point checked;          // the `now` of the check
  std::optional<std::string> reportsKeyID;                // when checked with a reports-key client

  // Probes, one read after another (30 s each): the apps list through `client`; then, when it
  // worked, the reviews of the first app (when there is one) through `client`, the sales reports
  // (when `vendorNumber` is usable) and the analytics report requests of the first app through
  // `reportsClient` when given, else `client`. `checked` is `now` to the microsecond (the JSON
  // form's precision).
  static KeyAccess check(ASCClient& client, ASCClient* reportsClient, const std::optional<std::string>& reportsKeyID,
                         const std::optional<std::string>& vendorNumber, std::chrono::system_clock::time_point now,
                         std::stop_token stop);

  // The state of a failed probe: unavailable "<who> cannot read it; it needs <needs>." when App
  // Store Connect refused the key (HTTP 401, which the client reports as ASCError unauthorized, or
  // 403), else unknown with the error's message.
  static State refusalReason(const std::exception& error, std::string_view needs, std::string_view who);

  // The display line of an area; nullopt for an available one.
  static std::optional<std::string> summaryLine(const Area& area);
  // The lines of the unavailable and needs-vendor-number areas, in area order.
  std::vector<std::string> problemLines() const;
  // No area is unknown (true without areas).
  bool isComplete() const;

  // {"areas":[...],"checked":<seconds since 2001-01-01 00:00:00 UTC>,"reportsKeyID":...}, compact,
  // "reportsKeyID" left out when absent.
  std::string toJSONText() const;
  static KeyAccess fromJSONText(std::string_view text);
  static KeyAccess fromJSON(const api::JSONNode& node, const api::DecodePath& path);
  api::OrderedJSON toJSON() const;

  // The application's cache under the preference "keyAccess": a JSON object from key ID to KeyAccess.
  static std::string cacheToJSONText(const std::map<std::string, KeyAccess>& cache);
  static std::map<std::string, KeyAccess> cacheFromJSONText(std::string_view text);

  bool operator==(const KeyAccess&) const = default;
};

}  // namespace cvn::client
