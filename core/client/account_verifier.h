#pragma once
// Proves that App Store Connect accepts an API key before it is stored: one small authenticated
// read of the apps list ("/v1/apps", limit 1, names only) through a fresh client of its own.
// Stateless; verifications share nothing and may run at once. Throws api::ASCError (the key's
// reading error before anything is sent, or the read's failure unchanged) and
// platform::CancellationError.

#include <memory>
#include <stop_token>

#include "core/client/asc_client.h"
#include "core/client/asc_credentials.h"
#include "core/client/http.h"
#include "core/client/retry_policy.h"

namespace cvn::client::AccountVerifier {

// How the verifying client is made: the standard retry policy and the system clock unless a test
// gives others.
struct Options {
  RetryPolicy retry = RetryPolicy::standard();
  ASCClient::Clock now = [] { return std::chrono::system_clock::now(); };
  ASCClientOptions client;
};

// Succeeds when the key can read the apps list.
void verify(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport, std::stop_token stop);
void verify(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport, const Options& options,
            std::stop_token stop);

// Also succeeds when the read is refused with HTTP 403: the key was accepted, but its role (for
// example Sales or Finance) may not read apps. A 401 still fails.
void verifyReportsKey(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport,
                      std::stop_token stop);
void verifyReportsKey(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport,
                      const Options& options, std::stop_token stop);

}  // namespace cvn::client::AccountVerifier
