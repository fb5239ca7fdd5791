// The desktop program's start as a user sees it: a whole process from exec until its first window
// lists the demo account's apps (demo mode, offscreen; the program's start probe writes "listed"),
// beside a bare QMainWindow with a QListWidget of eight rows started and timed the same way, in
// pairs, so a drifting machine load falls on both. Counters: the medians in milliseconds and the
// median of the pairs' ratios. The target: ratio within 3. Run:
//   cvn_bench --benchmark_filter=StartToFirstListedApp

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The environment of both programs: a home of their own (the demo folder lives under it), drawing
// offscreen, demo mode and the start probe.
std::vector<std::string> environment() {
  const fs::path home = fs::temp_directory_path() / "cvn_start_bench_home";
  fs::create_directories(home);
  return {"HOME=" + home.string(),
          "XDG_CACHE_HOME=" + (home / ".cache").string(),
          "XDG_DATA_HOME=" + (home / ".local/share").string(),
          "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "PATH=/usr/bin:/bin",
          "QT_QPA_PLATFORM=offscreen",
          "CVN_DEMO=1",
          "CVN_START_PROBE=1",
          "CVN_ERROR_REPORTS=0"};
}

// Milliseconds from spawning `program` until it writes "listed"; negative when it never does.
double timeToListed(const char* program) {
  static const std::vector<std::string> variables = environment();
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  int pipeFDs[2];
  if (::pipe2(pipeFDs, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t child = 0;
  const Clock::time_point start = Clock::now();
  const int spawned = ::posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFDs[1]);
  if (spawned != 0) {
    ::close(pipeFDs[0]);
    return -1;
  }
  std::string output;
  double elapsed = -1;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(pipeFDs[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
    if (output.find("listed\n") != std::string::npos) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (output.find("failed\n") != std::string::npos) break;
  }
  ::close(pipeFDs[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void StartToFirstListedApp(benchmark::State& state) {
  std::vector<double> program;
  std::vector<double> bare;
  std::vector<double> ratios;
  timeToListed(CORVANE_EXECUTABLE);  // the first run builds the demo folder and warms the caches
  timeToListed(CVN_BARE_WINDOW);
  for (auto _ : state) {
    const double b = timeToListed(CVN_BARE_WINDOW);
    const double p = timeToListed(CORVANE_EXECUTABLE);
    if (b < 0 || p < 0) {
      state.SkipWithError("a program did not list its apps");
      break;
    }
    state.SetIterationTime(p / 1000);
    program.push_back(p);
    bare.push_back(b);
    ratios.push_back(p / b);
  }
  if (program.empty()) return;
  state.counters["program_ms"] = median(program);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(StartToFirstListedApp)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
