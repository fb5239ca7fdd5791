// The store-listing screen's Edited marks after one keystroke: 39 locales with drafts of all six
// fields at 4,000 characters each (bytes compared first, canonical forms only where they differ),
// with one locale edited and with every locale edited, beside a bare byte compare of the same
// texts. One keystroke's update must stay well within a frame (16 ms).

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/listing/localization_view_rules.h"

namespace {

using namespace cvn;

constexpr int localeCount = 39;
constexpr std::size_t fieldLength = 4000;

struct Listing {
  std::vector<localization::MetadataReport> reports;
  app::ListingDrafts drafts;
};

// Texts with accents, so the canonical comparison has real work where bytes differ.
std::string longText(int seed) {
  std::string text;
  while (text.size() < fieldLength) text += "Caf\xC3\xA9 cr\xC3\xA8me, notes " + std::to_string(seed) + ". ";
  text.resize(fieldLength);
  while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0) {
    text.pop_back();  // never end inside a UTF-8 sequence
  }
  return text;
}

// Every locale has a draft of all six fields; the first `edited` locales differ in their last
// field's last character (the keystroke), the others equal the store.
Listing listing(int edited) {
  Listing result;
  for (int i = 0; i < localeCount; ++i) {
    localization::MetadataReport report;
    report.locale = "l" + std::to_string(i);
    report.name = report.subtitle = report.keywords = report.promotionalText = report.description =
        report.whatsNew = longText(i);
    app::ListingFields draft = app::listingFieldValues(report);
    if (i < edited) draft["whatsNew"].back() = '!';
    result.drafts.emplace(report.locale, std::move(draft));
    result.reports.push_back(std::move(report));
  }
  return result;
}

void BM_EditedMarks_OneLocaleEdited(benchmark::State& state) {
  const Listing data = listing(1);
  for (auto _ : state) benchmark::DoNotOptimize(app::editedMarks(data.reports, data.drafts));
}
BENCHMARK(BM_EditedMarks_OneLocaleEdited)->Unit(benchmark::kMicrosecond);

void BM_EditedMarks_EveryLocaleEdited(benchmark::State& state) {
  const Listing data = listing(localeCount);
  for (auto _ : state) benchmark::DoNotOptimize(app::editedMarks(data.reports, data.drafts));
}
BENCHMARK(BM_EditedMarks_EveryLocaleEdited)->Unit(benchmark::kMicrosecond);

// Baseline: the same texts compared byte for byte, nothing else.
void BM_EditedMarks_BareByteCompare(benchmark::State& state) {
  const Listing data = listing(1);
  for (auto _ : state) {
    std::vector<bool> marks;
    marks.reserve(data.reports.size());
    for (const auto& report : data.reports) {
      const app::ListingFields& draft = data.drafts.at(report.locale);
      marks.push_back(draft.at("name") != *report.name || draft.at("subtitle") != *report.subtitle ||
                      draft.at("keywords") != *report.keywords || draft.at("promotionalText") != *report.promotionalText ||
                      draft.at("description") != *report.description || draft.at("whatsNew") != *report.whatsNew);
    }
    benchmark::DoNotOptimize(marks);
  }
}
BENCHMARK(BM_EditedMarks_BareByteCompare)->Unit(benchmark::kMicrosecond);

}  // namespace
