// Running out of memory in a command on the demo account. Wherever it happens (a write before it
// is sent or after it was answered, one territory of a step's fan-out, a translation, one area of
// the key check, a price ladder's read), it ends the command as a kill would, said in one fixed
// line: a plan it interrupts reads as interrupted afterwards, nothing calls it one item's,
// territory's, locale's or area's failure, and no text names std::bad_alloc.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/printed_json.h"
#include "core/api/json_value.h"
#include "core/platform/icu_failures.h"
#include "core/products/step_registration.h"
#include "testing/deadlines.h"
#include "testing/failing_allocations.h"
#include "testing/temporary_folder.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kOutOfMemory = "cvn: The program ran out of memory\n";

// The request that runs out of memory: the first whose method is `method`, whose URL holds `url`
// and whose body holds `body`; before it is sent, or once it was answered (the write was made).
struct Fault {
  std::string method;
  std::string url;
  std::string body;
  bool afterAnswer = false;
  // Every later allocation of the thread fails too, as when the process has reached its limit.
  bool allocationsKeepFailing = false;
};

// The demo server, with Anthropic's model answering every translation batch; the request that
// `fault` names runs out of memory, once.
class OutOfMemoryTransport final : public client::HTTPTransport {
 public:
  explicit OutOfMemoryTransport(std::shared_ptr<client::HTTPTransport> store)
      : inner_(std::make_shared<ModelAndStore>(std::move(store))) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    const std::optional<Fault> hit = takes(request);
    if (hit && !hit->afterAnswer) runOutOfMemory(*hit);
    client::HTTPResponse response = inner_->send(request, stop);
    if (hit) runOutOfMemory(*hit);
    return response;
  }

  void set(std::optional<Fault> fault) {
    std::lock_guard lock(mutex_);
    fault_ = std::move(fault);
    struck_ = false;
  }
  bool struck() {
    std::lock_guard lock(mutex_);
    return struck_;
  }

 private:
  [[noreturn]] static void runOutOfMemory(const Fault& fault) {
    if (fault.allocationsKeepFailing) cvn::testing::failAllocationsOnThisThread(true);
    throw std::bad_alloc();
  }

  std::optional<Fault> takes(const client::HTTPRequest& request) {
    std::lock_guard lock(mutex_);
    if (!fault_ || struck_ || request.method != fault_->method || request.url.find(fault_->url) == std::string::npos ||
        request.body.value_or("").find(fault_->body) == std::string::npos) {
      return std::nullopt;
    }
    struck_ = true;
    return fault_;
  }

  std::shared_ptr<ModelAndStore> inner_;
  std::mutex mutex_;
  std::optional<Fault> fault_;
  bool struck_ = false;
};

// A stream buffer over a fixed array: writing to it never asks for memory.
class FixedBuffer final : public std::streambuf {
 public:
  FixedBuffer() { setp(chars_, chars_ + sizeof chars_); }
  std::string text() const { return std::string(pbase(), pptr()); }

 private:
  char chars_[4096];
};

// A --json report on its way out asks for no memory of its own: it is written whole, or running
// out of memory is said (a stream would take a failure inside it for a write error, and the report
// would be lost without a word).
TEST(PrintedJSONOutOfMemoryTest, AReportIsWrittenWithoutAskingForMemory) {
  const std::string json = "{\"text\": \"a\xc2\x85" + std::string(3000, 'b') + "\x7f\"}";
  FixedBuffer target;
  {
    PrintedJSONBuffer buffer(&target);
    std::ostream printed(&buffer);
    {
      cvn::testing::AllocationsFailUntilScopeEnd untilHere;
      cvn::testing::failAllocationsOnThisThread(true);
      printed << json << '\n';
    }
    EXPECT_TRUE(printed.good());
  }
  EXPECT_EQ(target.text(), printedJSON(json) + "\n");
}

class OutOfMemoryTest : public DemoCliTest {
 protected:
  OutOfMemoryTest() : DemoCliTest(false) {}
  void SetUp() override {
    DemoCliTest::SetUp();
    products::registerSpecialSteps();
    environment["CVN_AI_BACKEND"] = "anthropic";
    environment["ANTHROPIC_API_KEY"] = "sk-ant-test";
    environment["EXCHANGE_RATES_PATH"] = CVN_DEMO_RATES;
    faulty = std::make_shared<OutOfMemoryTransport>(demo.server);
    transport = faulty;
  }

  std::shared_ptr<OutOfMemoryTransport> faulty;
};

TEST_F(OutOfMemoryTest, EndsTheCommandAsAKillDoesWhereverItHappens) {
  struct Case {
    const char* name;
    std::vector<std::string> plan;     // planned, then applied with the fault; none: `command` meets it
    std::vector<std::string> command;
    Fault fault;
  };
  const std::vector<std::string> consumable = {"add-product", "Quillnote", "com.tidepool.quillnote.tip", "--type",
                                               "consumable", "--price", "1.23"};
  const std::vector<std::string> subscription = {"add-product", "Quillnote", "com.tidepool.quillnote.pro.oom", "--type",
                                                 "subscription", "--period", "monthly", "--price", "4.99", "--trial",
                                                 "7"};
  const Case cases[] = {
      {"a write before it is sent", consumable, {}, {"POST", "/v2/inAppPurchases", "", false}},
      {"a write after App Store Connect answered it", consumable, {}, {"POST", "/v2/inAppPurchases", "", true}},
      {"the availability step after its answer", consumable, {}, {"POST", "/v1/inAppPurchaseAvailabilities", "", true}},
      {"one territory of the equalized prices", subscription, {}, {"POST", "/v1/subscriptionPrices", "\"AGO\"", true}},
      {"one territory of the free trials", subscription, {}, {"POST", "/v1/subscriptionIntroductoryOffers", "\"AGO\"", true}},
      {"an offer code after its answer",
       {"offer-codes", "add", "Quillnote", "com.tidepool.quillnote.monthly", "SPRING26", "--duration", "ONE_WEEK"},
       {},
       {"POST", "/v1/subscriptionOfferCodes", "", true}},
      {"a translation's model call", {}, {"listing", "add", "Tidewatch", "fr-FR", "de-DE", "ja"},
       {"POST", "https://api.anthropic.com/", "", false}},
      {"one area of the key check", {}, {"account", "check"}, {"GET", "/customerReviews", "", false}},
      {"a price ladder's read", {}, {"ppp-prices", "Quillnote"}, {"GET", "/pricePoints", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty->set(std::nullopt);
    std::optional<std::string> id;
    if (!c.plan.empty()) {
      std::vector<std::string> plan = c.plan;
      plan.push_back("--json");
      ASSERT_EQ(run(plan), 0) << err;
      id = *JSONValue::parse(out)["changeset_id"]->stringValue();
    }
    faulty->set(c.fault);
    EXPECT_EQ(run(id ? std::vector<std::string>{"changes", "apply", *id} : c.command), 1);
    EXPECT_TRUE(faulty->struck());
    EXPECT_EQ(err, kOutOfMemory);
    EXPECT_THAT(out, Not(HasSubstr("bad_alloc")));
    faulty->set(std::nullopt);
    if (id) {
      // Read as after a kill: some items may have been written.
      EXPECT_EQ(run({"changes", "apply", *id}), 1);
      EXPECT_THAT(err, HasSubstr("ChangeSet " + *id + " was interrupted while applying; some items may have been "
                                 "written: check with "));
    } else {
      EXPECT_THAT(out, Not(HasSubstr("ChangeSet")));
    }
  }
}

// When allocations keep failing, what cvn says needs none: its line, in text and in JSON, and the
// line that the recording was not saved.
TEST_F(OutOfMemoryTest, WhenAllocationsKeepFailingItIsStillSaid) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    faulty->set(Fault{"GET", "/v1/apps", "", false, true});
    std::vector<std::string> args = {"apps", "--record", (home / "apps.json").string()};
    if (json) args.push_back("--json");
    std::istringstream in;
    std::ostringstream outStream;
    FixedBuffer errBuffer;
    std::ostream errStream(&errBuffer);
    Context context = makeContext(in, outStream, errStream);
    int status = 0;
    {
      cvn::testing::AllocationsFailUntilScopeEnd untilHere;
      status = cli::run(args, context);
    }
    EXPECT_TRUE(faulty->struck());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errBuffer.text(),
              std::string(json ? "{\"error\":{\"message\":\"The program ran out of memory\",\"kind\":\"failure\"}}\n"
                               : kOutOfMemory) +
                  "cvn: the recording was not saved: The program ran out of memory\n");
  }
}

// What the program (cli::main, as `cvn` runs it) did in a child process whose `number`th allocation
// on the main thread failed (and, with `keepFailing`, every later one): its exit status, what it
// wrote on standard error, and whether that allocation came at all.
struct ProgramRun {
  std::optional<int> exitStatus;  // nullopt: it did not exit (a signal, or still running at the deadline)
  int waitStatus = 0;
  std::string err;
  bool struck = false;
};

// `cvn <args>` as main() takes it, made before a fork.
struct CommandLine {
  explicit CommandLine(const std::vector<std::string>& args) : words{"cvn"} {
    words.insert(words.end(), args.begin(), args.end());
  }
  std::vector<char*> argv() {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
  }
  int size() const { return static_cast<int>(words.size()); }
  std::vector<std::string> words;
};

ProgramRun runProgramFailingAllocation(const std::vector<std::string>& args, const std::filesystem::path& home,
                                       unsigned long number, bool keepFailing) {
  // The child's exit status, raised by this when the numbered allocation never came.
  constexpr int kNotStruck = 100;
  // Everything the child needs is made before the fork.
  CommandLine words(args);
  std::vector<char*> argv = words.argv();
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    // An environment of one variable: each further one only repeats the allocations of the first.
    ::clearenv();
    ::setenv("HOME", home.c_str(), 1);
    cvn::testing::failAllocationNumber(number, keepFailing);
    try {
      const int status = cli::main(words.size(), argv.data());
      ::_exit(cvn::testing::numberedAllocationFailed() ? status : kNotStruck + status);
    } catch (...) {
      // Out of the program's main, as out of any: the end of the program (a terminate).
      ::abort();
    }
  }
  ::close(errPipe[1]);
  ::close(nowhere);
  ProgramRun run;
  // Its error output until it ends (the end of that output), or until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cvn::testing::kWaitMilliseconds);
  bool ended = false;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd readable{errPipe[0], POLLIN, 0};
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) == 0) break;
    char chunk[4096];
    const ssize_t got = ::read(errPipe[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) run.err.append(chunk, static_cast<std::size_t>(got));
    ended = got <= 0;
  }
  ::close(errPipe[0]);
  if (!ended) ::kill(pid, SIGKILL);
  ::waitpid(pid, &run.waitStatus, 0);
  if (ended && WIFEXITED(run.waitStatus)) {
    const int status = WEXITSTATUS(run.waitStatus);
    run.struck = status < kNotStruck;
    run.exitStatus = run.struck ? status : status - kNotStruck;
  }
  return run;
}

// The program's own set-up (the stop watch, the environment, the folders, the argument vector, the
// keychain and the transport) and every command's (its context, its output streams): an allocation
// that fails anywhere there, or from there on, ends the program with its fixed line and exit 1,
// in text or in JSON as the command line asks, and never in a terminate.
TEST(ProgramOutOfMemoryTest, EveryAllocationFromTheStartEndsInTheFixedLine) {
  cvn::testing::TemporaryFolder home;
  // One allocation failing, said in text; and every allocation from one on, said in JSON (which
  // the program must then tell from its arguments without any memory). Each child is a fork, which
  // can be slow: each of the two walks every allocation once.
  for (const bool json : {false, true}) {
    const bool keepFailing = json;
    SCOPED_TRACE(json ? "--json, allocations keep failing" : "text, one allocation failing");
    const std::vector<std::string> args =
        json ? std::vector<std::string>{"--version", "--json"} : std::vector<std::string>{"--version"};
    const std::string expected = json ? R"({"error":{"message":"The program ran out of memory","kind":"failure"}})"
                                        "\n"
                                      : std::string(kOutOfMemory);
    unsigned long number = 1;
    for (;; ++number) {
      ASSERT_LT(number, 100'000u) << "the program never ends";
      const ProgramRun run = runProgramFailingAllocation(args, home.path(), number, keepFailing);
      if (run.exitStatus == 0 && !run.struck) break;  // the program ran to its end before that allocation
      if (run.exitStatus != 1 || !run.struck || run.err != expected) {
        ADD_FAILURE() << "allocation " << number << ": wait status " << run.waitStatus << ", "
                      << ::testing::PrintToString(run.err);
        break;
      }
    }
    EXPECT_GT(number, 20u);
  }
}

// OpenSSL's allocator in a child process, and the fault in ICU's: every allocation fails.
void* openSSLAllocate(std::size_t, const char*, int) { return nullptr; }
void* openSSLReallocate(void*, std::size_t, const char*, int) { return nullptr; }
void openSSLRelease(void* memory, const char*, int) { std::free(memory); }
bool icuAllocationFails() noexcept { return true; }

struct ChildRun {
  int waitStatus = 0;
  std::string out;
};

// `cvn <args>` in a child forked from this process, where neither OpenSSL nor ICU can allocate
// anything. Nothing when this process has used OpenSSL already (its allocator can be replaced only
// before its first use; the test then cannot tell).
std::optional<ChildRun> runWithoutOpenSSLAndICU(const std::vector<std::string>& args,
                                                const std::filesystem::path& home) {
  constexpr int kUsedAlready = 99;
  CommandLine words(args);
  std::vector<char*> argv = words.argv();
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, STDERR_FILENO);
    ::setenv("HOME", home.c_str(), 1);
    platform::routeICUMemory();
    platform::setICUAllocationFault(&icuAllocationFails);
    if (CRYPTO_set_mem_functions(&openSSLAllocate, &openSSLReallocate, &openSSLRelease) != 1) ::_exit(kUsedAlready);
    ::_exit(cli::main(words.size(), argv.data()));
  }
  ::close(outPipe[1]);
  ChildRun run;
  char chunk[4096];
  for (ssize_t got; (got = ::read(outPipe[0], chunk, sizeof chunk)) != 0;) {
    if (got > 0) run.out.append(chunk, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  ::close(outPipe[0]);
  ::waitpid(pid, &run.waitStatus, 0);
  if (WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == kUsedAlready) return std::nullopt;
  return run;
}

// The version and the help texts set up neither OpenSSL nor ICU (only a command that runs does),
// so that they print where neither can start.
TEST(ProgramStartTest, TheVersionAndTheHelpPrintWhereOpenSSLAndICUCannotStart) {
  cvn::testing::TemporaryFolder home;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--version"}, "cvn "},
      {{"--help"}, "Usage"},
      {{"help", "sales", "sync"}, "cvn sales sync"},
      {{"apps", "--help"}, "cvn apps"},
      {{"listing", "help"}, "cvn listing"},
  };
  for (const auto& [args, printed] : cases) {
    const std::optional<ChildRun> run = runWithoutOpenSSLAndICU(args, home.path());
    if (!run) GTEST_SKIP() << "this process has used OpenSSL already; the test runs in a process of its own";
    EXPECT_TRUE(WIFEXITED(run->waitStatus) && WEXITSTATUS(run->waitStatus) == 0)
        << ::testing::PrintToString(args) << ": wait status " << run->waitStatus;
    EXPECT_THAT(run->out, HasSubstr(printed)) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace cvn::cli::test
