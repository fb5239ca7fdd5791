#pragma once
// The commands of the `cvn` command-line tool. `run` parses the arguments and carries out one
// command against what its Context provides (environment, folders, streams, keychain, transport,
// clock, sleep), so the tests run every command in-process. Never throws: every failure becomes
// one line on the error stream and a non-zero exit status. Secrets (.p8 text, AI keys, bearer
// tokens) are never written to the output or error streams.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/asc_client.h"
#include "core/client/credential_store.h"
#include "core/client/http.h"
#include "core/platform/cancellation.h"
#include "core/platform/environment.h"
#include "core/platform/folders.h"
#include "core/platform/keychain.h"

namespace cvn::cli {

// Exit statuses.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;  // the command ran and failed, or its outcome was not clean
inline constexpr int kExitUsage = 2;    // the command line was wrong or names something unavailable

struct Context {
  platform::Environment environment;
  platform::Folders folders;
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::shared_ptr<platform::Keychain> keychain;
  // The account store; when empty, the keychain store over `keychain`.
  std::shared_ptr<client::CredentialStore> credentialStore;
  std::shared_ptr<client::HTTPTransport> transport;
  std::function<std::chrono::system_clock::time_point()> now;
  platform::SleepFunction sleep;
  // This program's own absolute path, the command registered in AI tools.
  std::filesystem::path executable;
  // Reads one secret (an AI key) from the user. Empty: the whole of `in`. The program passes a
  // reader that switches the terminal's echo off when standard input is a terminal; `prompt` goes
  // to the error stream then.
  std::function<std::string(std::string_view prompt)> readSecret;
  // Client settings for tests (an API base URL of a local fake server).
  client::ASCClientOptions clientOptions;
  std::stop_token stop;
  // Set by the MCP server for a tool call: where a refusal says to pass an option that the tool
  // takes as an argument of another spelling (listing remove-locales' --all), it names the argument.
  bool toolCall = false;
};

// Runs one command line (without the program name) and returns the exit status.
int run(const std::vector<std::string>& args, Context& context);

// The usage text of `cvn --help`.
std::string usage();

// The program: a Context over the process (environment, XDG folders, standard streams, the
// desktop's Secret Service, the network transport, the system clock, interruptible sleeps,
// Ctrl-C as cancellation), then run(). Running out of memory while it sets up ends it as in run():
// exit 1 and the fixed line.
int main(int argc, char** argv);

}  // namespace cvn::cli
