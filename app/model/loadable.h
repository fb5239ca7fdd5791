#pragma once
// Loadable: the state of anything loaded in the background, as a screen or the application state
// keeps it: nothing asked yet (idle), in flight (loading), loaded with its value, or failed with
// the text errorMessage gave for the error. Holders branch on state(); there is no equality. A
// plain value; not thread-safe (it lives with its holder on the GUI thread).

#include <utility>
#include <variant>

#include <QString>

namespace cvn::app {

template <class T>
class Loadable {
 public:
  enum class State { idle, loading, loaded, failed };

  Loadable() = default;  // idle
  static Loadable idle() { return Loadable(); }
  static Loadable loading() { return Loadable(Loading{}); }
  static Loadable loaded(T value) { return Loadable(Loaded{std::move(value)}); }
  static Loadable failed(QString message) { return Loadable(Failed{std::move(message)}); }

  State state() const { return static_cast<State>(state_.index()); }

  // The value while loaded, else null.
  const T* value() const {
    const auto* loaded = std::get_if<Loaded>(&state_);
    return loaded != nullptr ? &loaded->value : nullptr;
  }
  // The message while failed, else null.
  const QString* failure() const {
    const auto* failed = std::get_if<Failed>(&state_);
    return failed != nullptr ? &failed->message : nullptr;
  }

 private:
  struct Idle {};
  struct Loading {};
  struct Loaded {
    T value;
  };
  struct Failed {
    QString message;
  };
  // In the order of State.
  using Variant = std::variant<Idle, Loading, Loaded, Failed>;

  explicit Loadable(Variant state) : state_(std::move(state)) {}

  Variant state_;
};

}  // namespace cvn::app
