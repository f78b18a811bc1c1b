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

class Error {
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

// Shorthand used everywhere: Wrap(err, "http do").
inline Error Wrap(const Error& cause, std::string_view step) { return Error::Wrap(cause, step); }

// A result or an error, for operations that return a value.
template <class T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT: implicit on purpose, like a return value
  Result(Error e) : err(std::move(e)) {}  // NOLINT

  bool ok() const { return err.ok(); }
};

}  // namespace zelvik
