// `cvn mcp` driven over pipes on the demo account: the handshake, the tool list, read and plan
// tools, protocol errors, cancellation and the end of input.

#include "cli/mcp_server.h"

#include <ext/stdio_filebuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "cli/cli_test_support.h"
#include "cli/command_table.h"
#include "core/changes/change_set_store.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/cancellation.h"

namespace cvn::cli::test {
namespace {

using api::JSONValue;
using ::testing::HasSubstr;

// The demo server, except that requests whose URL holds `blocked` wait until they are stopped.
class GateTransport : public client::HTTPTransport {
 public:
  explicit GateTransport(std::shared_ptr<client::HTTPTransport> inner) : inner_(std::move(inner)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    if (request.url.find(blocked) == std::string::npos) return inner_->send(request, stop);
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, stop, [] { return false; });
    --waiting_;
    ++stopped_;
    changed_.notify_all();
    throw platform::CancellationError();
  }

  void awaitWaiting(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  void awaitStopped(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ >= count; });
  }
  int stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  std::string blocked = "/customerReviews";

 private:
  std::shared_ptr<client::HTTPTransport> inner_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int waiting_ = 0;
  int stopped_ = 0;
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
    fromServer = ::fdopen(output[0], "r");
    server = std::thread([this, in = input[0], out = output[1]] {
      __gnu_cxx::stdio_filebuf<char> inBuffer(in, std::ios::in);
      __gnu_cxx::stdio_filebuf<char> outBuffer(out, std::ios::out);
      std::istream inStream(&inBuffer);
      std::ostream outStream(&outBuffer);
      std::ostringstream errStream;
      Context context = makeContext(inStream, outStream, errStream);
      status = cli::run({"mcp"}, context);
      log = errStream.str();
      // The buffers close both ends here, so the reader sees the end of output.
    });
  }

  void TearDown() override {
    closeInput();
    if (server.joinable()) server.join();
    if (fromServer != nullptr) std::fclose(fromServer);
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
  // The next message, or null at the end of output.
  JSONValue read() {
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t length = ::getline(&line, &size, fromServer);
    std::string text = length > 0 ? std::string(line, static_cast<std::size_t>(length)) : std::string();
    std::free(line);
    if (text.empty()) return JSONValue();
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one message per line";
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
  std::shared_ptr<GateTransport> gate;
  int toServer = -1;
  FILE* fromServer = nullptr;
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

TEST_F(MCPServerTest, CancelledAndUnfinishedCallsStopAndGetNoAnswer) {
  write(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"reviews_list","arguments":{"app":"Quillnote"}}})");
  gate->awaitWaiting(1);
  write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow"}})");
  gate->awaitStopped(1);
  // Others run beside a slow call.
  EXPECT_FALSE(isError(callTool(2, "apps", JSONValue::Object{})));
  write(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"reviews_inbox","arguments":{}}})");
  gate->awaitWaiting(1);

  std::vector<JSONValue> rest = finish();
  EXPECT_TRUE(rest.empty()) << rest.front().serialized();
  EXPECT_GE(gate->stopped(), 2);
  EXPECT_EQ(status, 0);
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

class MCPToolTableTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo.server;
  }
  demo::testing::SeededDemo demo = demo::testing::seededDemo([this] { return clock.now(); });
};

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
    EXPECT_TRUE(!describes || !command.tool.empty()) << command.words;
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
