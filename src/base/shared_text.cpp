// Texts held once however many records hold them.
#include "base/shared_text.h"

#include <algorithm>
#include <mutex>

namespace tv {

// The buffer of the text the run goes into, where it goes, and the run. The
// join is made once, for the readers that need one string.
struct SharedText::Spliced {
  std::shared_ptr<const std::string> base;
  size_t at = 0;
  std::string own;
  mutable std::once_flag joinedOnce;
  mutable std::string joined;
};

SharedText SharedText::spliced(const SharedText& base, std::string whole) {
  // A base held in pieces itself is not taken apart again.
  if (base.text_ == nullptr) return SharedText(std::move(whole));
  const std::string_view b = base.whole().view();
  const size_t most = std::min(b.size(), whole.size());
  size_t head = 0;
  while (head < most && b[head] == whole[head]) ++head;
  size_t tail = 0;
  while (tail < most - head && b[b.size() - 1 - tail] == whole[whole.size() - 1 - tail]) ++tail;
  if (head == b.size() && whole.size() == b.size()) return base;
  // Only a text that is all of base with one run put in shares its buffer.
  if (head + tail != b.size() || whole.size() == b.size()) {
    return SharedText(std::move(whole));
  }
  auto spliced = std::make_shared<Spliced>();
  spliced->base = base.text_;
  spliced->at = head;
  spliced->own = whole.substr(head, whole.size() - b.size());
  SharedText out;
  out.spliced_ = std::move(spliced);
  return out;
}

SharedText::Whole SharedText::whole() const {
  if (const Spliced* s = spliced_.get()) {
    std::string joined;
    joined.reserve(s->base->size() + s->own.size());
    joined.append(*s->base, 0, s->at).append(s->own).append(*s->base, s->at);
    return WholeText::owning(std::move(joined));
  }
  return WholeText::viewing(text_ ? std::string_view(*text_) : std::string_view());
}

const std::string& SharedText::str() const {
  const Spliced* s = spliced_.get();
  if (s == nullptr) return text_ ? *text_ : none();
  std::call_once(s->joinedOnce, [&] { s->joined = std::string(whole().view()); });
  return s->joined;
}

size_t SharedText::size() const {
  if (const Spliced* s = spliced_.get()) return s->base->size() + s->own.size();
  return text_ ? text_->size() : 0;
}

}  // namespace tv
