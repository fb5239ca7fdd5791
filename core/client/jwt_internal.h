#pragma once
// The reading of OpenSSL's error queue behind P256SigningKey, open to its tests.

#include <string>
#include <string_view>

namespace cvn::client::internal {

// OpenSSL's reason for the most recent failure on this thread (`fallback` when it names none), after
// which the thread's queue is empty. Only the static reason text is used: the queue's free-form
// data is never read. A failed allocation anywhere in the queue is thrown as std::bad_alloc, since
// it says nothing of the key.
std::string takeOpenSSLReason(std::string_view fallback);

}  // namespace cvn::client::internal
