// Running out of memory in a command on the demo account. Wherever it happens (a write before it
// is sent or after it was answered, one territory of a step's fan-out, a translation, one area of
// the key check, a price ladder's read), it ends the command as a kill would, said in one fixed
// line: a plan it interrupts reads as interrupted afterwards, nothing calls it one item's,
// territory's, locale's or area's failure, and no text names std::bad_alloc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/printed_json.h"
#include "core/api/json_value.h"
#include "core/products/step_registration.h"
#include "testing/failing_allocations.h"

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

}  // namespace
}  // namespace cvn::cli::test
