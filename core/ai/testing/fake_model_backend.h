#pragma once
// A scripted model backend for tests and benchmarks: answers each ModelCall through a function,
// records every call and how many were in flight at once, and can hold calls until a group of
// them is waiting together (to prove overlap without timing) or delay each call. Thread-safe.
// complete() throws whatever the responder throws, and CancellationError from an interrupted delay.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/ai/model_call.h"
#include "core/api/json_value.h"
#include "core/platform/cancellation.h"

namespace cvn::ai::testing {

class FakeModelBackend final : public TranslationBackend {
 public:
  using Responder = std::function<std::string(const ModelCall&)>;

  explicit FakeModelBackend(Responder responder, std::string label = "fake test-model")
      : responder_(std::move(responder)), label_(std::move(label)) {}

  std::string label() const override { return label_; }

  std::string complete(const ModelCall& call, std::stop_token stop) const override {
    std::chrono::nanoseconds delay{};
    {
      std::unique_lock lock(mutex_);
      calls_.push_back(call);
      ++inFlight_;
      maxInFlight_ = std::max(maxInFlight_, inFlight_);
      delay = delay_;
      if (rendezvousSize_ > 1) awaitPartners(lock);
    }
    struct Leave {
      const FakeModelBackend* self;
      ~Leave() {
        std::lock_guard lock(self->mutex_);
        --self->inFlight_;
      }
    } leave{this};
    if (delay > std::chrono::nanoseconds::zero()) platform::sleepFor(delay, stop);
    return responder_(call);
  }

  // Holds each call until `size` calls wait together, then lets the group go (again for the next
  // group). A call that finds no full group within `patience` goes on alone, so a fault shows as a
  // failed expectation instead of a hang.
  void setRendezvous(int size, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::lock_guard lock(mutex_);
    rendezvousSize_ = size;
    patience_ = patience;
  }

  // Every call waits `delay` before answering (interrupted by its stop token). For benchmarks.
  void setDelay(std::chrono::nanoseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
  }

  std::vector<ModelCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // The largest number of calls that were inside complete() at the same time.
  int maxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }

 private:
  void awaitPartners(std::unique_lock<std::mutex>& lock) const {
    const auto generation = generation_;
    if (++waiting_ >= rendezvousSize_) {
      waiting_ = 0;
      ++generation_;
      arrived_.notify_all();
      return;
    }
    if (!arrived_.wait_for(lock, patience_, [&] { return generation_ != generation; })) --waiting_;
  }

  Responder responder_;
  std::string label_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  mutable std::vector<ModelCall> calls_;
  mutable int inFlight_ = 0;
  mutable int maxInFlight_ = 0;
  mutable int waiting_ = 0;
  mutable unsigned generation_ = 0;
  int rendezvousSize_ = 0;
  std::chrono::milliseconds patience_{};
  std::chrono::nanoseconds delay_{};
};

// The locale codes and field keys that a batch call's schema requires, in the schema's order.
inline std::pair<std::vector<std::string>, std::vector<std::string>> requestedLocalesAndFields(const ModelCall& call) {
  std::vector<std::string> locales;
  std::vector<std::string> fields;
  if (!call.schema) return {locales, fields};
  if (const auto* required = call.schema->find("required"); required && required->ifArray()) {
    for (const auto& code : *required->ifArray()) {
      if (code.ifString()) locales.push_back(*code.ifString());
    }
  }
  const auto* properties = call.schema->find("properties");
  if (!locales.empty() && properties) {
    if (const auto* locale = properties->find(locales.front()); locale) {
      if (const auto* required = locale->find("required"); required && required->ifArray()) {
        for (const auto& key : *required->ifArray()) {
          if (key.ifString()) fields.push_back(*key.ifString());
        }
      }
    }
  }
  return {locales, fields};
}

// A batch reply that answers every requested locale and field with `textFor(locale, field)`.
inline std::string batchReply(const ModelCall& call,
                              const std::function<std::string(const std::string&, const std::string&)>& textFor) {
  const auto [locales, fields] = requestedLocalesAndFields(call);
  api::JSONValue::Object reply;
  for (const auto& code : locales) {
    api::JSONValue::Object localeObject;
    for (const auto& field : fields) localeObject[field] = textFor(code, field);
    reply[code] = std::move(localeObject);
  }
  return api::JSONValue(std::move(reply)).serialized();
}

}  // namespace cvn::ai::testing
