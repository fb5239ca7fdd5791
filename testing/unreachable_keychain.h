#pragma once

// A keychain that nothing answers, as with no Secret Service running; it counts how often it was
// asked, so a test can show that a path never reached the keychain.

#include <atomic>
#include <string>
#include <vector>

#include "core/platform/keychain.h"

namespace cvn::testing {

class UnreachableKeychain final : public platform::Keychain {
 public:
  platform::KeychainStatus add(const platform::KeychainItem&) override { return missing(); }
  platform::KeychainStatus update(const std::string&, const std::string&, const platform::KeychainChanges&) override {
    return missing();
  }
  platform::KeychainStatus remove(const std::string&, const std::string&) override { return missing(); }
  platform::KeychainStatus searchAll(const std::string&, std::vector<platform::KeychainItem>&) override {
    return missing();
  }
  platform::KeychainStatus find(const std::string&, const std::string&, platform::KeychainItem&) override {
    return missing();
  }
  platform::KeychainStatus availability() override { return missing(); }

  std::atomic<int> asked{0};

 private:
  platform::KeychainStatus missing() {
    ++asked;
    return platform::KeychainStatus::noSecretService(2);
  }
};

}  // namespace cvn::testing
