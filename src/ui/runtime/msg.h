// Msg: a message delivered to a model's Update. Any copyable value can be a message; the
// receiver asks for the type it handles:
//     if (auto* loaded = msg.As<ModelsLoadedMsg>()) { ... }
// Messages are immutable once made and cheap to copy (shared storage).
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zelvik::ui {

class Msg {
 public:
  Msg() = default;  // "no message"

  template <class T>
  requires(!std::same_as<std::decay_t<T>, Msg>)
      Msg(T&& value)  // NOLINT(google-explicit-constructor): any value is a message
      : holder_(std::make_shared<const Holder<std::decay_t<T>>>(std::forward<T>(value))) {}

  bool Empty() const { return holder_ == nullptr; }
  explicit operator bool() const { return holder_ != nullptr; }

  // The value when it is a T, else null.
  template <class T>
  const T* As() const {
    if (!holder_ || holder_->Type() != typeid(T)) return nullptr;
    return &static_cast<const Holder<T>*>(holder_.get())->value;
  }
  template <class T>
  bool Is() const {
    return As<T>() != nullptr;
  }

  // Name of the held type (for diagnostics).
  const char* TypeName() const { return holder_ ? holder_->Type().name() : "none"; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual const std::type_info& Type() const = 0;
  };
  template <class T>
  struct Holder final : Base {
    template <class U>
    explicit Holder(U&& v) : value(std::forward<U>(v)) {}
    const std::type_info& Type() const override { return typeid(T); }
    T value;
  };
  std::shared_ptr<const Base> holder_;
};

}  // namespace zelvik::ui
