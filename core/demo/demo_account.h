#pragma once
// The demo account and the credential stores of demo mode. The demo account ("Tidepool Software",
// key ID DemoMode::keyID) carries a P-256 key made fresh in every process, held in memory only: it
// signs bearer tokens as any key does, and never reaches the keychain, a file or a log.
// DemoCredentialStore shows that one account and ignores writes; in the demo's first-run
// walk-through it is an in-memory store that starts empty. Everything here is thread-safe
// (one-time initialisation; the walk-through store has its own lock) and nothing throws, except
// that a failure of OpenSSL to make the key throws std::runtime_error.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client/account.h"
#include "core/client/credential_store.h"
#include "core/client/demo_mode.h"
#include "core/platform/environment.h"
#include "core/platform/keychain.h"

namespace cvn::demo {

inline constexpr std::string_view demoAccountName = "Tidepool Software";

// The demo account, made once per process on first use.
const client::Account& demoAccount();

// The accounts added during the demo's first-run walk-through: empty, no default, made once per
// process on first use.
client::InMemoryCredentialStore& onboardingStore();

// A new P-256 private key as PKCS#8 PEM whose public point is compact-representable (its y
// coordinate is the smaller of y and p - y, so x alone names the point).
std::string makeCompactP256KeyPEM();

class DemoCredentialStore final : public client::CredentialStore {
 public:
  // `onboarding`: the walk-through's in-memory store instead of the one demo account.
  explicit DemoCredentialStore(bool onboarding = client::DemoMode::isOnboarding()) : onboarding_(onboarding) {}

  // The walk-through's accounts, else the demo account alone.
  std::vector<client::Account> accounts() override;
  // Walk-through: stored in memory (replacing the account of the same key ID); else ignored.
  void save(const client::Account& account) override;
  void remove(const std::string& keyID) override;
  // Walk-through: the in-memory default (none at first); else DemoMode::keyID.
  std::optional<std::string> defaultKeyID() override;
  void setDefaultKeyID(const std::optional<std::string>& keyID) override;

 private:
  bool onboarding_;
};

namespace CredentialStores {

// The credential store of the process: a DemoCredentialStore in demo mode, else the keychain's
// store over `keychain`.
std::shared_ptr<client::CredentialStore> current(std::shared_ptr<platform::Keychain> keychain);
// The same choice made from `env` (CVN_DEMO, CVN_DEMO_ONBOARDING) instead of the process's flags.
std::shared_ptr<client::CredentialStore> current(const platform::Environment& env,
                                                 std::shared_ptr<platform::Keychain> keychain);

}  // namespace CredentialStores

}  // namespace cvn::demo
