#pragma once
// ScopedTask: a guard over the background work a view runs for its current inputs (its identity),
// as a view task keyed by an id: starting it for a new identity cancels the run under way and
// begins a new one, starting it again for the same identity does nothing, destroying it cancels,
// and results of a run that is no longer current are dropped. It runs nothing itself: `begin`
// starts the work through runInBackground or the model, with the run's stop token and a guarded
// callback.
//
//   task_.start(appID, [this](std::stop_token stop) {
//     model_->sales().loadSales(appID, 30, task_.guard([this](const Outcome<SalesLoad>& o) { show(o); }), stop);
//   });
//
// Lives on the GUI thread with its view; `guard`ed callbacks must be called there too. The stop
// token it hands out may be read from any thread.

#include <memory>
#include <stop_token>
#include <string>
#include <utility>

namespace cvn::app {

template <class Identity = std::string>
class ScopedTask {
 public:
  ScopedTask() = default;
  ~ScopedTask() { cancel(); }
  ScopedTask(const ScopedTask&) = delete;
  ScopedTask& operator=(const ScopedTask&) = delete;

  // Begins a run for `identity` unless the current run has an equal one; returns whether it did.
  // `begin` is called at once with the new run's stop token.
  template <class F>
  bool start(const Identity& identity, F&& begin) {
    if (run_ && identity_ == identity) return false;
    restart(identity, std::forward<F>(begin));
    return true;
  }

  // Cancels the current run, whatever its identity, and begins a new one.
  template <class F>
  void restart(const Identity& identity, F&& begin) {
    cancel();
    identity_ = identity;
    run_ = std::make_shared<Run>();
    std::forward<F>(begin)(run_->stop.get_token());
  }

  // Cancels the current run: its stop token fires and its guarded callbacks do nothing.
  void cancel() {
    if (run_) run_->stop.request_stop();
    run_.reset();
  }

  // The identity of the current run; null before the first start and after cancel.
  const Identity* identity() const { return run_ ? &identity_ : nullptr; }
  bool isActive() const { return run_ != nullptr; }
  // The current run's stop token (a token that never fires when there is no run).
  std::stop_token stopToken() const { return run_ ? run_->stop.get_token() : std::stop_token(); }

  // `function` wrapped so that it does nothing once the run current now has been cancelled,
  // replaced or destroyed.
  template <class F>
  auto guard(F function) const {
    return [weak = std::weak_ptr<Run>(run_), function = std::move(function)](auto&&... arguments) mutable {
      const std::shared_ptr<Run> run = weak.lock();
      if (!run || run->stop.stop_requested()) return;
      function(std::forward<decltype(arguments)>(arguments)...);
    };
  }

 private:
  struct Run {
    std::stop_source stop;
  };

  Identity identity_{};  // meaningful while run_ is set
  std::shared_ptr<Run> run_;
};

}  // namespace cvn::app
