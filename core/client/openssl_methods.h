#pragma once
// The implementations of OpenSSL's algorithms that the program's own calls use, looked up once.
// OpenSSL 3 looks an algorithm up (its "fetch") where it is first used, and on every call for the
// algorithms named by the old functions such as EVP_md5(); a lookup that runs out of memory mostly
// fails without saying so ("invalid digest", "unsupported"), which would read as a fault of the
// key or of OpenSSL. Looked up at the program's start instead, before any plan is applied, such a
// failure ends the start rather than one item of a plan.

typedef struct evp_md_st EVP_MD;

namespace cvn::client::OpenSSLMethods {

// Looks up MD5 (the checksums of uploads) and what the ES256 signer is made of (SHA-256, ECDSA and
// EC keys), and keeps them for the life of the process. Thread-safe; once every lookup has
// succeeded, later calls return at once. Throws std::bad_alloc when a lookup failed and OpenSSL's
// error queue shows a failed allocation; any other failure is left to the use, and a later call
// tries again.
void fetch();

// Empties this thread's OpenSSL error queue, and throws std::bad_alloc when it shows a failed
// allocation: for a caller about to say that an OpenSSL call failed.
void throwIfOutOfMemory();

// MD5 as fetch() looked it up (looking it up now when that has not succeeded yet); null when
// OpenSSL has none. Throws std::bad_alloc as fetch() does.
const EVP_MD* md5();

}  // namespace cvn::client::OpenSSLMethods
