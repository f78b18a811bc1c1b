/*
 * Builds and queries the chains behind Error: New makes a root node, Wrap and WithText put a
 * Generic node in front of the cause's node, and queries follow cause links inward. Nodes are
 * const and shared, so wrapping never copies the cause.
 */
#include "core/error.h"

#include <cstdio>
#include <cstdlib>

namespace zelvik {

namespace {
// Lets Message hand out a reference even when there is no node.
const std::string kEmpty;
}

Error Error::New(std::string message, ErrorKind kind) {
  return Error(
      std::make_shared<const Node>(Node{std::move(message), kind, nullptr, std::type_index(typeid(void)), nullptr}));
}

Error Error::Wrap(const Error& cause, std::string_view step) {
  // Wrapping no error yields no error rather than a message of its own.
  if (!cause) return Error();
  std::string message;
  message.reserve(step.size() + 2 + cause.Message().size());
  message.append(step).append(": ").append(cause.Message());
  return Error(std::make_shared<const Node>(
      Node{std::move(message), ErrorKind::Generic, nullptr, std::type_index(typeid(void)), cause.node_}));
}

Error Error::WithText(const Error& cause, std::string message) {
  if (!cause) return New(std::move(message));
  return Error(std::make_shared<const Node>(
      Node{std::move(message), ErrorKind::Generic, nullptr, std::type_index(typeid(void)), cause.node_}));
}

const std::string& Error::Message() const { return node_ ? node_->message : kEmpty; }

ErrorKind Error::Kind() const { return node_ ? node_->kind : ErrorKind::Generic; }

bool Error::Is(ErrorKind kind) const {
  // Wrapping a Cancelled error in "http do" gives a Generic outer node, yet Is(Cancelled) still
  // finds the inner one.
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n->kind == kind) return true;
  }
  return false;
}

Error Error::Cause() const { return node_ ? Error(node_->cause) : Error(); }

namespace detail {
void MissingValue(const Error& error) {
  std::fprintf(stderr, "zelvik: a result's value was used while it holds an error: %s\n", error.Message().c_str());
  std::abort();
}
}  // namespace detail

}  // namespace zelvik
