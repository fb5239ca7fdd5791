// `cvn mcp` driven over pipes on the demo account: the handshake, the tool list, read and plan
// tools, protocol errors, cancellation and the end of input.

#include "cli/mcp_server.h"

#include <ext/stdio_filebuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/cli_test_support.h"
#include "cli/command_table.h"
#include "cli/mcp_server_internal.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/cancellation.h"
#include "testing/failing_allocations.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;
using ::testing::Not;

// Long enough for any wait below to end in a slow (sanitizer) build; a wait that runs out fails.
constexpr auto kDeadline = std::chrono::seconds(60);

// The demo server, except that requests whose URL holds `blocked` wait until they are stopped or
// the gate is opened, and every request runs out of memory while `outOfMemory` is set (and with
// `allocationsKeepFailing`, every later allocation of the thread that sent it fails too).
class GateTransport : public client::HTTPTransport {
 public:
  explicit GateTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    if (const unsigned long number = failAllocationNumber.exchange(0)) {
      numberedBeforeFailed = cvn::testing::numberedAllocationFailed();
      cvn::testing::failAllocationNumber(number);
    }
    if (outOfMemory) {
      if (allocationsKeepFailing) cvn::testing::failAllocationsOnThisThread(true);
      throw std::bad_alloc();
    }
    if (request.url.find(blocked) == std::string::npos) return inner_->send(request, stop);
    std::unique_lock lock(mutex_);
    ++waiting_;
    mostWaiting_ = std::max(mostWaiting_, waiting_);
    changed_.notify_all();
    const bool opened = changed_.wait(lock, stop, [this] { return open_; });
    --waiting_;
    if (opened) {
      lock.unlock();
      return inner_->send(request, stop);
    }
    ++stopped_;
    changed_.notify_all();
    throw platform::CancellationError();
  }

  // Lets every request waiting, and every later one, through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool awaitWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return waiting_ >= count; });
  }
  bool awaitStopped(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return stopped_ >= count; });
  }
  int stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // The most requests that waited at the gate at one time.
  int mostWaiting() {
    std::lock_guard lock(mutex_);
    return mostWaiting_;
  }

  std::string blocked = "/customerReviews";
  std::atomic<bool> outOfMemory = false;
  std::atomic<bool> allocationsKeepFailing = false;
  // Non-zero: the thread that sends the next request fails that many allocations later, once; and
  // whether the allocation it was last told to fail did fail is then kept in numberedBeforeFailed.
  std::atomic<unsigned long> failAllocationNumber = 0;
  std::atomic<bool> numberedBeforeFailed = false;

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  int waiting_ = 0;
  int mostWaiting_ = 0;
  int stopped_ = 0;
};

// The threads of this process.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Marks a message whose reading ends with the reading thread out of memory.
constexpr std::string_view kOutOfMemoryMark = "@out-of-memory@";

// Input read a byte at a time from a descriptor, as a stream without one is read. Every allocation
// of the reading thread fails from the line break of a line that holds kOutOfMemoryMark until the
// next byte is asked for.
class OutOfMemoryInput : public std::streambuf {
 public:
  explicit OutOfMemoryInput(int fd) : fd_(fd) {}
  ~OutOfMemoryInput() override { ::close(fd_); }
  OutOfMemoryInput(const OutOfMemoryInput&) = delete;
  OutOfMemoryInput& operator=(const OutOfMemoryInput&) = delete;

 protected:
  int_type underflow() override { return traits_type::eof(); }
  int_type uflow() override {
    cvn::testing::failAllocationsOnThisThread(false);
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(fd_, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    if (byte != '\n') {
      line_ += byte;
    } else {
      const bool marked = line_.find(kOutOfMemoryMark) != std::string::npos;
      line_.clear();
      if (marked) cvn::testing::failAllocationsOnThisThread(true);
    }
    return traits_type::to_int_type(byte);
  }

 private:
  const int fd_;
  std::string line_;
};

class MCPServerTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    gate = std::make_shared<GateTransport>(demo.server);
    transport = gate;
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    toServer = input[1];
    fromServer = output[0];
    server = std::thread([this, in = input[0], out = output[1]] {
      std::unique_ptr<std::streambuf> inBuffer;
      if (readOutOfMemory) {
        inBuffer = std::make_unique<OutOfMemoryInput>(in);
      } else {
        inBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(in, std::ios::in);
      }
      __gnu_cxx::stdio_filebuf<char> outBuffer(out, std::ios::out);
      std::istream inStream(inBuffer.get());
      std::ostream outStream(&outBuffer);
      std::ostringstream errStream;
      Context context = makeContext(inStream, outStream, errStream);
      // Stands for the program's Ctrl-C.
      context.stop = interrupt.get_token();
      if (startThread) {
        try {
          status = mcp::detail::serve(context, startThread);
        } catch (const platform::CancellationError&) {
          status = 130;
        }
      } else {
        status = cli::run({"mcp"}, context);
      }
      log = errStream.str();
      // The buffers close both ends here, so the reader sees the end of output.
    });
  }

  void TearDown() override {
    closeInput();
    // A test that stopped early leaves no call waiting at the gate for ever.
    gate->open();
    if (server.joinable()) server.join();
    if (fromServer >= 0) ::close(fromServer);
  }

  void write(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(toServer, text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void closeInput() {
    if (toServer >= 0) ::close(toServer);
    toServer = -1;
  }
  // The next line written with its line break; empty at the end of output, and when none comes
  // in time (a failure).
  std::string readLine() {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      if (const std::size_t end = received.find('\n'); end != std::string::npos) {
        std::string line = received.substr(0, end + 1);
        received.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{fromServer, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
        ADD_FAILURE() << "no message within the deadline";
        return {};
      }
      char chunk[65536];
      const ssize_t got = ::read(fromServer, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        EXPECT_TRUE(received.empty()) << "a message without its line break: " << received;
        return {};
      }
      received.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // The next message, or null at the end of output.
  JSONValue read() {
    const std::string text = readLine();
    if (text.empty()) return JSONValue();
    return JSONValue::parse(text);
  }
  JSONValue request(int id, const std::string& method, const JSONValue& params) {
    write(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).serialized());
    JSONValue answer = read();
    EXPECT_EQ(answer.find("id")->numberValue(), id) << answer.serialized();
    return answer;
  }
  JSONValue callTool(int id, const std::string& name, const JSONValue& arguments) {
    return request(id, "tools/call", JSONValue::object({{"name", name}, {"arguments", arguments}}));
  }
  // Closes the input and returns every message written until the server ended.
  std::vector<JSONValue> finish() {
    closeInput();
    std::vector<JSONValue> rest;
    for (JSONValue message = read(); !message.isNull(); message = read()) rest.push_back(message);
    server.join();
    return rest;
  }
  static std::string text(const JSONValue& answer) {
    return *answer.find("result")->find("content")->ifArray()->front().find("text")->ifString();
  }
  static bool isError(const JSONValue& answer) { return *answer.find("result")->find("isError")->ifBool(); }

  demo::testing::SeededDemo demo = demo::testing::seededDemo();
  // How the server starts its call threads; empty: as `cvn mcp` does.
  mcp::detail::ThreadStarter startThread;
  // The server reads its input through OutOfMemoryInput.
  bool readOutOfMemory = false;
  std::shared_ptr<GateTransport> gate;
  std::stop_source interrupt;
  int toServer = -1;
  int fromServer = -1;
  std::string received;  // read from the server, not yet taken
  std::thread server;
  int status = -1;
  std::string log;
};

TEST_F(MCPServerTest, ListsAppsAndSavesAPlanForReview) {
  JSONValue hello = request(1, "initialize",
                            JSONValue::object({{"protocolVersion", "2025-03-26"},
                                               {"capabilities", JSONValue::Object{}},
                                               {"clientInfo", JSONValue::object({{"name", "t"}, {"version", "1"}})}}));
  const JSONValue& result = *hello.find("result");
  EXPECT_EQ(result.find("protocolVersion")->stringValue(), "2025-03-26");
  EXPECT_EQ(result.find("serverInfo")->find("name")->stringValue(), "cvn");
  EXPECT_NE(result.find("capabilities")->find("tools"), nullptr);
  // A notification is not answered: the next line is the ping's answer.
  write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(request(2, "ping", JSONValue::Object{}).find("result")->kind(), JSONValue::Kind::object);
  // A version we do not speak gets our newest.
  EXPECT_EQ(request(3, "initialize", JSONValue::object({{"protocolVersion", "1999-01-01"}}))
                .find("result")
                ->find("protocolVersion")
                ->stringValue(),
            "2025-06-18");

  JSONValue list = request(4, "tools/list", JSONValue::Object{});
  std::map<std::string, JSONValue> byName;
  for (const JSONValue& tool : *list.find("result")->find("tools")->ifArray()) {
    byName[*tool.find("name")->ifString()] = tool;
  }
  ASSERT_TRUE(byName.contains("apps"));
  EXPECT_FALSE(byName.contains("changes_apply"));
  EXPECT_EQ(*byName["listing_write"].find("inputSchema")->find("required"),
            JSONValue::array({"app", "locale", "fields"}));

  JSONValue apps = callTool(5, "apps", JSONValue::Object{});
  ASSERT_FALSE(isError(apps)) << text(apps);
  JSONValue appList = JSONValue::parse(text(apps));
  ASSERT_TRUE(appList.isArray());
  EXPECT_THAT(text(apps), HasSubstr("\"Quillnote\""));

  JSONValue planned = callTool(6, "listing_write",
                               JSONValue::object({{"app", "Quillnote"},
                                                  {"locale", "de-DE"},
                                                  {"fields", JSONValue::object({{"whatsNew", "Neu in dieser Version"}})}}));
  ASSERT_FALSE(isError(planned)) << text(planned);
  const std::string plan = text(planned);
  const std::string marker = "as ChangeSet ";
  ASSERT_NE(plan.find(marker), std::string::npos) << plan;
  const std::size_t start = plan.find(marker) + marker.size();
  const std::string id = plan.substr(start, plan.find(':', start) - start);
  EXPECT_THAT(plan, HasSubstr("Apply:  cvn changes apply " + id));
  changes::FileChangeSetStore store(changes::FileChangeSetStore::defaultDirectory(
      platform::Folders::fromEnvironment(environment), /*demoMode=*/true));
  const changes::ChangeSet saved = store.load(id);
  ASSERT_EQ(saved.items.size(), 1U);
  EXPECT_EQ(saved.items[0].field, "whatsNew");
  EXPECT_FALSE(store.loadReport(id).has_value()) << "planned, never applied";
  // The plan keeps the command line of the call as a user types it, which changes_show names.
  EXPECT_EQ(saved.arguments, std::vector<std::string>({"listing", "write", "Quillnote", "de-DE", "--fields",
                                                       R"({"whatsNew":"Neu in dieser Version"})"}));
  JSONValue shown = callTool(7, "changes_show", JSONValue::object({{"id", id}}));
  ASSERT_FALSE(isError(shown)) << text(shown);
  EXPECT_EQ(JSONValue::parse(text(shown)).find("replan_command")->stringValue(),
            R"(cvn listing write Quillnote de-DE --fields '{"whatsNew":"Neu in dieser Version"}')");

  EXPECT_TRUE(finish().empty());
  EXPECT_EQ(status, 0);
}

struct ErrorCase {
  std::string line;
  int code;
};

class MCPErrorTest : public MCPServerTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each bad message is answered with its JSON-RPC error and the server reads on.
TEST_P(MCPErrorTest, AnswersWithTheErrorAndReadsOn) {
  write(GetParam().line);
  JSONValue answer = read();
  EXPECT_EQ(answer.find("error")->find("code")->numberValue(), GetParam().code) << answer.serialized();
  EXPECT_EQ(request(99, "ping", JSONValue::Object{}).find("result")->kind(), JSONValue::Kind::object);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MCPErrorTest,
    ::testing::Values(ErrorCase{"{not json", -32700}, ErrorCase{"[1, 2]", -32600},
                      ErrorCase{R"({"id":1,"method":"ping"})", -32600},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", -32601},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", -32602},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"apply"}})", -32602},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"apps","arguments":{"query":5}}})",
                                -32602},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"products","arguments":{}}})",
                                -32602},
                      ErrorCase{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"apps","arguments":{"replay":"/tmp/x"}}})",
                                -32602}));

TEST_F(MCPServerTest, AnOverlongLineIsAParseError) {
  write(std::string(mcp::kMaxLineBytes + 10, 'x'));
  EXPECT_EQ(read().find("error")->find("code")->numberValue(), -32700);
  EXPECT_EQ(request(2, "ping", JSONValue::Object{}).find("result")->kind(), JSONValue::Kind::object);
}

TEST_F(MCPServerTest, AToolsOwnFailureIsAnErrorResult) {
  JSONValue answer = callTool(1, "apps", JSONValue::object({{"query", "No Such App"}}));
  ASSERT_TRUE(isError(answer));
  EXPECT_THAT(text(answer), HasSubstr("No Such App"));
  EXPECT_EQ(text(answer).find('\n'), std::string::npos) << text(answer);
  EXPECT_EQ(text(answer).find("cvn: "), std::string::npos);
}

// A command that fails is answered as an error with what it wrote: its report (`ai status` says in
// its report that the keychain cannot be read, and exits 1), then its error text when it has one;
// the error text alone when it wrote no report.
TEST_F(MCPServerTest, AFailedCommandIsAnsweredWithItsReportThenItsErrorText) {
  keychain->failWith(platform::InMemoryKeychain::Operation::find, platform::KeychainStatus::noSessionBus(1));
  const JSONValue status = callTool(1, "ai_status", JSONValue::Object{});
  ASSERT_TRUE(isError(status));
  const JSONValue::Array& content = *status.find("result")->find("content")->ifArray();
  ASSERT_EQ(content.size(), 1u) << status.serialized();
  const JSONValue report = JSONValue::parse(text(status));
  EXPECT_EQ(report["keychain_error"], JSONValue(keychain->statusText(platform::KeychainStatus::noSessionBus(1))));
  EXPECT_NE(report.find("backend_error"), nullptr) << text(status);

  const JSONValue missing = callTool(2, "apps", JSONValue::object({{"query", "No Such App"}}));
  ASSERT_TRUE(isError(missing));
  EXPECT_EQ(missing.find("result")->find("content")->ifArray()->size(), 1u) << missing.serialized();
  EXPECT_THAT(JSONValue::parse(text(missing))["error"]->find("message")->stringValue().value_or(""),
              HasSubstr("No Such App"));
}

// Running out of memory ends the message it met, which is answered with the fixed line, never the
// server, which reads on and answers the next call; wherever it happens: in a call's command once,
// in a call's command with every later allocation of its thread failing, while a line is read,
// while a request is parsed, and while a call is being started. The answers are written as they
// are when memory is there: the text of the tool's own error, or an internal error with the id
// (null for a request that could not be read).
struct OutOfMemoryCase {
  const char* name;
  enum class Where { callOnce, callKeepsFailing, readingLine, parsing, startingCall } where;
  std::string answerAfterID;  // the answer to the message that ran out of memory, after its id
  bool memoryComesBack = true;  // false: the call's thread still can allocate nothing afterwards
  std::string tool = "apps";    // the tool called, with `arguments`
  std::string arguments = "{}";
  friend void PrintTo(const OutOfMemoryCase& c, std::ostream* os) { *os << c.name; }
};

constexpr const char* kOutOfMemoryToolResult =
    R"(,"result":{"content":[{"text":"{\"error\":{\"message\":\"The program ran out of memory\",\"kind\":\"failure\"}}","type":"text"}],"isError":true}})";
constexpr const char* kOutOfMemoryPlannerResult =
    R"(,"result":{"content":[{"text":"The program ran out of memory","type":"text"}],"isError":true}})";
constexpr const char* kOutOfMemoryError = R"(,"error":{"code":-32603,"message":"The program ran out of memory"}})";

class MCPOutOfMemoryTest : public MCPServerTest, public ::testing::WithParamInterface<OutOfMemoryCase> {
 protected:
  MCPOutOfMemoryTest() {
    readOutOfMemory = true;
    // One thread for calls, so that the call after a thread that keeps failing meets it.
    startThread = [this](std::function<void()> body) {
      if (failStart.exchange(false)) {
        cvn::testing::failAllocationsOnThisThread(true);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      if (started++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
  }
  // The call of the row's tool.
  static std::string toolCall(int id, std::string_view note = "") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           GetParam().tool + R"(","arguments":)" + GetParam().arguments + R"(,"_meta":{"note":")" + std::string(note) +
           R"("}}})";
  }
  std::atomic<bool> failStart = false;
  std::atomic<int> started = 0;
};

TEST_P(MCPOutOfMemoryTest, EndsTheMessageNotTheServer) {
  using Where = OutOfMemoryCase::Where;
  const OutOfMemoryCase& c = GetParam();
  switch (c.where) {
    case Where::callOnce:
    case Where::callKeepsFailing:
      gate->allocationsKeepFailing = c.where == Where::callKeepsFailing;
      gate->outOfMemory = true;
      write(toolCall(7));
      break;
    case Where::readingLine:
      write(toolCall(7, kOutOfMemoryMark));
      break;
    case Where::parsing:
      // A longer line first: the marked one is read into memory the reader holds already.
      EXPECT_EQ(request(1, "ping", JSONValue::object({{"note", std::string(300, 'x')}})).find("result")->kind(),
                JSONValue::Kind::object);
      write(toolCall(7, kOutOfMemoryMark));
      break;
    case Where::startingCall:
      failStart = true;
      write(toolCall(7));
      break;
  }
  const std::string id = c.where == Where::readingLine || c.where == Where::parsing ? "null" : "7";
  EXPECT_EQ(readLine(), R"({"jsonrpc":"2.0","id":)" + id + c.answerAfterID + "\n");
  gate->outOfMemory = false;

  EXPECT_EQ(request(8, "ping", JSONValue::Object{}).find("result")->kind(), JSONValue::Kind::object);
  write(toolCall(9));
  if (c.memoryComesBack) {
    const JSONValue answer = read();
    EXPECT_EQ(answer.find("id")->numberValue(), 9);
    EXPECT_FALSE(isError(answer)) << text(answer);
  } else {
    EXPECT_EQ(readLine(), std::string(R"({"jsonrpc":"2.0","id":9)") + c.answerAfterID + "\n");
  }
  EXPECT_TRUE(finish().empty());
  EXPECT_EQ(status, 0);
  EXPECT_THAT(log, Not(HasSubstr("bad_alloc")));
}

INSTANTIATE_TEST_SUITE_P(
    Places, MCPOutOfMemoryTest,
    ::testing::Values(OutOfMemoryCase{"CallOnce", OutOfMemoryCase::Where::callOnce, kOutOfMemoryToolResult},
                      OutOfMemoryCase{"CallKeepsFailing", OutOfMemoryCase::Where::callKeepsFailing,
                                      kOutOfMemoryToolResult, false},
                      OutOfMemoryCase{"PlannerKeepsFailing", OutOfMemoryCase::Where::callKeepsFailing,
                                      kOutOfMemoryPlannerResult, false, "listing_write",
                                      R"({"app":"Quillnote","locale":"de-DE","fields":{"whatsNew":"Neu"}})"},
                      OutOfMemoryCase{"ReadingLine", OutOfMemoryCase::Where::readingLine, kOutOfMemoryError},
                      OutOfMemoryCase{"Parsing", OutOfMemoryCase::Where::parsing, kOutOfMemoryError},
                      OutOfMemoryCase{"StartingCall", OutOfMemoryCase::Where::startingCall, kOutOfMemoryError}),
    [](const ::testing::TestParamInfo<OutOfMemoryCase>& info) { return std::string(info.param.name); });

// AI clients send "" for an optional text they mean to leave out: the call runs as without it. An
// empty required argument is refused in the tool's words.
TEST_F(MCPServerTest, AnEmptyOptionalTextIsLeftOutAndAnEmptyRequiredOneRefused) {
  for (const JSONValue& arguments : {JSONValue::object({{"app", "Quillnote"}, {"train", ""}}),
                                     JSONValue::object({{"app", "Quillnote"}, {"train", ""}, {"account", ""}})}) {
    const JSONValue answer = callTool(1, "release_next_build", arguments);
    ASSERT_FALSE(isError(answer)) << text(answer);
    EXPECT_EQ(JSONValue::parse(text(answer))["next_build"], JSONValue("251")) << text(answer);
  }
  const JSONValue refused = callTool(2, "release_next_build", JSONValue::object({{"app", ""}, {"train", "2.5"}}));
  ASSERT_NE(refused.find("error"), nullptr) << refused.serialized();
  EXPECT_EQ(refused.find("error")->find("code")->numberValue(), -32602);
  EXPECT_EQ(refused.find("error")->find("message")->stringValue(), "Invalid params: Argument \"app\" is empty");
}

// A refusal that says what to pass names the tool's argument, not the command line's option.
TEST_F(MCPServerTest, ARefusalNamesTheToolsArgument) {
  const std::string removeBoth =
      "Name the locales to remove, or pass \"all\": true to remove every locale but en-US";
  struct Case {
    JSONValue arguments;
    std::string text;
  };
  const Case cases[] = {
      {JSONValue::object({{"app", "Quillnote"}, {"locales", JSONValue::array({})}}), removeBoth},
      {JSONValue::object({{"app", "Quillnote"}, {"all", false}}), removeBoth},
      // Other usage texts stay the command line's.
      {JSONValue::object({{"app", "Quillnote"}, {"locales", JSONValue::array({"ja"})}, {"all", true}}),
       "Give locales or --all, not both"},
  };
  int id = 0;
  for (const Case& c : cases) {
    const JSONValue answer = callTool(++id, "listing_remove_locales", c.arguments);
    ASSERT_NE(answer.find("result"), nullptr) << answer.serialized();
    EXPECT_TRUE(isError(answer));
    EXPECT_EQ(text(answer), c.text) << c.arguments.serialized();
  }
}

// A cancelled call stops and gets no answer; the end of input is no cancellation: a call still
// running then is finished and answered before the server ends.
TEST_F(MCPServerTest, ACancelledCallGetsNoAnswerAndTheEndOfInputAnswersTheCallsInFlight) {
  write(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"reviews_list","arguments":{"app":"Quillnote"}}})");
  ASSERT_TRUE(gate->awaitWaiting(1));
  write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow"}})");
  ASSERT_TRUE(gate->awaitStopped(1));
  // Others run beside a slow call.
  EXPECT_FALSE(isError(callTool(2, "apps", JSONValue::Object{})));
  write(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"reviews_inbox","arguments":{}}})");
  ASSERT_TRUE(gate->awaitWaiting(1));

  closeInput();
  gate->open();
  std::vector<JSONValue> rest = finish();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].find("id")->numberValue(), 3);
  EXPECT_FALSE(isError(rest[0])) << text(rest[0]);
  EXPECT_EQ(gate->stopped(), 1);
  EXPECT_EQ(status, 0);
}

std::string reviewsCall(int id) {
  return JSONValue::object({{"jsonrpc", "2.0"},
                            {"id", id},
                            {"method", "tools/call"},
                            {"params", JSONValue::object({{"name", "reviews_list"},
                                                          {"arguments", JSONValue::object({{"app", "Quillnote"},
                                                                                           {"limit", 1}})}})}})
      .serialized();
}

// A burst piped in at once, then the input closed: every call is answered, with its id, and no more
// than the pool's threads ever run calls.
TEST_F(MCPServerTest, AThousandCallsAtOnceAreEachAnsweredOnABoundedPool) {
  const std::size_t threadsBefore = threadCount();
  constexpr int kCalls = 1000;
  for (int id = 0; id < kCalls; ++id) write(reviewsCall(id));
  closeInput();
  ASSERT_TRUE(gate->awaitWaiting(static_cast<int>(mcp::kCallWorkers)));
  EXPECT_LE(threadCount(), threadsBefore + mcp::kCallWorkers);

  gate->open();
  std::set<int> answered;
  for (const JSONValue& answer : finish()) {
    ASSERT_NE(answer.find("result"), nullptr) << answer.serialized();
    EXPECT_FALSE(isError(answer)) << text(answer);
    answered.insert(static_cast<int>(answer.find("id")->numberValue().value_or(-1)));
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(*answered.begin(), 0);
  EXPECT_EQ(*answered.rbegin(), kCalls - 1);
  EXPECT_EQ(gate->mostWaiting(), static_cast<int>(mcp::kCallWorkers));
  EXPECT_EQ(status, 0);
}

// With every thread busy and the queue full, a further call is answered at once with an error that
// carries its id, and the server reads on.
TEST_F(MCPServerTest, ACallBeyondAFullQueueIsAnsweredWithAnError) {
  const int running = static_cast<int>(mcp::kCallWorkers);
  const int full = running + static_cast<int>(mcp::kMaxWaitingCalls);
  for (int id = 0; id < running; ++id) write(reviewsCall(id));
  ASSERT_TRUE(gate->awaitWaiting(running));
  for (int id = running; id < full + 2; ++id) write(reviewsCall(id));
  for (int id = full; id < full + 2; ++id) {
    const JSONValue answer = read();
    ASSERT_NE(answer.find("error"), nullptr) << answer.serialized();
    EXPECT_EQ(answer.find("id")->numberValue(), id);
    EXPECT_EQ(answer.find("error")->find("code")->numberValue(), -32000);
    EXPECT_THAT(answer.find("error")->find("message")->stringValue().value_or(""), HasSubstr("Server busy"));
  }
  EXPECT_EQ(request(5000, "ping", JSONValue::Object{}).find("result")->kind(), JSONValue::Kind::object);
  EXPECT_EQ(gate->mostWaiting(), running);
  // The interrupt drops the waiting calls unanswered.
  interrupt.request_stop();
  EXPECT_TRUE(finish().empty());
  EXPECT_EQ(gate->stopped(), running);
  EXPECT_EQ(status, 130);
}

// A process that may start only one thread for calls: every call is still answered, on that thread,
// and the log says once that no further thread could be started.
class MCPThreadLimitTest : public MCPServerTest {
 protected:
  MCPThreadLimitTest() {
    startThread = [this](std::function<void()> body) {
      if (started++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
  }
  std::atomic<int> started = 0;
};

TEST_F(MCPThreadLimitTest, SaysOnceThatNoFurtherThreadCouldBeStarted) {
  constexpr int kCalls = 20;
  for (int id = 0; id < kCalls; ++id) write(reviewsCall(id));
  ASSERT_TRUE(gate->awaitWaiting(1));
  closeInput();
  gate->open();
  std::set<int> answered;
  for (const JSONValue& answer : finish()) {
    ASSERT_NE(answer.find("result"), nullptr) << answer.serialized();
    answered.insert(static_cast<int>(answer.find("id")->numberValue().value_or(-1)));
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(gate->mostWaiting(), 1);
  std::size_t said = 0;
  for (std::size_t at = log.find("no further thread for calls"); at != std::string::npos;
       at = log.find("no further thread for calls", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << log;
  EXPECT_EQ(status, 0);
}

// A call that runs out of memory at any one allocation after its request is answered with its
// whole report or with the fixed line (as the tool's error, or as an internal error where the answer
// itself could not be made), never with a report cut short (an output stream that could not grow
// says so only by going bad). Walked on the one thread for calls, which the test reaches through
// the requests it sends, up to the call's last allocation.
TEST_F(MCPThreadLimitTest, RunningOutOfMemoryOnceNeverCutsAnAnswerShort) {
  const JSONValue whole = callTool(1, "apps", JSONValue::Object{});
  ASSERT_FALSE(isError(whole)) << text(whole);
  for (unsigned long number = 1;; ++number) {
    SCOPED_TRACE("allocation " + std::to_string(number));
    gate->failAllocationNumber = number;
    const JSONValue answer = callTool(2, "apps", JSONValue::Object{});
    if (number > 1 && !gate->numberedBeforeFailed) break;  // the call before made fewer allocations
    if (const JSONValue* error = answer.find("error")) {
      EXPECT_EQ(error->serialized(), R"({"code":-32603,"message":"The program ran out of memory"})");
    } else if (isError(answer)) {
      EXPECT_EQ(text(answer), R"({"error":{"message":"The program ran out of memory","kind":"failure"}})");
    } else {
      EXPECT_EQ(text(answer), text(whole));
    }
    if (HasFailure()) break;
  }
  EXPECT_TRUE(finish().empty());
}

// An answer carries the request's id as it was sent: a number with the very digits written (no
// double in between), a string as a string; a request with a null id is invalid and answered with
// null.
TEST_F(MCPServerTest, AnswersCarryTheIdAsItWasSent) {
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"9007199254740993", R"("method":"ping")"},
      {"-0", R"("method":"ping")"},
      {"1.50", R"("method":"ping")"},
      {"1E3", R"("method":"ping")"},
      {"-12345678901234567890", R"("method":"no/such")"},
      {R"("9007199254740993")", R"("method":"ping")"},
      {"9007199254740995", R"("method":"tools/call","params":{"name":"apps","arguments":{}})"},
  };
  for (const auto& [id, rest] : requests) {
    write(R"({"jsonrpc":"2.0", "id" : )" + id + "," + rest + "}");
    EXPECT_THAT(readLine(), HasSubstr("\"id\":" + id + ",")) << id;
  }
  write(R"({"jsonrpc":"2.0","id":null,"method":"ping"})");
  const std::string line = readLine();
  EXPECT_THAT(line, HasSubstr("\"id\":null,"));
  EXPECT_EQ(JSONValue::parse(line).find("error")->find("code")->numberValue(), -32600);
}

// The id of the call to cancel is told apart from its neighbours as written: cancelling
// 9007199254740993 leaves 9007199254740992 running.
TEST_F(MCPServerTest, CancellingALargeIdCancelsThatCallOnly) {
  for (const std::string id : {"9007199254740992", "9007199254740993"}) {
    write(R"({"jsonrpc":"2.0","id":)" + id +
          R"(,"method":"tools/call","params":{"name":"reviews_list","arguments":{"app":"Quillnote","limit":1}}})");
  }
  ASSERT_TRUE(gate->awaitWaiting(2));
  write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9007199254740993}})");
  ASSERT_TRUE(gate->awaitStopped(1));
  gate->open();
  EXPECT_THAT(readLine(), HasSubstr("\"id\":9007199254740992,"));
  EXPECT_TRUE(finish().empty());
}

// Ctrl-C (the program's stop) ends the server cleanly even with its input still open: answers of
// calls that finished are written, the call in flight is stopped without an answer, the exit
// status is an interrupted command's. No later call can meet a server that answers "Cancelled".
TEST_F(MCPServerTest, AnInterruptStopsTheCallsInFlightAndEndsTheServer) {
  EXPECT_FALSE(isError(callTool(1, "apps", JSONValue::Object{})));
  write(reviewsCall(2));
  ASSERT_TRUE(gate->awaitWaiting(1));

  interrupt.request_stop();
  const JSONValue after = read();
  EXPECT_TRUE(after.isNull()) << "the output ends without an answer to the stopped call: " << after.serialized();
  closeInput();
  server.join();
  EXPECT_EQ(status, 130);
  EXPECT_EQ(gate->stopped(), 1);
  EXPECT_THAT(log, HasSubstr("cvn: Cancelled"));
  EXPECT_THAT(log, HasSubstr("interrupted: 1 call stopped or dropped without an answer"));
}

// Every message is printed JSON: a C1 control or DEL, here in a method's name echoed back, is
// written as an escape, and reads back as the same text.
TEST_F(MCPServerTest, ControlCharactersInAnswersAreEscaped) {
  write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\xc2\x9b\x7f\"}");
  const std::string line = readLine();
  EXPECT_THAT(line, HasSubstr("x\\u009b\\u007f"));
  EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(line.find('\x7f'), std::string::npos);
  EXPECT_EQ(JSONValue::parse(line).find("error")->find("message")->stringValue(), "Method not found: x\xc2\x9b\x7f");
}

// A sample value of every parameter that tools take.
JSONValue sample(const mcp::Parameter& parameter) {
  static const std::map<std::string, JSONValue> values = {
      {"app", "Quillnote"},
      {"query", "Quillnote"},
      {"product_id", "com.tidepool.quillnote.yearly"},
      {"locale", "de-DE"},
      {"field", "promo"},
      {"fields", JSONValue::object({{"whatsNew", "Neu"}})},
      {"review_id", "ca9b275e-0cfa-4c12-8ca9-87456df2f856"},
      {"text", "Thanks"},
      {"id", "0b6f5f4e-7c1a-4d2b-9a59-3c1d2e4f5a61"},
      {"build_number", "250"},
      {"build", "250"},
      {"version", "2.6"},
      {"template", "https://example.com/asn/{suffix}"},
      {"display_type", "APP_IPHONE_67"},
      {"code", "SPRING26"},
      {"duration", "ONE_MONTH"},
      {"offer_id", "winback-1"},
      {"name", "Come back"},
      {"price", 9.99},
      {"floor", 0.3},
      {"max_level", 0.6},
      {"days", 7},
      {"limit", 5},
      {"since", "30d"},
      {"rating", "5"},
      {"territory", "USA"},
      {"train", "2.5"},
      {"type", "consumable"},
      {"category", "PRODUCTIVITY"},
      {"apps", "Quillnote"},
      {"platform", "ios"},
      {"product", "com.tidepool.quillnote.yearly"},
  };
  if (parameter.type == "boolean") return true;
  if (parameter.type == "array") {
    if (parameter.name == "app_ids") return JSONValue::array({"6741000101"});
    if (parameter.name == "territories") return JSONValue::array({"USA"});
    if (parameter.name == "files") return JSONValue::array({"/nonexistent/shots"});
    return JSONValue::array({"it"});
  }
  if (parameter.name == "product" && parameter.place == mcp::Parameter::Place::operand) return "app";
  if (parameter.name == "territories") return "USA,DEU";
  auto found = values.find(parameter.name);
  return found != values.end() ? found->second : JSONValue();
}

using MCPToolTableTest = DemoCliTest;

// Every tool is a command of the tool that takes the arguments the tool gives it: called on the demo
// account with every argument, no tool line is a usage error. Options that exclude each other are
// given one at a time.
TEST_F(MCPToolTableTest, EveryToolIsACommandThatTakesItsArguments) {
  std::set<std::string> names;
  for (const mcp::Tool& tool : mcp::tools()) {
    EXPECT_TRUE(names.insert(tool.name).second) << "twice: " << tool.name;
    JSONValue::Object arguments;
    for (const mcp::Parameter& parameter : tool.parameters) {
      // Left out: options that exclude another one given here, and the subscription-only ones of a
      // consumable; a project folder to read.
      static const std::set<std::string> leftOut = {"all", "no_trial", "keep_price", "period", "trial", "project"};
      if (leftOut.contains(parameter.name)) continue;
      JSONValue value = sample(parameter);
      ASSERT_FALSE(value.isNull()) << tool.name << ": no sample for " << parameter.name;
      arguments.emplace(parameter.name, std::move(value));
    }
    std::vector<std::string> line = mcp::commandLine(tool, JSONValue(arguments));
    EXPECT_NE(run(line), kExitUsage) << tool.name << ": " << err;
    // Nothing reaches the output stream but the command's own answer.
    EXPECT_TRUE(tool.planner || out.empty() || out[0] == '{' || out[0] == '[') << tool.name << ": " << out;
  }
  // The table never holds a tool that applies a plan.
  EXPECT_FALSE(names.contains("changes_apply"));
}

// The product tool prints the product record in its own form, like `cvn product --json`.
TEST_F(MCPToolTableTest, TheProductToolPrintsTheRecordsOwnKeys) {
  const auto tools = mcp::tools();
  const auto tool = std::find_if(tools.begin(), tools.end(), [](const mcp::Tool& t) { return t.name == "product"; });
  ASSERT_NE(tool, tools.end());
  ASSERT_EQ(run(mcp::commandLine(*tool, JSONValue::object({{"product_id", "com.tidepool.quillnote.monthly"}}))), 0)
      << err;
  const JSONValue printed = JSONValue::parse(out);
  EXPECT_EQ(printed["productID"], JSONValue("com.tidepool.quillnote.monthly"));
  EXPECT_EQ(printed.find("product_id"), nullptr);
}

// The prices tool says what the command reports: one product when asked, else the app and every product.
TEST_F(MCPToolTableTest, ThePricesToolDescribesWhatItReports) {
  const auto tools = mcp::tools();
  const auto tool = std::find_if(tools.begin(), tools.end(), [](const mcp::Tool& t) { return t.name == "prices"; });
  ASSERT_NE(tool, tools.end());
  const auto product = std::find_if(tool->parameters.begin(), tool->parameters.end(),
                                    [](const mcp::Parameter& p) { return p.name == "product"; });
  ASSERT_NE(product, tool->parameters.end());
  EXPECT_EQ(product->description,
            "A product ID: only that product's prices; when not given, the app's price and every product's");
  ASSERT_EQ(run(mcp::commandLine(*tool, JSONValue::object({{"app", "Quillnote"}}))), 0) << err;
  const JSONValue::Array items = *JSONValue::parse(out)["items"]->arrayValue();
  std::vector<std::string> kinds;
  for (const JSONValue& item : items) kinds.push_back(*item["kind"]->stringValue());
  EXPECT_EQ(kinds, (std::vector<std::string>{"app", "iap", "subscription", "subscription"}));
}

// The spans that a tool's `since` describes, "(..., ...)" at the end of its description, are ones
// its command takes.
TEST_F(MCPToolTableTest, TheSpansASinceArgumentDescribesAreTaken) {
  int described = 0;
  for (const mcp::Tool& tool : mcp::tools()) {
    const auto since = std::find_if(tool.parameters.begin(), tool.parameters.end(),
                                    [](const mcp::Parameter& p) { return p.name == "since"; });
    if (since == tool.parameters.end()) continue;
    const std::string& description = since->description;
    const std::size_t open = description.rfind('(');
    ASSERT_TRUE(open != std::string::npos && description.ends_with(")")) << tool.name << ": " << description;
    std::istringstream spans(description.substr(open + 1, description.size() - open - 2));
    for (std::string span; std::getline(spans >> std::ws, span, ',');) {
      SCOPED_TRACE(tool.name + " --since " + span);
      JSONValue::Object arguments = {{"since", span}};
      for (const mcp::Parameter& parameter : tool.parameters) {
        if (parameter.required) arguments.emplace(parameter.name, sample(parameter));
      }
      EXPECT_EQ(run(mcp::commandLine(tool, JSONValue(arguments))), 0) << err;
      ++described;
    }
  }
  EXPECT_GE(described, 6);  // three spans, two tools
}

// The tools are the command table's: each names the row of a command that runs, plans exactly when
// that row saves plans, and passes the arguments the row describes for it; a row that describes
// arguments names a tool.
TEST(MCPToolRowTest, EveryToolIsARowOfTheCommandTable) {
  for (const mcp::Tool& tool : mcp::tools()) {
    const Command* command = findCommand(tool.words);
    ASSERT_NE(command, nullptr) << tool.name;
    EXPECT_NE(command->handler, nullptr) << tool.name;
    EXPECT_EQ(tool.planner, command->plans()) << tool.name;
    std::vector<std::string> described;
    for (const Argument& argument : command->arguments) {
      if (argument.inTool()) described.push_back(argument.property());
    }
    std::vector<std::string> parameters;
    for (const mcp::Parameter& parameter : tool.parameters) parameters.push_back(parameter.name);
    EXPECT_EQ(parameters, described) << tool.name;
  }
  for (const Command& command : commands()) {
    const bool describes = std::any_of(command.arguments.begin(), command.arguments.end(),
                                       [](const Argument& argument) { return argument.inTool(); });
    EXPECT_TRUE(!describes || command.tool) << command.words;
  }
}

// Calls sent together run at once, on the shared account, demo server and change-set folder: each
// gets its own answer and each plan is saved apart.
TEST_F(MCPServerTest, CallsRunSideBySide) {
  const std::vector<std::string> locales = {"de-DE", "fr-FR", "ja", "es-ES"};
  for (std::size_t i = 0; i < locales.size(); ++i) {
    write(JSONValue::object(
              {{"jsonrpc", "2.0"},
               {"id", static_cast<int>(10 + i)},
               {"method", "tools/call"},
               {"params", JSONValue::object({{"name", "listing_write"},
                                             {"arguments", JSONValue::object({{"app", "Quillnote"},
                                                                              {"locale", locales[i]},
                                                                              {"fields", JSONValue::object({{"whatsNew", "Neu " + locales[i]}})}})}})}})
              .serialized());
  }
  for (const std::string tool : {"apps", "products", "release_status"}) {
    write(JSONValue::object({{"jsonrpc", "2.0"},
                             {"id", tool},
                             {"method", "tools/call"},
                             {"params", JSONValue::object({{"name", tool},
                                                           {"arguments", tool == std::string("products")
                                                                             ? JSONValue::object({{"app", "Quillnote"}})
                                                                             : JSONValue::Object{}}})}})
              .serialized());
  }
  std::set<std::string> answered;
  std::set<std::string> plans;
  for (std::size_t i = 0; i < locales.size() + 3; ++i) {
    const JSONValue answer = read();
    ASSERT_NE(answer.find("result"), nullptr) << answer.serialized();
    EXPECT_FALSE(isError(answer)) << text(answer);
    answered.insert(answer.find("id")->serialized());
    const std::string plan = text(answer);
    if (const std::size_t at = plan.find("as ChangeSet "); at != std::string::npos) plans.insert(plan.substr(at + 13, 36));
  }
  EXPECT_EQ(answered.size(), locales.size() + 3);
  EXPECT_EQ(plans.size(), locales.size());
  changes::FileChangeSetStore store(changes::FileChangeSetStore::defaultDirectory(
      platform::Folders::fromEnvironment(environment), /*demoMode=*/true));
  for (const std::string& id : plans) EXPECT_EQ(store.load(id).items.size(), 1u) << id;
  EXPECT_TRUE(finish().empty());
}

const mcp::Tool& toolNamed(std::string_view name) {
  for (const mcp::Tool& tool : mcp::tools()) {
    if (tool.name == name) return tool;
  }
  throw std::logic_error("no tool " + std::string(name));
}

// "" for an optional text is the argument left out; for a required one (a text, or a list holding
// one) it is refused naming the argument, never the command line's option.
TEST(MCPCommandLineTest, AnEmptyTextIsLeftOutUnlessTheArgumentIsRequired) {
  struct Case {
    std::string tool;
    JSONValue arguments;
    std::vector<std::string> line;  // empty: refused with `refusal`
    std::string refusal = {};
  };
  const Case cases[] = {
      {"release_next_build", JSONValue::object({{"app", "Quillnote"}, {"train", ""}}),
       {"release", "next-build", "--json", "--", "Quillnote"}},
      {"apps", JSONValue::object({{"query", ""}, {"account", ""}}), {"apps", "--json", "--"}},
      {"reviews_reply", JSONValue::object({{"review_id", "r1"}, {"text", "Thanks"}, {"account", ""}}),
       {"reviews", "reply", "--", "r1", "Thanks"}},
      {"release_next_build", JSONValue::object({{"app", ""}}), {}, "Argument \"app\" is empty"},
      {"reviews_reply", JSONValue::object({{"review_id", "r1"}, {"text", ""}}), {}, "Argument \"text\" is empty"},
      {"lookup", JSONValue::object({{"app_ids", JSONValue::Array{}}}), {}, "Argument \"app_ids\" is empty"},
      {"lookup", JSONValue::object({{"app_ids", JSONValue::array({"1234567890", ""})}}), {},
       "Argument \"app_ids\" holds an empty text"},
  };
  for (const Case& c : cases) {
    if (!c.line.empty()) {
      EXPECT_EQ(mcp::commandLine(toolNamed(c.tool), c.arguments), c.line) << c.arguments.serialized();
      continue;
    }
    try {
      mcp::commandLine(toolNamed(c.tool), c.arguments);
      ADD_FAILURE() << c.arguments.serialized() << " was taken";
    } catch (const mcp::InvalidParams& refused) {
      EXPECT_EQ(std::string(refused.what()), c.refusal);
    }
  }
}

TEST(MCPCommandLineTest, KeepsArgumentsFromBecomingOptions) {
  const mcp::Tool* reply = nullptr;
  for (const mcp::Tool& tool : mcp::tools()) {
    if (tool.name == "reviews_reply") reply = &tool;
  }
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(mcp::commandLine(*reply, JSONValue::object({{"review_id", "--replay=/tmp/x"},
                                                        {"text", "Thanks"},
                                                        {"replace", true},
                                                        {"account", "Main"}})),
            (std::vector<std::string>{"reviews", "reply", "--account=Main", "--replace", "--", "--replay=/tmp/x",
                                      "Thanks"}));
}

}  // namespace
}  // namespace cvn::cli::test
