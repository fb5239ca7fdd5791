#pragma once
// How the desktop program's asynchronous operations report their end. An operation returns at
// once; its core work runs on a worker thread; later, on the GUI thread, it calls its `Done` with
// an `Outcome`: the value, or the error exactly as the core threw it.
//
//   model.plans().apply(plan, {this, [this](const Outcome<ApplyReport>& outcome) {
//     try {
//       showReport(outcome.value());          // rethrows the error, keeping its type
//     } catch (...) {
//       showError(errorMessage(std::current_exception()));
//     }
//   }});
//
// A Done made with a receiver (like the context object of QObject::connect) is not called once
// the receiver is destroyed. Plain values; use them on the GUI thread.

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

namespace cvn::app {

template <class T>
class Outcome {
 public:
  static Outcome success(T value) { return Outcome(std::move(value), nullptr); }
  static Outcome failure(std::exception_ptr error) { return Outcome(std::nullopt, std::move(error)); }
  // The outcome of calling `work`: its result, or the exception it threw.
  template <class F>
  static Outcome of(F&& work) {
    try {
      return success(std::forward<F>(work)());
    } catch (...) {
      return failure(std::current_exception());
    }
  }

  bool ok() const { return !error_; }
  // Null on success.
  const std::exception_ptr& error() const { return error_; }
  // The value; rethrows the error.
  const T& value() const {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  Outcome(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <>
class Outcome<void> {
 public:
  static Outcome success() { return Outcome(nullptr); }
  static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }
  template <class F>
  static Outcome of(F&& work) {
    try {
      std::forward<F>(work)();
      return success();
    } catch (...) {
      return failure(std::current_exception());
    }
  }

  bool ok() const { return !error_; }
  const std::exception_ptr& error() const { return error_; }
  // Rethrows the error; returns on success.
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
  std::exception_ptr error_;
};

template <class T = void>
class Done {
 public:
  using Function = std::function<void(const Outcome<T>&)>;

  // Nobody is told.
  Done() = default;
  // Always told.
  template <class F>
    requires std::invocable<F&, const Outcome<T>&>
  Done(F function) : function_(std::move(function)) {}  // NOLINT: implicit on purpose
  // Told while `receiver` lives (null: always told).
  template <class F>
    requires std::invocable<F&, const Outcome<T>&>
  Done(const QObject* receiver, F function)
      : receiver_(const_cast<QObject*>(receiver)), guarded_(receiver != nullptr), function_(std::move(function)) {}

  void operator()(const Outcome<T>& outcome) const {
    if (!function_ || (guarded_ && receiver_.isNull())) return;
    function_(outcome);
  }

 private:
  QPointer<QObject> receiver_;
  bool guarded_ = false;
  Function function_;
};

}  // namespace cvn::app
