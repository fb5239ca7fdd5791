#pragma once
// Test support for the `cvn` commands: a fixture that runs command lines in-process against a
// temporary home folder, an in-memory keychain, a chosen transport, a manual clock and a sleep
// that never waits. Tests only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/api/json_value.h"
#include "core/demo/testing/demo_fixture.h"
#include "core/platform/files.h"
#include "core/platform/keychain.h"
#include "testing/manual_clock.h"
#include "testing/temporary_folder.h"
#include "testing/test_keys.h"

namespace cvn::cli::test {

// The words of a command line as a POSIX shell reads them: blanks part words; single and double
// quotes keep what they hold; a backslash outside them keeps the next character.
inline std::vector<std::string> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Sends Anthropic calls to a model that answers every batch with "<LOCALE> <field>" and every other
// call with `otherReply`; everything else to the demo server.
class ModelAndStore final : public client::HTTPTransport {
 public:
  explicit ModelAndStore(std::shared_ptr<client::HTTPTransport> store) : store_(std::move(store)) {}

  client::HTTPResponse send(const client::HTTPRequest& request, std::stop_token stop) override {
    if (!request.url.starts_with("https://api.anthropic.com/")) return store_->send(request, stop);
    ++modelCalls;
    if (refuse) {
      return client::HTTPResponse{
          200, R"({"content":[],"stop_reason":"refusal","stop_details":{"explanation":"not today"}})", std::nullopt};
    }
    const api::JSONValue body = api::JSONValue::parse(request.body.value_or(""));
    ai::ModelCall call;
    std::string text = otherReply;
    if (const api::JSONValue* format = body.find("output_config")->find("format")) {
      call.schema = *format->find("schema");
      text = ai::testing::batchReply(call, [](const std::string& locale, const std::string& field) {
        return locale + " " + field;
      });
    }
    const api::JSONValue answer = api::JSONValue::object(
        {{"content", api::JSONValue::array({api::JSONValue::object({{"type", "text"}, {"text", text}})})},
         {"stop_reason", "end_turn"}});
    return client::HTTPResponse{200, answer.serialized(), std::nullopt};
  }

  std::string otherReply;
  bool refuse = false;
  std::atomic<int> modelCalls = 0;  // counted on the translator's threads, several at once

 private:
  std::shared_ptr<client::HTTPTransport> store_;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = temporary.path();
    environment = {{"HOME", home.string()}};
  }

  // Runs `args` with `input` on standard input; the output and error text are in out / err.
  int run(std::vector<std::string> args, std::string input = {}) {
    std::istringstream in(input);
    std::ostringstream outStream;
    std::ostringstream errStream;
    Context context = makeContext(in, outStream, errStream);
    int status = cli::run(args, context);
    out = outStream.str();
    err = errStream.str();
    return status;
  }

  // The fixture's context over the given streams.
  Context makeContext(std::istream& in, std::ostream& outStream, std::ostream& errStream) {
    Context context;
    context.environment = environment;
    context.folders = platform::Folders::fromEnvironment(environment);
    context.in = &in;
    context.out = &outStream;
    context.err = &errStream;
    context.keychain = keychain;
    context.transport = transport;
    context.now = clock.function();
    context.sleep = sleep.function();
    context.executable = "/opt/corvane/lib/corvane/cvn";
    return context;
  }

  // A fresh P-256 key shared by the tests of one run (making keys is slow).
  static const std::string& pem() {
    static const std::string key = cvn::testing::makeP256PrivateKeyPEM();
    return key;
  }
  // Writes the key into home/keys/<name> and returns the path.
  std::string writeKeyFile(const std::string& name = "AuthKey.p8") {
    std::filesystem::create_directories(home / "keys");
    platform::writeFileAtomically(home / "keys" / name, pem(), std::filesystem::perms(0600));
    return (home / "keys" / name).string();
  }

  cvn::testing::TemporaryFolder temporary;
  std::filesystem::path home;
  platform::Environment environment;
  std::shared_ptr<platform::InMemoryKeychain> keychain = std::make_shared<platform::InMemoryKeychain>();
  std::shared_ptr<client::HTTPTransport> transport;
  cvn::testing::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  cvn::testing::RecordingSleep sleep;
  std::string out;
  std::string err;
};

// A CliTest on the demo account: CVN_DEMO set and the requests served by a seeded demo server on
// the fixture's clock (so that "last month" has reports), or on the demo's own fixed clock when
// made with `onFixtureClock` false.
class DemoCliTest : public CliTest {
 protected:
  explicit DemoCliTest(bool onFixtureClock = true)
      : demo(onFixtureClock ? demo::testing::seededDemo([this] { return clock.now(); })
                            : demo::testing::seededDemo()) {}
  void SetUp() override {
    CliTest::SetUp();
    environment["CVN_DEMO"] = "1";
    transport = demo.server;
  }
  demo::testing::SeededDemo demo;
};

}  // namespace cvn::cli::test
