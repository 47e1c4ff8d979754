// An optional member of a JSON record, which keeps what it met: absent,
// present as null, or present with a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/shared_text.h"

namespace tv::json {

// An optional member: absent (not written), present as null (written as null)
// or present with a value (written even when the value is empty).
template <class T>
class Opt {
 public:
  Opt() = default;  // absent
  template <class U,
            std::enable_if_t<std::is_convertible_v<U&&, T> && !std::is_same_v<std::decay_t<U>, Opt>, int> = 0>
  Opt(U&& v) : present_(true), value_(T(std::forward<U>(v))) {}  // NOLINT: implicit by design

  // Present, holding null.
  static Opt null() {
    Opt o;
    o.present_ = true;
    return o;
  }

  bool present() const { return present_; }
  bool isNull() const { return present_ && !value_.has_value(); }
  bool hasValue() const { return value_.has_value(); }

  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  void reset() {
    present_ = false;
    value_.reset();
  }

  bool operator==(const Opt&) const = default;

 private:
  bool present_ = false;
  std::optional<T> value_;
};

// The text of an optional text, empty when it has none, without copying
// it (valueOr("") copies a meta of many megabytes).
inline std::string_view textOr(const Opt<std::string>& o) {
  return o.hasValue() ? std::string_view(*o) : std::string_view();
}
inline SharedText::Whole textOr(const Opt<SharedText>& o) {
  static const SharedText kNone;
  return o.hasValue() ? o->whole() : kNone.whole();
}

}  // namespace tv::json
