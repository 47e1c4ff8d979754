// Error values: construction and chain walking.
#include "base/error.h"

namespace tv {

namespace {
// Builds immutable, shared error nodes and walks their chain of causes. Each factory allocates a
// node, so copies of an Error keep its identity while two errors of equal text stay distinct. The
// empty string here gives message() something to refer to when there is no error.
const std::string kEmpty;
}

Error Error::New(std::string message) {
  Error e;
  e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), Error(), nullptr});
  return e;
}

Error Error::Wrap(std::string message, Error cause) {
  Error e;
  e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), std::move(cause), nullptr});
  return e;
}

Error Error::Typed(std::string message, std::shared_ptr<const ErrorPayload> payload, Error cause) {
  Error e;
  e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), std::move(cause), std::move(payload)});
  return e;
}

const std::string& Error::message() const { return impl_ ? impl_->message : kEmpty; }

Error Error::cause() const { return impl_ ? impl_->cause : Error(); }

bool Error::is(const Error& target) const {
  // "No error" as the target matches only an empty Error.
  if (!target.impl_) return !impl_;
  for (const Impl* p = impl_.get(); p != nullptr; p = p->cause.impl_.get()) {
    if (p == target.impl_.get()) return true;
  }
  return false;
}

}  // namespace tv
