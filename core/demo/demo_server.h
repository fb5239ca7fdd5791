#pragma once
// DemoServer: the in-process App Store Connect of demo mode, an HTTPTransport that the real
// ASCClient (and every feature above it) runs on unchanged. Its first request fills the store
// from the demo world; each request is then offered to the routes that App Store Connect computes
// (prices, sales reports) and otherwise served by the store's generic routes. It also answers the public
// app lookup. Writes change only memory: every new server starts again from the demo world.
// Thread-safe: requests are served one at a time under one lock, which nothing inside holds
// while waiting (the store is plain memory; only the first request may prepare the demo folder).
// `send` throws TransportError for hosts other than the two it serves; every served request gets
// an answer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/http.h"
#include "core/demo/demo_store.h"

namespace cvn::demo {

struct DemoServerOptions {
  // The current time: seeding dates, server dates, created resources. Empty: the system clock.
  DemoStore::Clock now;
  // Runs once, inside the first request and before seeding, with the current time: where the
  // demo folder is prepared when it is missing. Empty: nothing. (Run again by the next request
  // when it or the seeding threw.)
  std::function<void(DemoStore::TimePoint)> prepareFolder;
  // The demo apps' icons, which the app lookup names. Empty: DemoMode::iconsDirectory().
  std::filesystem::path iconsFolder;
  // Fill the store from the demo world on the first request. Tests of the generic routes turn
  // it off to start from an empty store.
  bool seed = true;
};

class DemoServer final : public client::HTTPTransport {
 public:
  using TimePoint = DemoStore::TimePoint;

  using Options = DemoServerOptions;

  explicit DemoServer(Options options = {});

  // The App Store Connect API host: route(); the public lookup host: the demo world's lookup
  // answer; any other host: TransportError cannotConnect. Headers and time-out are not read.
  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override;

  // Fills the store once (the first call that completes; later calls do nothing).
  void seedIfNeeded();

  // Answers one App Store Connect request (seeding first when that has not happened yet). GET
  // requests only read the store and are answered side by side, as App Store Connect answers
  // them; the others one at a time.
  client::HTTPResponse route(const client::HTTPRequest& request);

  // Runs `f` with the store under the server's lock, seeding first: for tests and for reading
  // what the features wrote. `f` must not call back into the server.
  template <class F>
  decltype(auto) withStore(F&& f) {
    std::lock_guard lock(mutex_);
    seedLocked();
    return std::forward<F>(f)(store_);
  }

 private:
  void seedLocked();
  client::HTTPResponse routeLocked(const client::HTTPRequest& request);

  Options options_;
  std::shared_mutex mutex_;  // shared: GET requests once seeded; exclusive: everything else
  DemoStore store_;
  bool seeded_ = false;
};

// The routes App Store Connect computes rather than stores: given the method, every path segment
// (the version segment first), the query, the decoded body and the store, an answer or nullopt
// for the generic routes: territories, sales reports, price points and their equalizations, price
// schedules and subscription prices.
std::optional<client::HTTPResponse> specialRoute(std::string_view method, const std::vector<std::string>& segments,
                                                 const QueryPairs& query, const std::optional<api::JSONValue>& body,
                                                 DemoStore& store);

}  // namespace cvn::demo
