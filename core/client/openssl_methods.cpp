#include "core/client/openssl_methods.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <mutex>

#include "core/client/jwt_internal.h"

namespace cvn::client::OpenSSLMethods {
namespace {

// Kept until the process ends: OpenSSL's own cleanup at exit comes after.
std::mutex gMutex;
std::atomic<EVP_MD*> gMD5{nullptr};
EVP_MD* gSHA256 = nullptr;          // guarded by gMutex
EVP_SIGNATURE* gECDSA = nullptr;    // guarded by gMutex
EVP_KEYMGMT* gECKeys = nullptr;     // guarded by gMutex
std::atomic<bool> gFetched{false};  // all of the above

// The result of one lookup; on failure OpenSSL's error queue is read and emptied, and a failed
// allocation in it is thrown as std::bad_alloc.
template <class Method>
Method* checked(Method* method) {
  if (method == nullptr) (void)internal::takeOpenSSLReason("");
  return method;
}

}  // namespace

void fetch() {
  if (gFetched.load(std::memory_order_acquire)) return;
  std::lock_guard lock(gMutex);
  if (gFetched.load(std::memory_order_relaxed)) return;
  ERR_clear_error();
  if (gMD5.load(std::memory_order_relaxed) == nullptr) {
    gMD5.store(checked(EVP_MD_fetch(nullptr, "MD5", nullptr)), std::memory_order_release);
  }
  if (gSHA256 == nullptr) gSHA256 = checked(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (gECDSA == nullptr) gECDSA = checked(EVP_SIGNATURE_fetch(nullptr, "ECDSA", nullptr));
  if (gECKeys == nullptr) gECKeys = checked(EVP_KEYMGMT_fetch(nullptr, "EC", nullptr));
  gFetched.store(gMD5.load(std::memory_order_relaxed) != nullptr && gSHA256 != nullptr && gECDSA != nullptr &&
                     gECKeys != nullptr,
                 std::memory_order_release);
}

void throwIfOutOfMemory() { (void)internal::takeOpenSSLReason(""); }

const EVP_MD* md5() {
  if (const EVP_MD* found = gMD5.load(std::memory_order_acquire)) return found;
  fetch();
  return gMD5.load(std::memory_order_acquire);
}

}  // namespace cvn::client::OpenSSLMethods
