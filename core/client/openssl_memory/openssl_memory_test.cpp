// Signing, MD5 and the demo account's key when OpenSSL runs out of memory. OpenSSL allocates through functions of its own,
// whose failure it reports, when at all, in its error queue. This program replaces them before
// OpenSSL's first allocation (so it has a binary of its own) and makes one allocation, or every
// allocation from one on, fail.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/client/jwt.h"
#include "core/client/openssl_methods.h"
#include "core/demo/demo_account.h"
#include "core/uploads/asset_upload.h"
#include "testing/test_keys.h"

namespace cvn::client {
namespace {

enum class Failing { none, one, fromOneOn };

// Only the calling thread's allocations count and fail.
thread_local Failing failing = Failing::none;
thread_local long allocations = 0;
thread_local long failingAt = 0;

bool fails() {
  if (failing == Failing::none) return false;
  const long made = ++allocations;
  switch (failing) {
    case Failing::one: return made == failingAt;
    case Failing::fromOneOn: return made >= failingAt;
    case Failing::none: break;
  }
  return false;
}

void* allocate(std::size_t size, const char*, int) { return fails() ? nullptr : std::malloc(size); }
void* reallocate(void* memory, std::size_t size, const char*, int) {
  return fails() ? nullptr : std::realloc(memory, size);
}
void release(void* memory, const char*, int) { std::free(memory); }

// Failing as given for the life of the object, on this thread.
class FailingAllocations {
 public:
  explicit FailingAllocations(Failing how, long at = 0) {
    allocations = 0;
    failingAt = at;
    failing = how;
  }
  ~FailingAllocations() { failing = Failing::none; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  // Whether allocation `failingAt` was asked for at all.
  static bool reached() { return allocations >= failingAt; }
};

class OpenSSLMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pem_ = new std::string(testing::makeP256PrivateKeyPEM());
    OpenSSLMethods::fetch();
  }
  static void TearDownTestSuite() { delete pem_; }

  static const std::string& pem() { return *pem_; }

 private:
  static inline std::string* pem_ = nullptr;
};

constexpr std::string_view kInput = "eyJhbGciOiJFUzI1NiJ9.eyJpc3MiOiJ4In0";

// Signing with one allocation failing, and with every allocation from one on failing: each gives a
// valid signature, or ends as running out of memory, or (where OpenSSL reports nothing of the
// failed allocation) fails as signing; never reads through a pointer OpenSSL left empty. OpenSSL's
// queue is left empty, and the key signs again afterwards.
TEST_F(OpenSSLMemoryTest, SigningRunsOutOfMemoryOrSignsNeverReadsWhatWasNotWritten) {
  const P256SigningKey key = P256SigningKey::fromPEM(pem());
  for (const Failing how : {Failing::one, Failing::fromOneOn}) {
    for (long at = 1;; ++at) {
      SCOPED_TRACE((how == Failing::one ? "allocation " : "every allocation from ") + std::to_string(at));
      std::optional<std::string> signature;
      bool reached = false;
      {
        FailingAllocations failingHere(how, at);
        try {
          signature = key.signES256(kInput);
        } catch (const std::bad_alloc&) {
        } catch (const SigningError& error) {
          EXPECT_NE(std::string_view(error.what()).find("ES256 signing failed: "), std::string_view::npos);
        }
        reached = FailingAllocations::reached();
      }
      EXPECT_EQ(ERR_peek_error(), 0u);
      if (signature) {
        EXPECT_TRUE(testing::verifyES256(pem(), kInput, *signature));
      }
      EXPECT_TRUE(testing::verifyES256(pem(), kInput, key.signES256(kInput)));
      if (!reached || HasFailure()) break;
    }
  }
}

// MD5 with one allocation failing, and with every allocation from one on failing: the digest, or
// running out of memory; never "MD5 is not available".
TEST_F(OpenSSLMemoryTest, MD5RunsOutOfMemoryOrDigests) {
  for (const Failing how : {Failing::one, Failing::fromOneOn}) {
    for (long at = 1;; ++at) {
      SCOPED_TRACE((how == Failing::one ? "allocation " : "every allocation from ") + std::to_string(at));
      std::optional<std::string> digest;
      bool reached = false;
      {
        FailingAllocations failingHere(how, at);
        try {
          digest = uploads::ReviewScreenshots::md5Hex(uploads::ReviewScreenshots::md5("abc"));
        } catch (const std::bad_alloc&) {
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
        reached = FailingAllocations::reached();
      }
      EXPECT_EQ(ERR_peek_error(), 0u);
      if (digest) {
        EXPECT_EQ(*digest, "900150983cd24fb0d6963f7d28e17f72");
      }
      if (!reached || HasFailure()) break;
    }
  }
}

// The demo account's key with one allocation failing, and with every allocation from one on
// failing: a key that reads, or running out of memory where OpenSSL says so (else, where it reports
// nothing, a failure of the key's making), with OpenSSL's queue left empty either way.
TEST_F(OpenSSLMemoryTest, DemoKeyRunsOutOfMemoryOrIsMade) {
  for (const Failing how : {Failing::one, Failing::fromOneOn}) {
    for (long at = 1;; ++at) {
      SCOPED_TRACE((how == Failing::one ? "allocation " : "every allocation from ") + std::to_string(at));
      std::optional<std::string> made;
      bool reached = false;
      {
        FailingAllocations failingHere(how, at);
        try {
          made = demo::makeCompactP256KeyPEM();
        } catch (const std::bad_alloc&) {
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(std::string_view(error.what()).find("Demo account key: "), 0u);
        }
        reached = FailingAllocations::reached();
      }
      EXPECT_EQ(ERR_peek_error(), 0u);
      if (made) {
        EXPECT_NO_THROW(P256SigningKey::fromPEM(*made));
      }
      if (!reached || HasFailure()) break;
    }
  }
}

}  // namespace
}  // namespace cvn::client

int main(int argc, char** argv) {
  if (CRYPTO_set_mem_functions(&cvn::client::allocate, &cvn::client::reallocate, &cvn::client::release) != 1) {
    std::fputs("OpenSSL's allocator could not be replaced: OpenSSL has allocated already\n", stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
