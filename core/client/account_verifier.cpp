/*
 * Both kinds of check come down to one request: verify builds a throwaway client, reads a single
 * app and drops the decoded answer. The overloads without options fill in defaults, and
 * verifyReportsKey wraps verify, turning one kind of refusal into success.
 */
#include "core/client/account_verifier.h"

#include <utility>

#include "core/api/app_records.h"
#include "core/api/asc_error.h"

namespace cvn::client::AccountVerifier {

void verify(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport, const Options& options,
            std::stop_token stop) {
  credentials.validate();  // a key that cannot be read is refused before anything is sent
  ASCClient client(credentials, std::move(transport), options.retry, options.now, options.client);
  const Endpoint apps("/v1/apps", {{"limit", "1"}, {"fields[apps]", "name"}});
  // The result is unused, but decoding still counts: a 200 whose "data" is not a list throws
  // instead of passing.
  client.get<api::ListDocument<api::AppAttributes>>(apps, 30, std::move(stop));
}

void verify(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport, std::stop_token stop) {
  verify(credentials, std::move(transport), Options{}, std::move(stop));
}

void verifyReportsKey(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport,
                      const Options& options, std::stop_token stop) {
  try {
    verify(credentials, std::move(transport), options, std::move(stop));
  } catch (const api::ASCError& error) {
    // Any other error leaves through the bare throw, which keeps the original exception object.
    if (error.kind() == api::ASCError::Kind::api && error.status() == 403) return;
    throw;
  }
}

void verifyReportsKey(const ASCCredentials& credentials, std::shared_ptr<HTTPTransport> transport,
                      std::stop_token stop) {
  verifyReportsKey(credentials, std::move(transport), Options{}, std::move(stop));
}

}  // namespace cvn::client::AccountVerifier
