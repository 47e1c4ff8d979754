// What both JSON readers share (inside base/json/ only): the grammar of a
// number, and the one rule of what a read may hold. The fast road
// (json_read_fast.cpp) reads plainly well-formed text; the full road
// (json_read_full.cpp) reads every text and says what is wrong; both build
// the tree through OpenContainers, which charges every value and key of it
// to one ReadBudget by what it takes once read, so a tree that does not
// fit is refused by both. Each road charges its own working space besides:
// the fast road one buffer for the text it decodes, the full road its
// lexer's buffers and copies of the text, never less than the fast road
// for the same text, so a text the fast road refuses as too large the
// full road refuses too. json_read.cpp runs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::json::internal {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The end of the JSON number -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
// that starts at s[i]: past the longest run of its parts that is whole.
// `whole` (when given) tells whether the text there is a number through and
// through: false when it has no integer digits, or a point or an exponent
// starts without its digits (the end then stops before them). A reader
// that judges the text asks for `whole`; one that only finds where a
// number another lexer accepted ends does not.
inline size_t numberEnd(std::string_view s, size_t i, bool* whole = nullptr) {
  const size_t n = s.size();
  auto digitsAt = [&](size_t j) {
    while (j < n && isDigit(s[j])) ++j;
    return j;
  };
  bool complete = true;
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else {
    const size_t end = digitsAt(i);
    complete = end > i;
    i = end;
  }
  if (complete && i < n && s[i] == '.') {
    const size_t end = digitsAt(i + 1);
    if (end > i + 1) {
      i = end;
    } else {
      complete = false;
    }
  }
  if (complete && i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t end = digitsAt(j);
    if (end > j) {
      i = end;
    } else {
      complete = false;
    }
  }
  if (whole != nullptr) *whole = complete;
  return i;
}

// The heap block the allocator hands out for a request of n bytes (its
// header and alignment included).
constexpr size_t heapBlock(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t(15)); }

// What a key of `bytes` takes beyond its place in its member: nothing up
// to Key::kInlineKey bytes, else a block of its own (the bytes and their
// count of sharers).
constexpr size_t keyBytes(size_t bytes) { return bytes <= Key::kInlineKey ? 0 : heapBlock(8 + bytes); }

// What a String or Number value of `bytes` takes beyond its place in its
// container: nothing up to Value::kInlineText bytes, else a block of its
// own (the bytes and their count of sharers).
constexpr size_t textBytes(size_t bytes) { return bytes <= Value::kInlineText ? 0 : heapBlock(8 + bytes); }

// The block of a list or an object (its count of sharers and the vector).
constexpr size_t kArrayBlock = heapBlock(8 + sizeof(Array));
constexpr size_t kObjectBlock = heapBlock(8 + sizeof(Object));

// What one read builds, in heap bytes: every value of the tree (the block
// of a container, the container's items, long texts and keys) and the
// reader's working space (copies of the text, the buffers a text is
// decoded in, the items of open containers); past the limit the read stops
// with readTooLarge.
class ReadBudget {
 public:
  explicit ReadBudget(size_t limit) : left_(limit), limit_(limit) {}

  bool take(size_t bytes) {
    if (bytes > left_) {
      over_ = true;
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  // A charge for the tree itself (a value, a key or a container as it
  // stays once read), counted apart from the reader's working space: the
  // two roads charge the same tree alike.
  bool takeForTree(size_t bytes) {
    if (!take(bytes)) return false;
    tree_ += bytes;
    return true;
  }
  // What the read let go of: it may take as much again.
  void give(size_t bytes) { left_ += bytes; }
  bool over() const { return over_; }
  size_t left() const { return left_; }
  size_t limit() const { return limit_; }
  // What the read charged for the tree it built.
  size_t tree() const { return tree_; }

 private:
  size_t left_;
  size_t limit_;
  size_t tree_ = 0;
  bool over_ = false;
};

// "JSON too large to read: ..." for a read past its budget.
Error readTooLarge(size_t limit);

// The items of the containers open at one nesting level, reused by every
// container at that level. They gather in blocks that never move (each new
// block as large as all before it, up to kMaxBlock items), so that a long
// list grows without copying what it holds and with at most one block of
// spare room; a container that closes moves them out in order.
template <class T>
class OpenItems {
 public:
  static constexpr size_t kMaxBlock = size_t(1) << 16;
  // Blocks kept for the next container of the level; larger ones go.
  static constexpr size_t kKept = 1024;

  size_t size() const { return size_; }
  // The bytes of the block the next item needs, 0 when there is room.
  size_t nextBlock() const {
    return size_ < capacity_ ? 0 : heapBlock(blockItems() * sizeof(T)) + heapBlock(sizeof(void*));
  }
  void grow() {
    const size_t n = blockItems();
    blocks_.push_back(std::make_unique<T[]>(n));
    sizes_.push_back(n);
    capacity_ += n;
  }
  // The next item (after nextBlock() was made room for).
  T& add() {
    while (at_ == sizes_[block_]) {
      ++block_;
      at_ = 0;
    }
    ++size_;
    return blocks_[block_][at_++];
  }
  // Moves the items into `out` in order and empties the list; the bytes
  // of the blocks let go of.
  size_t moveInto(std::vector<T>& out) {
    out.reserve(size_);
    for (size_t b = 0, left = size_; left > 0; ++b) {
      const size_t n = std::min(left, sizes_[b]);
      for (size_t i = 0; i < n; ++i) out.push_back(std::move(blocks_[b][i]));
      left -= n;
    }
    size_ = block_ = at_ = 0;
    size_t freed = 0;
    while (capacity_ > kKept && blocks_.size() > 1) {
      capacity_ -= sizes_.back();
      freed += heapBlock(sizes_.back() * sizeof(T)) + heapBlock(sizeof(void*));
      sizes_.pop_back();
      blocks_.pop_back();
    }
    return freed;
  }

 private:
  size_t blockItems() const { return std::min(kMaxBlock, std::max<size_t>(8, capacity_)); }

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::vector<size_t> sizes_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  size_t block_ = 0;  // where the next item goes
  size_t at_ = 0;
};

// The items of the containers open while reading, one list per nesting
// level, and the budget they are charged to. A container that closes takes
// its items in a list of exactly their number, so a tree holds no spare
// room.
class OpenContainers {
 public:
  explicit OpenContainers(ReadBudget& budget) : budget_(budget) {}

  OpenItems<Value>& items(size_t depth) { return level(depth).items; }
  OpenItems<Object::Item>& members(size_t depth) { return level(depth).members; }

  // Room for one more item or member at the level; false past the budget.
  template <class T>
  bool room(OpenItems<T>& list) {
    const size_t block = list.nextBlock();
    if (block == 0) return true;
    if (!budget_.take(block)) return false;
    list.grow();
    return true;
  }

  // The one charge of the tree's texts, on both roads: a String or Number
  // value, or a key, by the bytes it holds once read (an escape by what it
  // stands for); false past the budget.
  bool text(size_t bytes) { return budget_.takeForTree(textBytes(bytes)); }
  bool key(size_t bytes) { return budget_.takeForTree(keyBytes(bytes)); }

  // A reader decodes each token into buffers it reuses, which grow to hold
  // the longest: `bytes` is what they hold for one token, and the budget
  // holds room for twice the most they held (they grow by doubling).
  bool buffersHold(size_t bytes) {
    if (bytes <= longest_) return true;
    const size_t more = heapBlock(2 * bytes) - heapBlock(2 * longest_);
    longest_ = bytes;
    return budget_.take(more);
  }

  // The closed containers of the level as values; false past the budget.
  bool closeArray(size_t depth, Value& out) {
    OpenItems<Value>& open = items(depth);
    if (!budget_.takeForTree(kArrayBlock + heapBlock(open.size() * sizeof(Value)))) return false;
    Array exact;
    budget_.give(open.moveInto(exact));
    out = Value(std::move(exact));
    return true;
  }
  bool closeObject(size_t depth, bool ordered, Value& out) {
    OpenItems<Object::Item>& open = members(depth);
    const size_t list = heapBlock(open.size() * sizeof(Object::Item));
    if (!budget_.takeForTree(kObjectBlock + list)) return false;
    std::vector<Object::Item> exact;
    budget_.give(open.moveInto(exact));
    // Keys out of order are sorted with a list of the same size beside them;
    // a long record finds its repeated keys through a list of indexes and
    // one of flags. Both go once the object is made.
    bool sorted = true;
    for (size_t i = 1; i < exact.size() && sorted && !ordered; ++i) sorted = exact[i - 1].first < exact[i].first;
    size_t working = sorted ? 0 : list;
    if (ordered && exact.size() > 16) {
      working = heapBlock(exact.size() * sizeof(uint32_t)) + heapBlock((exact.size() + 63) / 64 * 8);
    }
    if (!budget_.take(working)) return false;
    out = Value(ordered ? Object::recordFromItems(std::move(exact)) : Object::fromItems(std::move(exact)));
    budget_.give(working);
    return true;
  }

  ReadBudget& budget() { return budget_; }

 private:
  struct Level {
    OpenItems<Value> items;
    OpenItems<Object::Item> members;
  };
  Level& level(size_t depth) {
    while (levels_.size() <= depth) levels_.emplace_back();
    return levels_[depth];
  }

  ReadBudget& budget_;
  std::deque<Level> levels_;  // a deque: a deeper level added keeps the lists above in place
  size_t longest_ = 0;
};

// The first value of the text by the fast road into `out`, with the offset
// just past it; false when the road does not read the text plainly, or
// when it does not fit the budget (budget.over() then).
bool readFast(std::string_view text, bool ordered, ReadBudget& budget, Value& out, size_t& end);

// The first value of the text by the full road: every text, its errors and
// their offsets. `repairable` tells a failure that mending the text's bytes
// (U+FFFD for what is not UTF-8 or a lone surrogate) may cure.
Result<Value> readFull(std::string_view input, size_t* end, bool* repairable, bool ordered, ReadBudget& budget);

}  // namespace tv::json::internal
