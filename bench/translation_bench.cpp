// Translating the six listing fields into every standard store locale through a model that answers
// after a fixed delay. Chunks of locales go out `concurrency` at a time and each round waits for its
// slowest call, so the best wall time is (number of chunk rounds) x (delay); the "ratio" counter is
// the measured wall time over that bound (1.00 = no overhead).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/api/locales.h"
#include "core/ai/testing/fake_model_backend.h"
#include "core/ai/translator.h"

namespace {

using cvn::ai::FieldMap;
using cvn::ai::ModelCall;
using cvn::ai::Translator;

const FieldMap kListing = {
    {"name", "Corvane"},
    {"subtitle", "Your store listing, at hand"},
    {"keywords", "store,listing,metadata,localization,screenshots,pricing,reviews,sales"},
    {"promotionalText", "Translate and publish your listing in every store language in minutes."},
    {"whatsNew", "- Faster translation of listings\n- Clearer warnings when a text is too long"},
    {"description", "Corvane runs your App Store Connect account from the desktop.\n\n"
                    "\u2022 Edit every locale of your listing side by side\n"
                    "\u2022 Translate missing languages in one go\n"
                    "\u2022 Review every change before it is written"},
};

std::vector<std::string> standardLocales() {
  std::vector<std::string> codes;
  for (const auto& entry : cvn::api::Locales::all()) {
    if (entry.standard) codes.push_back(entry.code);
  }
  return codes;
}

void BM_TranslateListingIntoStandardLocales(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  const int chunkSize = static_cast<int>(state.range(1));
  const int concurrency = static_cast<int>(state.range(2));

  auto backend = std::make_shared<cvn::ai::testing::FakeModelBackend>([](const ModelCall& call) {
    return cvn::ai::testing::batchReply(call, [](const std::string& code, const std::string& field) {
      return field == "keywords" ? "kw1,kw2," + code : field + " (" + code + ")";
    });
  });
  backend->setDelay(delay);
  const Translator translator(backend, chunkSize, concurrency, false);
  const auto locales = standardLocales();

  const auto chunks = (locales.size() + static_cast<std::size_t>(chunkSize) - 1) / static_cast<std::size_t>(chunkSize);
  const auto rounds = (chunks + static_cast<std::size_t>(concurrency) - 1) / static_cast<std::size_t>(concurrency);
  const double boundSeconds = static_cast<double>(rounds) * std::chrono::duration<double>(delay).count();

  double totalSeconds = 0;
  std::size_t translated = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto batch = translator.translate(kListing, locales, {});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    totalSeconds += elapsed.count();
    translated = batch.translations.size();
    benchmark::DoNotOptimize(batch);
  }
  const double meanSeconds = totalSeconds / static_cast<double>(state.iterations());
  state.counters["locales"] = static_cast<double>(translated);
  state.counters["model_calls"] = static_cast<double>(chunks);
  state.counters["bound_ms"] = boundSeconds * 1000.0;
  state.counters["ratio"] = meanSeconds / boundSeconds;
}

// delay in ms, chunk size, concurrency (the application uses 8 and 4).
BENCHMARK(BM_TranslateListingIntoStandardLocales)
    ->Args({200, 8, 4})
    ->Args({200, 4, 4})
    ->Args({50, 1, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
