// Finding where a JSON value ends without building it.
#include "base/json/json_skip.h"

#include <vector>

#include "base/error.h"

#include "base/json/json.h"
#include "base/json/json_read.h"
#include "base/strutil.h"

namespace tv::json {

namespace {

// Steps over at the start of a text, as the reader does.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Skipper {
 public:
  explicit Skipper(std::string_view text) : s_(text.data()), n_(text.size()) {}

  std::optional<size_t> run() {
    if (std::string_view(s_, n_).starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
    skipSpace();
    if (!value()) return std::nullopt;
    return i_;
  }

 private:
  void skipSpace() {
    while (i_ < n_ && isSpace(s_[i_])) ++i_;
  }

  bool literal(std::string_view word) {
    if (std::string_view(s_ + i_, n_ - i_).substr(0, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool number() {
    bool whole = false;
    i_ = internal::numberEnd(std::string_view(s_, n_), i_, &whole);
    return whole;
  }

  bool string() {
    for (++i_; i_ < n_; ++i_) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (++i_ >= n_) return false;
      switch (s_[i_]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          if (n_ - i_ < 5) return false;
          for (size_t k = 1; k <= 4; ++k) {
            if (strutil::hexDigitValue(s_[i_ + k]) < 0) return false;
          }
          i_ += 4;
          break;
        default:
          return false;
      }
    }
    return false;
  }

  // One value; containers by a stack of what closes them, so that nesting
  // costs no recursion.
  bool value() {
    std::vector<char> open;
    for (;;) {
      if (i_ >= n_) return false;
      const char c = s_[i_];
      bool scalar = true;
      if (c == '{' || c == '[') {
        if (open.size() >= static_cast<size_t>(kMaxDepth)) return false;
        open.push_back(c == '{' ? '}' : ']');
        ++i_;
        skipSpace();
        if (i_ < n_ && s_[i_] == open.back()) {
          ++i_;
          open.pop_back();
        } else {
          scalar = false;
          if (open.back() == '}' && !key()) return false;
        }
      } else if (c == '"') {
        if (!string()) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else if (!number()) {
        return false;
      }
      if (!scalar) continue;  // the first item of the container just opened
      // After a value: the end, the next item, or the end of containers.
      for (;;) {
        if (open.empty()) return true;
        skipSpace();
        if (i_ >= n_) return false;
        if (s_[i_] == open.back()) {
          ++i_;
          open.pop_back();
          continue;
        }
        if (s_[i_] != ',') return false;
        ++i_;
        skipSpace();
        if (open.back() == '}' && !key()) return false;
        break;
      }
    }
  }

  // A key and its colon, up to the value.
  bool key() {
    if (i_ >= n_ || s_[i_] != '"' || !string()) return false;
    skipSpace();
    if (i_ >= n_ || s_[i_] != ':') return false;
    ++i_;
    skipSpace();
    return true;
  }

  const char* s_;
  size_t n_;
  size_t i_ = 0;
};

}  // namespace

std::optional<size_t> skipValue(std::string_view text) { return Skipper(text).run(); }

namespace {

size_t spaceFrom(std::string_view text, size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// Walks the one container a text holds, bracketed by `open` and `close`
// (white space around it allowed, and a byte-order mark at the start, as the
// reader steps over it): `item(i)` reads the item at text[i] and gives the
// offset just past it, or npos when none stands there. False when the text
// is not one such container.
template <class Item>
bool walkContainer(std::string_view text, char open, char close, Item item) {
  size_t i = spaceFrom(text, text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
  if (i >= text.size() || text[i] != open) return false;
  i = spaceFrom(text, i + 1);
  if (i < text.size() && text[i] == close) return spaceFrom(text, i + 1) == text.size();
  for (;;) {
    if (i >= text.size()) return false;
    const size_t end = item(i);
    if (end == std::string_view::npos) return false;
    i = spaceFrom(text, end);
    if (i < text.size() && text[i] == ',') {
      i = spaceFrom(text, i + 1);
      continue;
    }
    if (i >= text.size() || text[i] != close) return false;
    return spaceFrom(text, i + 1) == text.size();
  }
}

// The end of the value at text[i], or npos.
size_t valueEndAt(std::string_view text, size_t i) {
  std::optional<size_t> end = skipValue(text.substr(i));
  return end ? i + *end : std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string_view>>> objectMemberTexts(std::string_view text) {
  std::vector<std::pair<std::string, std::string_view>> members;
  const bool walked = walkContainer(text, '{', '}', [&](size_t i) {
    if (text[i] != '"') return std::string_view::npos;
    const size_t keyEnd = valueEndAt(text, i);
    if (keyEnd == std::string_view::npos) return keyEnd;
    Result<Value> key = parse(text.substr(i, keyEnd - i));
    if (!key || !key->isString()) return std::string_view::npos;
    i = spaceFrom(text, keyEnd);
    if (i >= text.size() || text[i] != ':') return std::string_view::npos;
    i = spaceFrom(text, i + 1);
    const size_t end = i < text.size() ? valueEndAt(text, i) : std::string_view::npos;
    if (end != std::string_view::npos) members.emplace_back(key->asString(), text.substr(i, end - i));
    return end;
  });
  if (!walked) return std::nullopt;
  return members;
}

std::optional<std::string_view> objectMemberText(std::string_view text, std::string_view key) {
  auto members = objectMemberTexts(text);
  if (!members) return std::nullopt;
  std::optional<std::string_view> found;
  for (const auto& [k, value] : *members) {
    if (k == key) found = value;
  }
  return found;
}

std::optional<std::vector<std::string_view>> listItemTexts(std::string_view text) {
  std::vector<std::string_view> items;
  const bool walked = walkContainer(text, '[', ']', [&](size_t i) {
    const size_t end = valueEndAt(text, i);
    if (end != std::string_view::npos) items.push_back(text.substr(i, end - i));
    return end;
  });
  if (!walked) return std::nullopt;
  return items;
}

}  // namespace tv::json
