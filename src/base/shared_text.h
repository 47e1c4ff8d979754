// Texts held for their readers: a text read whole for one reader
// (WholeText), and a text held once however many records hold it
// (SharedText).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tv {

// A text read whole for one reader, for as long as the value lives: a view
// of a buffer that outlives it, or a text of the reader's own (one joined
// from pieces, or read back from a file).
class WholeText {
 public:
  // A view of `held`, which outlives the value.
  static WholeText viewing(std::string_view held) { return WholeText(held); }
  static WholeText owning(std::string own) { return WholeText(std::move(own)); }
  WholeText(const WholeText&) = delete;
  WholeText& operator=(const WholeText&) = delete;
  std::string_view view() const { return view_; }
  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }

 private:
  explicit WholeText(std::string_view held) : view_(held) {}
  explicit WholeText(std::string&& own) : own_(std::move(own)), view_(own_) {}
  std::string own_;
  std::string_view view_;
};

// A text held once however many records hold it: copies share the one
// buffer, which no holder changes (assigning another text replaces it). The
// texts every card on a dataset carries alike are held this way. A text that
// is another one with a run of text of its own put in at one place (a
// dataset's info with a card's own calculated fields among its columns) is
// held as the other's buffer and the run alone (`spliced`).
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT: implicit by design, as a text member
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT
  explicit SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  // `whole`, held as `base`'s buffer with the run where the two differ when
  // `whole` is `base` with one run put in, as `base` itself when it is the
  // same text; else `whole` held by itself.
  static SharedText spliced(const SharedText& base, std::string whole);

  // The whole text for as long as the value lives: the buffer itself when
  // the text is held in one, else the pieces joined for this reader alone
  // (so a reader of every card's text holds one card's at a time).
  using Whole = WholeText;
  Whole whole() const;

  // The text as one string. A spliced text is joined on the first call and
  // the join kept with it, for as long as any copy lives: readers that go
  // through many texts read `whole()` instead. Never taken unseen: there is
  // no conversion to a string.
  const std::string& str() const;
  size_t size() const;
  bool empty() const { return size() == 0; }
  // Whether both hold the very same buffers.
  bool sameBuffer(const SharedText& other) const { return text_ == other.text_ && spliced_ == other.spliced_; }
  // Whether the text is held as another's buffer and a run of its own.
  bool isSpliced() const { return spliced_ != nullptr; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.whole().view() == b.whole().view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.whole().view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.whole().view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.whole().view() == b; }

 private:
  struct Spliced;
  static const std::string& none() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const Spliced> spliced_;
};

}  // namespace tv
