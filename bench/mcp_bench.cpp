// `cvn mcp` as an AI tool starts it: the program started, `initialize` and `tools/list` answered,
// the input closed and the program ended, beside `cvn --help` started and ended in the same run.
// The target: McpStartInitializeToolsList within 1.5 times HelpBaseline. Run:
//   cvn_bench --benchmark_filter='McpStart|HelpBaseline' --benchmark_repetitions=10
//             --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/platform/environment.h"
#include "core/platform/process_runner.h"

namespace {

namespace fs = std::filesystem;
using cvn::platform::ProcessRunner::run;

// A home of its own, so that neither run reads or writes the user's folders.
const cvn::platform::Environment& environment() {
  static const cvn::platform::Environment env = [] {
    const fs::path home = fs::temp_directory_path() / "cvn_mcp_bench_home";
    fs::create_directories(home);
    return cvn::platform::Environment{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
  }();
  return env;
}

constexpr std::string_view kSession =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"bench","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n";

void HelpBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto result = run(CVN_EXECUTABLE, {"--help"}, {}, std::nullopt, std::chrono::seconds(30), environment(), {});
    if (result.status != 0) state.SkipWithError("cvn --help failed");
    benchmark::DoNotOptimize(result.output);
  }
}
BENCHMARK(HelpBaseline)->Unit(benchmark::kMillisecond);

void McpStartInitializeToolsList(benchmark::State& state) {
  for (auto _ : state) {
    auto result = run(CVN_EXECUTABLE, {"mcp"}, kSession, std::nullopt, std::chrono::seconds(30), environment(), {});
    // Two answers, the second the tool list.
    if (result.status != 0 || result.output.find("\"tools\":[") == std::string::npos) {
      state.SkipWithError("cvn mcp did not answer tools/list");
    }
    benchmark::DoNotOptimize(result.output);
  }
}
BENCHMARK(McpStartInitializeToolsList)->Unit(benchmark::kMillisecond);

}  // namespace
