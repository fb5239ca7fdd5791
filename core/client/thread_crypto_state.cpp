/*
 * Hands the calling thread's OpenSSL state back through OpenSSL's own call.
 */
#include "core/client/thread_crypto_state.h"

#include <openssl/crypto.h>

namespace cvn::client {

void releaseThreadCryptoState() { OPENSSL_thread_stop(); }

}  // namespace cvn::client
