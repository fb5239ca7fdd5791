/*
 * Decides whether the process runs in demo mode and, for requests handed to intercept, answers
 * them through a registered hook, refuses them or leaves them to the network. The hook, the report
 * host and the test overrides sit in one mutex-guarded state. Both switches consult the override
 * there first and fall back to a cached environment reading. intercept does not look at the
 * switch, so its caller must ask isEnabled first.
 */
#include "core/client/demo_mode.h"

#include <cstdlib>
#include <mutex>

#include "core/api/url.h"
#include "core/client/app_listing_lookup.h"
#include "core/client/endpoint.h"

namespace cvn::client {

namespace {

struct DemoState {
  std::mutex mutex;
  DemoMode::Interceptor interceptor;
  std::string reportServiceHost;
  // Empty means no override is in force and the environment decides; false is a real answer that
  // forces demo mode off.
  std::optional<bool> override;
  std::optional<bool> onboardingOverride;
};

// getenv returns null for an unset variable, and building a string_view from null is undefined, so
// the null test must come first.
bool isExactlyOne(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

DemoState& state() {
  // Built on first use, so setInterceptor also works from another file's static initialiser,
  // whatever order those run in.
  static DemoState s;
  return s;
}

}  // namespace

std::filesystem::path DemoMode::directory(const platform::Folders& folders) { return folders.appCache() / "Demo"; }

std::filesystem::path DemoMode::directory() { return directory(platform::Folders::current()); }

std::filesystem::path DemoMode::iconsDirectory(const platform::Folders& folders) {
  return directory(folders) / "Icons";
}

std::filesystem::path DemoMode::iconsDirectory() { return iconsDirectory(platform::Folders::current()); }

bool DemoMode::isEnabledIn(const platform::Environment& env) {
  auto it = env.find("CVN_DEMO");
  return it != env.end() && it->second == "1";
}

bool DemoMode::isOnboardingIn(const platform::Environment& env) {
  auto it = env.find("CVN_DEMO_ONBOARDING");
  return isEnabledIn(env) && it != env.end() && it->second == "1";
}

bool DemoMode::isOnboarding() {
  {
    std::lock_guard lock(state().mutex);
    if (state().override) return *state().override && state().onboardingOverride.value_or(false);
  }
  // isEnabled locks the same non-recursive mutex, so this call must stay outside the locked block
  // above or it would deadlock.
  static const bool onboarding = isEnabled() && isExactlyOne(std::getenv("CVN_DEMO_ONBOARDING"));
  return onboarding;
}

bool DemoMode::isEnabled() {
  {
    std::lock_guard lock(state().mutex);
    if (state().override) return *state().override;
  }
  static const bool enabled = isExactlyOne(std::getenv("CVN_DEMO"));
  return enabled;
}

std::optional<HTTPResponse> DemoMode::intercept(const HTTPRequest& request, std::stop_token stop) {
  auto parts = api::splitURL(request.url);
  if (!parts || !parts->host || parts->host->empty()) return std::nullopt;
  const std::string host(*parts->host);

  Interceptor interceptor;
  std::string reportHost;
  {
    // The hook is copied under the lock and called after its release. It may then run long or call
    // back into DemoMode without deadlock, and a concurrent setInterceptor cannot destroy it
    // mid-call.
    std::lock_guard lock(state().mutex);
    interceptor = state().interceptor;
    reportHost = state().reportServiceHost;
  }
  if (!reportHost.empty() && host == reportHost)
    throw TransportError(TransportError::Code::notConnectedToInternet,
                         "The Internet connection appears to be offline.");
  if (host == Endpoint::host || host == AppListing::lookupHost()) {
    // Fail closed: without the demo server nothing may reach the real services.
    if (!interceptor)
      throw TransportError(TransportError::Code::notConnectedToInternet,
                           "Demo mode: no demo server is registered, so " + host + " is not contacted");
    if (auto answer = interceptor(request, stop)) return answer;
    throw TransportError(TransportError::Code::notConnectedToInternet,
                         "Demo mode: the demo server gave no answer, so " + host + " is not contacted");
  }
  return std::nullopt;
}

void DemoMode::setInterceptor(Interceptor interceptor) {
  std::lock_guard lock(state().mutex);
  state().interceptor = std::move(interceptor);
}

void DemoMode::setReportServiceHost(std::string host) {
  std::lock_guard lock(state().mutex);
  state().reportServiceHost = std::move(host);
}

std::string DemoMode::reportServiceHost() {
  std::lock_guard lock(state().mutex);
  return state().reportServiceHost;
}

DemoMode::ScopedOverride::ScopedOverride(bool enabled, bool onboarding) {
  std::lock_guard lock(state().mutex);
  // Each object saves what it found, so nested overrides must end in reverse order: with true
  // outside and false inside, ending the inner one brings back true.
  previous_ = state().override;
  previousOnboarding_ = state().onboardingOverride;
  state().override = enabled;
  state().onboardingOverride = onboarding;
}

DemoMode::ScopedOverride::~ScopedOverride() {
  std::lock_guard lock(state().mutex);
  state().override = previous_;
  state().onboardingOverride = previousOnboarding_;
}

}  // namespace cvn::client
