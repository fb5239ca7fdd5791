// Signing, MD5 and the demo account's key when OpenSSL runs out of memory. OpenSSL allocates through functions of its own,
// whose failure it reports, when at all, in its error queue. This program replaces them before
// OpenSSL's first allocation (so it has a binary of its own) and makes one allocation, or every
// allocation from one on, fail.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Runs `attempt` with one allocation failing, then with every allocation from one on failing, for
// each allocation it makes, until it makes no more or a check fails. `attempt` gives its result, or
// nothing where it threw std::bad_alloc or an error `refusal` accepts; `check` then judges that,
// with allocations working again. OpenSSL's queue must be left empty every time.
template <typename Result, typename Error>
void eachFailingAllocation(const std::function<Result()>& attempt, const std::function<void(const Error&)>& refusal,
                           const std::function<void(const std::optional<Result>&)>& check) {
  for (const Failing how : {Failing::one, Failing::fromOneOn}) {
    for (long at = 1;; ++at) {
      SCOPED_TRACE((how == Failing::one ? "allocation " : "every allocation from ") + std::to_string(at));
      std::optional<Result> result;
      bool reached = false;
      {
        FailingAllocations failingHere(how, at);
        try {
          result = attempt();
        } catch (const std::bad_alloc&) {
        } catch (const Error& error) {
          refusal(error);
        }
        reached = FailingAllocations::reached();
      }
      EXPECT_EQ(ERR_peek_error(), 0u);
      check(result);
      if (!reached || ::testing::Test::HasFailure()) break;
    }
  }
}

// Signing gives a valid signature, or ends as running out of memory, or (where OpenSSL reports
// nothing of the failed allocation) fails as signing; it never reads through a pointer OpenSSL left
// empty, and the key signs again afterwards.
TEST_F(OpenSSLMemoryTest, SigningRunsOutOfMemoryOrSignsNeverReadsWhatWasNotWritten) {
  const P256SigningKey key = P256SigningKey::fromPEM(pem());
  eachFailingAllocation<std::string, SigningError>(
      [&] { return key.signES256(kInput); },
      [](const SigningError& error) {
        EXPECT_NE(std::string_view(error.what()).find("ES256 signing failed: "), std::string_view::npos);
      },
      [&](const std::optional<std::string>& signature) {
        if (signature) {
          EXPECT_TRUE(testing::verifyES256(pem(), kInput, *signature));
        }
        EXPECT_TRUE(testing::verifyES256(pem(), kInput, key.signES256(kInput)));
      });
}

// MD5 gives the digest, or runs out of memory; never "MD5 is not available".
TEST_F(OpenSSLMemoryTest, MD5RunsOutOfMemoryOrDigests) {
  eachFailingAllocation<std::string, std::exception>(
      [] { return uploads::ReviewScreenshots::md5Hex(uploads::ReviewScreenshots::md5("abc")); },
      [](const std::exception& error) { ADD_FAILURE() << error.what(); },
      [](const std::optional<std::string>& digest) {
        if (digest) {
          EXPECT_EQ(*digest, "900150983cd24fb0d6963f7d28e17f72");
        }
      });
}

// The demo account's key is made and reads, or running out of memory ends the making where OpenSSL
// says so (else, where it reports nothing, it fails as the key's making).
TEST_F(OpenSSLMemoryTest, DemoKeyRunsOutOfMemoryOrIsMade) {
  eachFailingAllocation<std::string, std::runtime_error>(
      [] { return demo::makeCompactP256KeyPEM(); },
      [](const std::runtime_error& error) { EXPECT_EQ(std::string_view(error.what()).find("Demo account key: "), 0u); },
      [](const std::optional<std::string>& pem) {
        if (pem) {
          EXPECT_NO_THROW(P256SigningKey::fromPEM(*pem));
        }
      });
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
