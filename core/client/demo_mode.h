#pragma once
// The demo switch, the demo account's fixed names and folder, and the hook through which the
// in-process demo server answers requests in place of the network. The demo library registers its hook at start-up with setInterceptor, so this
// library never depends on demo code. Thread-safe. `intercept` throws TransportError
// (notConnectedToInternet) for hosts that must not be reached in demo mode, and whatever the hook
// throws.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/client/http.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"

namespace cvn::client {

class DemoMode {
 public:
  using Interceptor = std::function<std::optional<HTTPResponse>(const HTTPRequest&, std::stop_token)>;

  // The demo account's key ID, issuer ID (a placeholder: all zeros but the UUID's version and
  // variant digits) and vendor number.
  static constexpr std::string_view keyID = "DEMO7K2Q9P";
  static constexpr std::string_view issuerID = "00000000-0000-4000-8000-000000000000";
  static constexpr std::string_view vendorNumber = "89012345";

  // True when the process environment holds CVN_DEMO = "1" exactly. Read once, on first use.
  static bool isEnabled();
  // The same rule applied to a given environment.
  static bool isEnabledIn(const platform::Environment& env);

  // The first-run walk-through of demo mode: demo mode is on and CVN_DEMO_ONBOARDING = "1"
  // exactly. Read once, on first use; always false outside demo mode.
  static bool isOnboarding();
  static bool isOnboardingIn(const platform::Environment& env);

  // The demo folder "Corvane/Demo" under Caches: the demo's change sets, sales cache and ladders.
  static std::filesystem::path directory(const platform::Folders& folders);
  static std::filesystem::path directory();
  // The demo apps' icons: directory() / "Icons".
  static std::filesystem::path iconsDirectory(const platform::Folders& folders);
  static std::filesystem::path iconsDirectory();

  // The demo answer to `request`, or nullopt when the network should serve it:
  // - host is the App Store Connect API host or the store lookup host: the registered hook's
  //   answer; with no hook registered, or when the hook gives no answer, it throws
  //   TransportError(notConnectedToInternet), so that nothing reaches the network;
  // - host is the error-report service host: throws TransportError(notConnectedToInternet);
  // - any other host, or no host: nullopt.
  // Hosts are compared as exact texts.
  static std::optional<HTTPResponse> intercept(const HTTPRequest& request, std::stop_token stop);

  // Registers the demo server's hook (an empty function removes it).
  static void setInterceptor(Interceptor interceptor);

  // The host of the error-report service; empty (the default) means none.
  static void setReportServiceHost(std::string host);
  static std::string reportServiceHost();

  // Tests: forces the switch (and the walk-through flag) on or off for the life of the object,
  // then restores both.
  class ScopedOverride {
   public:
    explicit ScopedOverride(bool enabled, bool onboarding = false);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

   private:
    std::optional<bool> previous_;
    std::optional<bool> previousOnboarding_;
  };
};

}  // namespace cvn::client
