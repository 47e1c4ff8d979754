// Error values: every failure travels up as a tv::Error, never as an
// exception. An error has a message, an optional cause (the error it wraps)
// and an optional typed payload (for instance a failed server request), so
// callers can test errors by identity (`is`) or by kind (`as<T>`).
//
// Both Error and Result are [[nodiscard]]: a call whose error is not looked
// at does not compile. Where an error may be let go, the call says so with
// `(void)` and a comment giving the reason.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tv {

// Base of typed error payloads. A payload carries the data of one error kind;
// the error's message is fixed when the error is made.
struct ErrorPayload {
  virtual ~ErrorPayload() = default;
};

// Payload of an error that the command line reports by its own message,
// whatever wraps it: one that a thread ending the process may have to
// report too, knowing nothing of what the callers would add (the time
// limit of a run's scripts), so that the user reads one wording either way.
struct ToldAlone : ErrorPayload {
  explicit ToldAlone(std::string text) : message(std::move(text)) {}
  std::string message;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A new error with this message and nothing behind it.
  static Error New(std::string message);
  // An error with a full message (already holding the cause's text where the
  // format wanted it) that keeps `cause` recognisable behind it.
  static Error Wrap(std::string message, Error cause);
  // An error of a kind: `payload` can be found again with as<T>().
  static Error Typed(std::string message, std::shared_ptr<const ErrorPayload> payload,
                     Error cause = Error());

  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  // The full text; empty for "no error".
  const std::string& message() const;
  // The wrapped error, or no error.
  Error cause() const;

  // True when this error or any error it wraps is `target` (same identity).
  bool is(const Error& target) const;

  // The first payload of type T along the chain, or nullptr.
  template <class T>
  const T* as() const;

  bool operator==(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

struct Error::Impl {
  std::string message;
  Error cause;
  std::shared_ptr<const ErrorPayload> payload;
};

template <class T>
const T* Error::as() const {
  for (const Impl* p = impl_.get(); p != nullptr; p = p->cause.impl_.get()) {
    if (auto* t = dynamic_cast<const T*>(p->payload.get())) return t;
  }
  return nullptr;
}

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : err_(std::move(err)) {}    // NOLINT: implicit by design

  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Error err_;
};

}  // namespace tv
