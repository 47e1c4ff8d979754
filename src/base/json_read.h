// What both JSON readers share (inside base/ only): the grammar of a
// number, and the one rule of what a read may hold. The fast road
// (json_read_fast.cpp) reads plainly well-formed text; the full road
// (json_read_full.cpp) reads every text and says what is wrong; both build
// the tree through OpenContainers and charge it to one ReadBudget, so they
// refuse the same texts. json_read.cpp runs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tv::json::internal {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// End of the JSON number starting at b: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
size_t numberEnd(const char* s, size_t b, size_t limit);

// The heap block the allocator hands out for a request of n bytes (its
// header and alignment included).
constexpr size_t heapBlock(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t(15)); }

// A text a value owns beyond the string's own bytes (short ones are held inside it).
constexpr size_t ownedText(size_t bytes) { return bytes > 15 ? heapBlock(bytes + 1) : 0; }

// What one read builds, in heap bytes: every value of the tree (the shared
// block of a text or container, the container's items, long texts and keys)
// and the reader's working space (copies of the text, the items of open
// containers). Both roads charge a text the same, so they refuse the same
// texts; past the limit the read stops with readTooLarge.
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
  bool over() const { return over_; }
  size_t left() const { return left_; }
  size_t limit() const { return limit_; }

  bool text(size_t bytes) { return take(heapBlock(16 + sizeof(std::string)) + ownedText(bytes)); }

 private:
  size_t left_;
  size_t limit_;
  bool over_ = false;
};

// "JSON too large to read: ..." for a read past its budget.
Error readTooLarge(size_t limit);

// The items of the containers open while reading, one list per nesting
// level reused by every container at that level, and the budget they are
// charged to. A container that closes takes its items in a list of exactly
// their number, so a tree holds no spare room.
class OpenContainers {
 public:
  explicit OpenContainers(ReadBudget& budget) : budget_(budget) {}

  Array& items(size_t depth) { return level(depth).items; }
  std::vector<Object::Item>& members(size_t depth) { return level(depth).members; }

  // Room for one more item or member at the level; false past the budget.
  template <class T>
  bool room(std::vector<T>& list) {
    if (list.size() < list.capacity()) return true;
    const size_t grown = std::max<size_t>(8, list.capacity() * 2);
    if (!budget_.take(heapBlock(grown * sizeof(T)))) return false;
    list.reserve(grown);
    return true;
  }
  bool key(size_t bytes) { return budget_.take(ownedText(bytes)); }

  // The full reader's lexer reads each token into buffers it reuses, which
  // grow by doubling: the budget holds room for twice the longest.
  bool lexerHolds(size_t bytes) {
    if (bytes <= longest_) return true;
    const size_t more = heapBlock(2 * bytes) - heapBlock(2 * longest_);
    longest_ = bytes;
    return budget_.take(more);
  }

  // The closed containers of the level as values; false past the budget.
  bool closeArray(size_t depth, Value& out) {
    Array& open = items(depth);
    if (!budget_.take(heapBlock(16 + sizeof(Array)) + heapBlock(open.size() * sizeof(Value)))) return false;
    out = Value(Array(std::make_move_iterator(open.begin()), std::make_move_iterator(open.end())));
    open.clear();
    return true;
  }
  bool closeObject(size_t depth, bool ordered, Value& out) {
    std::vector<Object::Item>& open = members(depth);
    const size_t list = heapBlock(open.size() * sizeof(Object::Item));
    if (!budget_.take(heapBlock(16 + sizeof(Object)) + list)) return false;
    // Keys out of order are sorted with a list of the same size beside them.
    bool sorted = true;
    for (size_t i = 1; i < open.size() && sorted && !ordered; ++i) sorted = open[i - 1].first < open[i].first;
    if (!sorted && !budget_.take(list)) return false;
    std::vector<Object::Item> exact(std::make_move_iterator(open.begin()), std::make_move_iterator(open.end()));
    open.clear();
    out = Value(ordered ? Object::recordFromItems(std::move(exact)) : Object::fromItems(std::move(exact)));
    return true;
  }

  ReadBudget& budget() { return budget_; }

 private:
  struct Level {
    Array items;
    std::vector<Object::Item> members;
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
