// What `cvn` sets up in OpenSSL and ICU before a command runs, watched through their allocators:
// it is done once per process, by the first command that gets through it, and never by the calls
// of `cvn mcp`, which run beside each other. OpenSSL's allocator can be replaced only before its
// first use, so this program has a binary of its own, whose main replaces it first.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/api/json_value.h"
#include "testing/icu_failing_allocations.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;

// OpenSSL's allocations fail on the thread that turned this on.
thread_local bool openSSLFailing = false;

void* openSSLAllocate(std::size_t size, const char*, int) { return openSSLFailing ? nullptr : std::malloc(size); }
void* openSSLReallocate(void* memory, std::size_t size, const char*, int) {
  return openSSLFailing ? nullptr : std::realloc(memory, size);
}
void openSSLRelease(void* memory, const char*, int) { std::free(memory); }

// A server's input: `text`, read once the server has started; from its first read on, every ICU
// allocation fails, on every thread.
class ICUFailsFromTheFirstRead final : public std::streambuf {
 public:
  explicit ICUFailsFromTheFirstRead(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (!started_) {
      started_ = true;
      cvn::testing::failICUAllocation(1, /*thenKeepFailing=*/true);
      setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

 private:
  std::string text_;
  bool started_ = false;
};

std::string message(int id, const std::string& method, const JSONValue& params) {
  return JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).serialized() +
         "\n";
}

class LibraryStartTest : public DemoCliTest {
 protected:
  // `cvn mcp` reading `input`; returns the exit status, the output in `out` and the errors in `err`.
  int serve(std::streambuf& input) {
    std::istream in(&input);
    std::ostringstream outStream;
    std::ostringstream errStream;
    Context context = makeContext(in, outStream, errStream);
    const int status = cli::run({"mcp"}, context);
    out = outStream.str();
    err = errStream.str();
    return status;
  }
};

// The set-up that ran out of memory has not happened: the next command does it. Once it has been
// done, no command does it again, and a server's calls never do it (ICU failing from the server's
// first read on does not reach them). One test, as its steps need a process where nothing has set
// the libraries up yet.
TEST_F(LibraryStartTest, IsDoneOncePerProcessAndNeverByAToolCall) {
  // OpenSSL's lookups fail for want of memory: the command ends before it has done anything.
  ERR_clear_error();  // this thread's error queue exists, so that the failure can be reported
  openSSLFailing = true;
  std::stringbuf nothing;
  EXPECT_EQ(serve(nothing), kExitFailure);
  openSSLFailing = false;
  EXPECT_EQ(err, "cvn: The program ran out of memory\n");

  // The next command tries the whole set-up again, ICU's included.
  cvn::testing::failICUAllocation(0);
  std::stringbuf again;
  ASSERT_EQ(serve(again), kExitOK) << err;
  EXPECT_GT(cvn::testing::icuAllocationsMade(), 20) << "ICU's set-up did not run";

  // Later commands do not: nor does the server that starts now, nor its calls while ICU cannot
  // allocate anything.
  cvn::testing::failICUAllocation(0);
  std::stringbuf once;
  ASSERT_EQ(serve(once), kExitOK) << err;
  EXPECT_EQ(cvn::testing::icuAllocationsMade(), 0);

  // Tools whose commands use no ICU of their own.
  std::string calls = message(1, "initialize", JSONValue::object({{"protocolVersion", "2025-06-18"}}));
  int id = 2;
  for (const char* tool : {"account_list", "vendor_number", "platforms", "changes_list"}) {
    calls += message(id++, "tools/call", JSONValue::object({{"name", tool}, {"arguments", JSONValue::object({})}}));
  }
  ICUFailsFromTheFirstRead input(calls);
  const int status = serve(input);
  cvn::testing::stopFailingICUAllocations();
  ASSERT_EQ(status, kExitOK) << err;
  std::istringstream answers(out);
  int answered = 0;
  for (std::string line; std::getline(answers, line);) {
    const JSONValue answer = JSONValue::parse(line);
    if (*answer.find("id")->numberValue() == 1) continue;
    ++answered;
    const JSONValue* result = answer.find("result");
    ASSERT_NE(result, nullptr) << line;
    EXPECT_FALSE(*result->find("isError")->ifBool()) << line;
  }
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace cvn::cli::test

int main(int argc, char** argv) {
  if (CRYPTO_set_mem_functions(&cvn::cli::test::openSSLAllocate, &cvn::cli::test::openSSLReallocate,
                               &cvn::cli::test::openSSLRelease) != 1) {
    std::fprintf(stderr, "OpenSSL's allocator could not be replaced\n");
    return 1;
  }
  cvn::testing::replaceICUAllocator();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
