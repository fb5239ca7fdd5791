#include "core/sales/sales_sync.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "core/platform/cancellation.h"
#include "core/platform/error_text.h"
#include "core/platform/thread_start.h"
#include "core/sales/daily_report.h"
#include "core/sales/sales_days.h"
#include "core/sales/sales_reports.h"

namespace cvn::sales::SalesHistory {

namespace {

constexpr std::chrono::seconds kRecheckAfter{86'400};
constexpr int kRecheckWindowDays = 30;
// Reports of the three most recent days may still be missing; from this day back a missing
// report means a day without sales.
constexpr int kCutoffDays = 4;

bool isStatus(const api::ASCError& error, int status) {
  return error.kind() == api::ASCError::Kind::api && error.status() == status;
}

}  // namespace

DayOutcome fetchDay(const std::string& day, client::ASCClient& client, const std::string& vendorNumber,
                    std::stop_token stop) {
  try {
    const std::string body = client.getData(client::Endpoint::salesReport("DAILY", day, vendorNumber),
                                            SalesReports::kAccept, SalesReports::kTimeout, stop);
    return DayOutcome{day, parseReport(SalesReports::gunzip(body), day)};
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const api::ASCError& error) {
    if (isStatus(error, 404)) return DayOutcome{day, NoReport{}};
    return DayOutcome{day, error};
  } catch (const std::exception& error) {
    platform::passOutOfMemory();  // no failed read of this one: the whole run ends
    return DayOutcome{day, api::ASCError::transport(error.what())};
  }
}

SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, std::stop_token stop) {
  return sync(vendorNumber, days, client, store, now, SyncProgress(), std::move(stop));
}

namespace {

// Days written in one transaction at most: the ready days in list order, up to this many.
constexpr std::size_t kWriteBatchDays = 32;
// How far the downloads run ahead of the first day not yet written. Enough to keep the writer fed
// while downloads wait on the network; and the rows held at once stay bounded, so that the
// memory that written days give back is used again instead of fresh pages for every day.
constexpr std::size_t kDaysAhead = 2 * kWriteBatchDays + kConcurrentDownloads;

// The downloads of one sync: at most kConcurrentDownloads threads take the days in list order and
// leave each outcome in its slot; the calling thread takes them back in list order as soon as the
// next one is ready, with the ready ones after it, so that it writes while later downloads go on.
// Where fewer threads can be started (a process limit), those that started take every day; where
// none can, the calling thread downloads each run of days itself before it writes them. Every
// thread is stopped and joined before the object goes.
class Downloads {
 public:
  // One day's slot: empty until its download ends, then its outcome or the exception it threw.
  struct Slot {
    bool done = false;
    std::optional<DayOutcome> outcome;
    std::exception_ptr error;
  };

  Downloads(const std::vector<std::string>& days, client::ASCClient& client, const std::string& vendorNumber,
            const SyncProgress& progress, std::stop_token stop)
      : days_(days),
        client_(client),
        vendorNumber_(vendorNumber),
        progress_(progress),
        slots_(days.size()),
        forwardStop_(std::move(stop), [this] { stop_.request_stop(); }) {
    const std::size_t threads = std::min<std::size_t>(days.size(), kConcurrentDownloads);
    threads_.reserve(threads);
    std::lock_guard lock(mutex_);  // a thread that ends at once counts itself off after this
    try {
      for (std::size_t i = 0; i < threads; ++i) {
        threads_.push_back(platform::startThread([this] { work(); }));
        ++running_;
      }
    } catch (...) {
      // Fewer threads than wanted: those that started take all the days.
    }
  }
  ~Downloads() { stopAndJoin(); }
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Waits until slot `first` holds a finished day, then returns the end of the run of finished
  // days from it: at most `batch` of them, and none after a day that stops the sync. The writer
  // thus never waits while a day is ready to be written. The slots before the end are the
  // caller's to read. Throws CancellationError when the downloads were stopped before slot
  // `first` finished.
  std::size_t waitForRun(std::size_t first, std::size_t batch) {
    if (threads_.empty()) downloadRun(first, batch);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[first].done || running_ == 0; });
    if (!slots_[first].done) throw platform::CancellationError();
    std::size_t end = first;
    while (end < slots_.size() && slots_[end].done && end - first < batch) {
      const bool stops = endsSync(slots_[end]);
      ++end;
      if (stops) break;
    }
    return end;
  }

  Slot& slot(std::size_t index) { return slots_[index]; }

  // The days before `written` are written and their slots emptied: the downloads may go on.
  void written(std::size_t written) {
    {
      std::lock_guard lock(mutex_);
      allowed_ = written + kDaysAhead;
    }
    room_.notify_all();
  }

 private:
  static bool endsSync(const Slot& slot) {
    if (slot.error) return true;
    const auto* error = std::get_if<api::ASCError>(&slot.outcome->result);
    return error != nullptr && error->kind() == api::ASCError::Kind::api &&
           (error->status() == 401 || error->status() == 403);
  }

  // Downloads day `index` into its slot.
  void download(std::size_t index, const std::stop_token& token) {
    Slot finished;
    try {
      finished.outcome = fetchDay(days_[index], client_, vendorNumber_, token);
      if (progress_) progress_(++finished_, days_.size());
    } catch (...) {
      finished.error = std::current_exception();
    }
    finished.done = true;
    {
      std::lock_guard lock(mutex_);
      slots_[index] = std::move(finished);
    }
    changed_.notify_all();
  }

  // With no thread: downloads, on the calling thread, the days from `first` that the next
  // waitForRun gives back (at most `batch`, up to one that stops the sync).
  void downloadRun(std::size_t first, std::size_t batch) {
    const std::stop_token token = stop_.get_token();
    for (std::size_t index = first; index < days_.size() && index - first < batch; ++index) {
      if (slots_[index].done) continue;
      download(index, token);
      if (endsSync(slots_[index])) break;
    }
  }

  void work() {
    const std::stop_token token = stop_.get_token();
    for (;;) {
      const std::size_t index = next_++;
      if (index >= days_.size() || token.stop_requested()) break;
      {
        std::unique_lock lock(mutex_);
        if (!room_.wait(lock, token, [&] { return index < allowed_; })) break;
      }
      download(index, token);
    }
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }

  void stopAndJoin() {
    stop_.request_stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  const std::vector<std::string>& days_;
  client::ASCClient& client_;
  const std::string& vendorNumber_;
  const SyncProgress& progress_;
  std::vector<Slot> slots_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> forwardStop_;
  std::mutex mutex_;
  std::condition_variable changed_;      // a slot finished, or a thread ended
  std::condition_variable_any room_;     // allowed_ grew
  std::size_t allowed_ = kDaysAhead;     // days from here on wait; guarded by mutex_
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> finished_{0};
  std::size_t running_ = 0;  // threads still taking days; guarded by mutex_
  std::vector<std::thread> threads_;
};

// Writes a run of days in one transaction. When that fails, the days are written one at a time, so
// that the days before the one that fails stay written, and its error ends the sync.
void writeRun(SalesStore& store, const std::string& vendorNumber, const std::vector<DayRows>& writes,
              std::chrono::system_clock::time_point now) {
  try {
    store.replaceDaysLocked(vendorNumber, writes, now);
  } catch (const api::ASCError&) {
    if (writes.size() < 2) throw;
    for (const DayRows& day : writes) store.replaceDaysLocked(vendorNumber, {&day, 1}, now);
  }
}

// One pass of the sync over the days the cache lacks when it starts.
SyncResult syncOnce(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                    std::chrono::system_clock::time_point now, const SyncProgress& progress, std::stop_token stop) {
  // Days stored without rows lately get a fresh look once a day: their report may have come late.
  const std::set<std::string> recheck =
      store.recheckDays(vendorNumber, pacificDate(now, -kRecheckWindowDays), now - kRecheckAfter);
  std::set<std::string> known = store.knownDays(vendorNumber);
  for (const std::string& day : recheck) known.erase(day);

  const int n = std::clamp(days, 1, maxDays);
  std::vector<std::string> wanted;
  for (int offset = 1; offset <= n; ++offset) {
    std::string day = pacificDate(now, -offset);
    if (!known.contains(day)) wanted.push_back(std::move(day));
  }
  SyncResult result;
  if (wanted.empty()) return result;

  if (progress) progress(0, wanted.size());
  const std::string cutoff = pacificDate(now, -kCutoffDays);
  Downloads downloads(wanted, client, vendorNumber, progress, stop);
  std::vector<DayRows> writes;
  for (std::size_t first = 0; first < wanted.size();) {
    const std::size_t end = downloads.waitForRun(first, kWriteBatchDays);
    writes.clear();
    std::exception_ptr ending;
    for (std::size_t index = first; index < end && !ending; ++index) {
      Downloads::Slot& slot = downloads.slot(index);
      if (slot.error) {
        ending = slot.error;
        break;
      }
      const DayOutcome& outcome = *slot.outcome;
      if (const auto* error = std::get_if<api::ASCError>(&outcome.result)) {
        // A refused key fails every day alike: the sync ends, the days before it are written.
        if (isStatus(*error, 401) || isStatus(*error, 403)) {
          ending = std::make_exception_ptr(*error);
          break;
        }
        result.failed[outcome.day] = error->errorDescription();
      } else if (const auto* rows = std::get_if<std::vector<SalesRow>>(&outcome.result)) {
        writes.push_back(DayRows{outcome.day, *rows});
      } else if (outcome.day > cutoff) {
        ++result.pending;  // nothing written: the next sync asks again
      } else {
        writes.push_back(DayRows{outcome.day, {}});  // no report this long after: no sales
      }
    }
    writeRun(store, vendorNumber, writes, now);
    result.fetched += static_cast<int>(writes.size());
    if (ending) std::rethrow_exception(ending);
    for (std::size_t index = first; index < end; ++index) downloads.slot(index).outcome.reset();
    downloads.written(end);
    first = end;
  }
  return result;
}

}  // namespace

SyncResult sync(const std::string& vendorNumber, int days, client::ASCClient& client, SalesStore& store,
                std::chrono::system_clock::time_point now, const SyncProgress& progress, std::stop_token stop) {
  const int generation = store.generation();
  SyncResult result = syncOnce(vendorNumber, days, client, store, now, progress, stop);
  if (store.generation() == generation) return result;
  // The cache was found damaged midway and started again, after this pass had passed over the
  // days the damaged file held: a second pass fetches what the new cache lacks.
  SyncResult again = syncOnce(vendorNumber, days, client, store, now, progress, std::move(stop));
  again.fetched += result.fetched;
  return again;
}

}  // namespace cvn::sales::SalesHistory
