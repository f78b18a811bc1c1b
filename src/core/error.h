// The one error type of the program: a value that is either empty (no error) or a chain
// of messages. Every layer that passes a failure on wraps it with a short lower-case step
// prefix ("http do: ...") and keeps the cause inside, so a caller can still ask whether a
// cancellation, a deadline, a refused connection or a typed detail such as an HTTP status
// is somewhere in the chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>

namespace zelvik {

// What kind of failure an error is, independent of its text. Transport failures are
// classified here so later code never has to match on a library's wording.
enum class ErrorKind {
  Generic,
  Cancelled,          // the context was cancelled
  DeadlineExceeded,   // the context's deadline passed
  ConnectionRefused,  // nothing listens at the address
  HostNotFound,       // the name does not resolve
  Timeout,            // a transport time limit (not the context's) ran out
  UnexpectedEOF,      // the peer closed before the body or stream was complete
  NotFound,           // a looked-up item does not exist (files, stored secrets)
  InvalidInput,       // input that cannot be parsed or accepted
};

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;

  // A new error with the given text.
  static Error New(std::string message, ErrorKind kind = ErrorKind::Generic);

  // A new error carrying a typed detail. `Detail` must have `std::string Message() const`.
  // The detail can be found again with `As<Detail>()`, even after wrapping.
  template <class Detail>
  static Error Make(Detail detail, ErrorKind kind = ErrorKind::Generic) {
    std::string message = detail.Message();
    auto payload = std::make_shared<const Detail>(std::move(detail));
    return Error(std::make_shared<const Node>(
        Node{std::move(message), kind, payload, std::type_index(typeid(Detail)), nullptr}));
  }

  // "step: cause". The kind and details of the cause stay reachable.
  static Error Wrap(const Error& cause, std::string_view step);

  // A new text that replaces the cause's text in the message while keeping the cause
  // inside (for messages where the cause is embedded differently than "step: cause").
  static Error WithText(const Error& cause, std::string message);

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }

  // The full text; empty for no error.
  const std::string& Message() const;

  // This error's own kind (the outermost one), Generic for wrappers.
  ErrorKind Kind() const;

  // True when this error or any error it wraps has `kind`.
  bool Is(ErrorKind kind) const;

  // The first detail of type `Detail` in the chain, or null.
  template <class Detail>
  const Detail* As() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (n->payload && n->payloadType == std::type_index(typeid(Detail))) {
        return static_cast<const Detail*>(n->payload.get());
      }
    }
    return nullptr;
  }

  // The wrapped error, or no error.
  Error Cause() const;

  // True for Cancelled or DeadlineExceeded anywhere in the chain.
  bool IsContextError() const { return Is(ErrorKind::Cancelled) || Is(ErrorKind::DeadlineExceeded); }

 private:
  struct Node {
    std::string message;
    ErrorKind kind = ErrorKind::Generic;
    std::shared_ptr<const void> payload;
    std::type_index payloadType = std::type_index(typeid(void));
    std::shared_ptr<const Node> cause;
  };

  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

namespace detail {
// Stops the program: a Result's value was asked for while it holds `error`.
[[noreturn]] void MissingValue(const Error& error);
}  // namespace detail

// Shorthand used everywhere: Wrap(err, "http do").
inline Error Wrap(const Error& cause, std::string_view step) { return Error::Wrap(cause, step); }

// A value or the error that kept it from being made: always exactly one of the two.
// Returning a value or an error converts implicitly. `value()` refuses to hand out a value
// that is not there (the program stops with the error's text, as with any broken
// invariant), so a caller checks `ok()` first, or uses `value_or`.
template <class T>
class [[nodiscard]] Result {
 public:
  // Made only from a value or an error: `return {};` does not compile, so no result is
  // ever an accidental default.
  Result() = delete;
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, like a return value
  // An empty error is not a result either: it is kept as an error that says so.
  Result(Error error)  // NOLINT: implicit, like a return value
      : state_(std::in_place_index<1>, error ? std::move(error) : Error::New("no result: an empty error was returned")) {}

  bool ok() const { return state_.index() == 0; }

  const T& value() const& {
    requireValue();
    return std::get<0>(state_);
  }
  T& value() & {
    requireValue();
    return std::get<0>(state_);
  }
  T&& value() && {
    requireValue();
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` when there is none.
  T value_or(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::get<0>(std::move(state_)) : std::move(fallback); }

  // The error; no error when there is a value.
  const Error& error() const {
    static const Error none;
    return ok() ? none : std::get<1>(state_);
  }

 private:
  void requireValue() const {
    if (!ok()) detail::MissingValue(std::get<1>(state_));
  }

  std::variant<T, Error> state_;
};

}  // namespace zelvik
