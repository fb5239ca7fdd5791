#pragma once
// OpenSSL keeps state per thread (the error queue, the random generators that signing draws on)
// and frees it from a key destructor as the thread ends, unless its own cleanup at the program's
// exit has run before: then the state is lost. A thread that may have signed, hashed or verified
// and that the program does not join before it exits (a thread of Qt's pool: waiting for the pool
// returns before the thread runs its key destructors) gives the state back itself as it ends.

namespace cvn::client {

// Frees the calling thread's OpenSSL state; an OpenSSL call on the thread afterwards makes it anew.
// Does nothing on a thread without any, or once OpenSSL's cleanup has run.
void releaseThreadCryptoState();

}  // namespace cvn::client
