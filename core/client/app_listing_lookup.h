#pragma once
// App icons and release dates from the public store lookup service, looked up in slices of at most
// 150 app IDs through a bare transport (no credentials, no retries). `fetch` never fails: failed
// slices and unreadable members leave entries or fields out. Thread-safe; the lookup host is a
// process-wide setting guarded by a lock. Only CancellationError and std::bad_alloc escape
// `fetch`.

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/client/http.h"

namespace cvn::client {

struct AppListing {
  std::optional<std::string> icon;  // the icon image URL, as the service gives it
  std::optional<std::chrono::system_clock::time_point> released;  // current version's release

  bool operator==(const AppListing&) const = default;

  // The listings of the apps the service reported, keyed by app ID. IDs that are not all ASCII
  // digits are never sent (they cannot be app IDs) and get no entry. An empty list sends nothing.
  // Cancellation is passed on (CancellationError); every other failure only skips its slice.
  static std::map<std::string, AppListing> fetch(const std::vector<std::string>& ids,
                                                 HTTPTransport& transport, std::stop_token stop);

  // What `fetch` found, and which IDs it could not ask about: those of slices whose request failed
  // or was answered with a status other than 200, with the first such failure in words.
  struct Lookup {
    std::map<std::string, AppListing> listings;
    std::vector<std::string> failed;
    std::string failure;
  };
  static Lookup lookUp(const std::vector<std::string>& ids, HTTPTransport& transport, std::stop_token stop);

  // The lookup service's host ("itunes.apple.com" unless changed).
  static std::string lookupHost();
  static void setLookupHost(std::string host);

  // The listings read from one answer body (empty when the body is unreadable).
  static std::map<std::string, AppListing> parseAnswer(const std::string& body);
};

}  // namespace cvn::client
