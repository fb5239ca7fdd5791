/*
 * Checks the demo switch, the routing of requests by host, and the transport's use of the hook.
 * The switch tests pass environments in directly, so they depend neither on the real process
 * environment nor on its cached reading. The other tests share a fixture that installs a recording
 * hook in process-wide state and clears it again, and the last one uses a loopback server to show
 * whether a request really went out.
 */
#include "core/client/demo_mode.h"

#include <gtest/gtest.h>

#include "core/client/app_listing_lookup.h"
#include "core/client/url_session_transport.h"
#include "testing/loopback_server.h"

namespace cvn::client {
namespace {

using cvn::testing::LoopbackServer;
using cvn::testing::ScriptedReply;

HTTPRequest get(std::string url) { return HTTPRequest{"GET", std::move(url), {}, std::nullopt, 5}; }

// A type of its own lets a test tell an exception thrown by the hook from one raised by the
// transport.
struct HookFailure : std::runtime_error {
  HookFailure() : std::runtime_error("demo hook failed") {}
};

// Registers a hook that answers 299 "demo" and counts its calls; restores the process-wide
// settings afterwards.
class DemoModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DemoMode::setInterceptor([this](const HTTPRequest& request, std::stop_token) -> std::optional<HTTPResponse> {
      // Recorded before the throw below, so a request that makes the hook fail is counted too.
      seen.push_back(request.url);
      if (request.url.find("/fail") != std::string::npos) throw HookFailure();
      return HTTPResponse{299, "demo", std::nullopt};
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be removed before the fixture is destroyed; a
    // later call would otherwise use a dangling pointer.
    DemoMode::setInterceptor({});
    DemoMode::setReportServiceHost({});
    AppListing::setLookupHost(savedLookupHost);
  }

  std::vector<std::string> seen;
  // Initialised when the fixture is constructed, before the test body can change the host, so
  // TearDown puts back the earlier value.
  std::string savedLookupHost = AppListing::lookupHost();
};

TEST(DemoModeSwitchTest, IsOnOnlyForExactlyOne) {
  EXPECT_TRUE(DemoMode::isEnabledIn({{"CVN_DEMO", "1"}}));
  // Nothing is trimmed or parsed as a number: " 1" and "01" leave demo mode off just as "yes"
  // does.
  for (std::string value : {"", "0", "true", "yes", " 1", "1 ", "01", "11"})
    EXPECT_FALSE(DemoMode::isEnabledIn({{"CVN_DEMO", value}})) << '"' << value << '"';
  EXPECT_FALSE(DemoMode::isEnabledIn({}));
  EXPECT_FALSE(DemoMode::isEnabledIn({{"CVN_DEMO_X", "1"}}));

  // The walk-through needs demo mode and its own exact "1".
  EXPECT_TRUE(DemoMode::isOnboardingIn({{"CVN_DEMO", "1"}, {"CVN_DEMO_ONBOARDING", "1"}}));
  // The walk-through's own flag is right here, but without CVN_DEMO it has no effect.
  EXPECT_FALSE(DemoMode::isOnboardingIn({{"CVN_DEMO_ONBOARDING", "1"}}));
  EXPECT_FALSE(DemoMode::isOnboardingIn({{"CVN_DEMO", "true"}, {"CVN_DEMO_ONBOARDING", "1"}}));
  EXPECT_FALSE(DemoMode::isOnboardingIn({{"CVN_DEMO", "1"}, {"CVN_DEMO_ONBOARDING", "yes"}}));
  EXPECT_FALSE(DemoMode::isOnboardingIn({{"CVN_DEMO", "1"}}));
}

TEST_F(DemoModeTest, RoutesByExactHost) {
  DemoMode::setReportServiceHost("reports.example.net");
  struct Case {
    std::string url;
    bool answered;
  };
  // The last five fall through to the network: a host in other letter case, a host that merely
  // starts with the API host, an unrelated host, and two texts without a host.
  const std::vector<Case> cases = {
      {"https://api.appstoreconnect.apple.com/v1/apps", true},
      {"https://itunes.apple.com/lookup?id=1", true},
      {"https://API.appstoreconnect.apple.com/v1/apps", false},
      {"https://api.appstoreconnect.apple.com.example.com/v1/apps", false},
      {"https://models.example.org/v1/chat", false},
      {"/v1/apps", false},
      {"mailto:someone@example.com", false},
  };
  for (const auto& c : cases) {
    auto answer = DemoMode::intercept(get(c.url), {});
    EXPECT_EQ(answer.has_value(), c.answered) << c.url;
    if (answer) {
      EXPECT_EQ(answer->body, "demo");
    }
  }
  // Only the first two cases reached the hook; the others were turned away before it was called.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DemoModeTest, KeepsErrorReportsAndUnhookedRequestsOnTheMachine) {
  DemoMode::setReportServiceHost("reports.example.net");
  try {
    DemoMode::intercept(get("https://reports.example.net/submit"), {});
    ADD_FAILURE() << "report request not refused";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code(), TransportError::Code::notConnectedToInternet);
  }
  // The report host is refused before the hook is considered, so the registered hook saw nothing.
  EXPECT_TRUE(seen.empty());

  DemoMode::setInterceptor({});
  for (std::string url : {"https://api.appstoreconnect.apple.com/v1/apps", "https://itunes.apple.com/lookup?id=1"}) {
    try {
      DemoMode::intercept(get(url), {});
      ADD_FAILURE() << url << " not refused without a hook";
    } catch (const TransportError& error) {
      EXPECT_EQ(error.code(), TransportError::Code::notConnectedToInternet);
    }
  }
  // Without a hook just the claimed hosts are refused; a foreign host still goes to the network.
  EXPECT_FALSE(DemoMode::intercept(get("https://elsewhere.example.com/"), {}));

  // A hook that gives no answer for a request it claims does not let it through to the network.
  DemoMode::setInterceptor([](const HTTPRequest&, std::stop_token) { return std::optional<HTTPResponse>(); });
  try {
    DemoMode::intercept(get("https://api.appstoreconnect.apple.com/v1/apps"), {});
    ADD_FAILURE() << "an unanswered API request was let through";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code(), TransportError::Code::notConnectedToInternet);
  }
}

TEST_F(DemoModeTest, TransportConsultsTheHookOnlyInDemoMode) {
  LoopbackServer server([](const auto&) { return ScriptedReply(200, "network"); });
  AppListing::setLookupHost("127.0.0.1");  // lets the hook claim the loopback server's host
  URLSessionTransport transport;
  std::string claimed = server.url("/lookup?id=1");
  std::string unclaimed = "http://localhost:" + std::to_string(server.port()) + "/other";
  {
    DemoMode::ScopedOverride demo(true);
    EXPECT_EQ(transport.send(get(claimed), {}).body, "demo");
    // Must be checked before the unclaimed request below, which does open a connection.
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_EQ(transport.send(get(unclaimed), {}).body, "network");
    // The hook's exception passes through both intercept and the transport with its type
    // unchanged.
    EXPECT_THROW(transport.send(get(server.url("/fail")), {}), HookFailure);
  }
  {
    DemoMode::ScopedOverride demo(false);
    // The block above already left two entries, for /lookup and /fail, so the check compares with
    // this count and not with zero.
    std::size_t hookCalls = seen.size();
    EXPECT_EQ(transport.send(get(claimed), {}).body, "network");
    EXPECT_EQ(seen.size(), hookCalls);
  }
}

}  // namespace
}  // namespace cvn::client
