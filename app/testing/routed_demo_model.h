#pragma once
// Test helper: an AppModel over the demo account whose requests reach the in-process demo server
// unless a test answers them first, by URL path, with a scripted (or held) answer. On top of
// ModelFixture (in-memory stores, manual clock at the demo's fixed instant, folders and preferences
// in a temporary folder). Thread-safe as the transports are.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/testing/app_model_fixture.h"
#include "core/client/vendor_numbers.h"
#include "core/demo/demo_account.h"
#include "core/demo/testing/demo_fixture.h"

namespace cvn::app::testing {

// The path of an absolute URL, without its query ("/v1/apps", "/lookup").
inline std::string pathOf(const std::string& url) {
  const std::size_t start = url.find('/', url.find("//") + 2);
  if (start == std::string::npos) return "/";
  return url.substr(start, url.find('?', start) - start);
}

struct DemoModelFixture : ModelFixture {
  DemoModelFixture() {
    store = std::make_shared<client::InMemoryCredentialStore>(std::vector<client::Account>{demo::demoAccount()},
                                                              demo::demoAccount().credentials.keyID);
    transport->otherwise(cvn::testing::ScriptedAnswer(
        [server = server, routes = routes](const client::HTTPRequest& request, std::stop_token stop) {
          const std::string path = pathOf(request.url);
          std::optional<cvn::testing::ScriptedAnswer> answer;
          {
            std::lock_guard lock(routes->mutex);
            if (auto found = routes->answers.find(path); found != routes->answers.end()) answer = found->second;
          }
          return answer ? (*answer)(request, stop) : server->send(request, stop);
        }));
  }

  // Answers every request whose URL path is `path` (query left aside) with `answer`.
  void onPath(const std::string& path, cvn::testing::ScriptedAnswer answer) {
    std::lock_guard lock(routes->mutex);
    routes->answers.insert_or_assign(path, std::move(answer));
  }

  // Stores the demo account's vendor number for its key, as the Settings pane does.
  void storeVendorNumber() {
    platform::Preferences prefs = preferences();
    client::VendorNumbers::setVendorNumber(std::string(client::DemoMode::vendorNumber),
                                           demo::demoAccount().credentials.keyID, prefs);
  }

  // Requests whose path is `path`.
  int countPath(const std::string& path) const {
    int count = 0;
    for (const client::HTTPRequest& request : transport->requests()) {
      if (pathOf(request.url) == path) ++count;
    }
    return count;
  }

  struct Routes {
    std::mutex mutex;
    std::map<std::string, cvn::testing::ScriptedAnswer> answers;
  };
  std::shared_ptr<demo::DemoServer> server = demo::testing::seededDemo().server;
  std::shared_ptr<Routes> routes = std::make_shared<Routes>();
};

}  // namespace cvn::app::testing
