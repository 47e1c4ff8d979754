// The JSON writer: compact and indented text, with the tool's escaping and
// number forms.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/json/json_growth.h"
#include "base/parallel.h"
#include "base/strutil.h"

namespace tv::json {

namespace {

using internal::isHTMLByte;
using internal::kEscapeBytes;
using internal::WideChar;
using internal::wideCharAt;

// What a byte of the text becomes in a quoted string: itself (0), a
// two-byte escape (1: \" \\ \b \f \n \r \t), six bytes \u00XX (5), or the
// start of a UTF-8 sequence (0x80 and up: wideCharAt). "<", ">" and "&"
// grow by isHTMLByte where the options say so.
struct EscapeTable {
  unsigned char grow[128];
  char shortEscape[128];
  constexpr EscapeTable() : grow(), shortEscape() {
    for (int c = 0; c < 0x20; ++c) grow[c] = kEscapeBytes - 1;
    const char pairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& p : pairs) {
      grow[static_cast<unsigned char>(p[0])] = 1;
      shortEscape[static_cast<unsigned char>(p[0])] = p[1];
    }
  }
};
constexpr EscapeTable kEscape;

// The size from which a written text gives back the room it did not use.
constexpr size_t kTrimFrom = 1024;

// Room for `more` bytes after what `out` holds, grown as grownCapacity
// says: a long text written into a large output leaves little room spare
// and the bytes that follow it fit without a copy of the whole, so writing
// N bytes holds a little more than N, and growing about twice that at
// most, instead of three times.
void makeRoom(std::string& out, size_t more) {
  const size_t need = out.size() + more;
  if (need <= out.capacity()) return;
  out.reserve(strutil::grownCapacity(out.capacity(), need));
}

// Two passes: the first sizes the quoted text, the second writes it in
// place, so a string full of escapes costs no more than one append. Without
// `quoted`, the text escaped alone (a slice of a longer one).
void appendQuoted(std::string& out, std::string_view sv, bool escapeHTML, bool quoted = true) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  auto htmlByte = [escapeHTML](unsigned char c) { return escapeHTML && isHTMLByte(c); };
  const size_t quotes = quoted ? 2 : 0;
  size_t size = n + quotes;
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      size += htmlByte(c) ? kEscapeBytes - 1 : kEscape.grow[c];
      ++i;
      continue;
    }
    const internal::WideCharAt w = wideCharAt(s, i, n);
    if (w.what != WideChar::Kept) size += kEscapeBytes - w.len;
    i += w.len;
  }
  const size_t at = out.size();
  makeRoom(out, size);
  out.resize(at + size);
  char* p = out.data() + at;
  if (quoted) *p++ = '"';
  if (size == n + quotes) {
    if (n > 0) std::memcpy(p, s, n);
    if (quoted) p[n] = '"';
    return;
  }
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (htmlByte(c) || kEscape.grow[c] == kEscapeBytes - 1) {
        const char esc[kEscapeBytes] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(p, esc, kEscapeBytes);
        p += kEscapeBytes;
      } else if (kEscape.grow[c] == 1) {
        p[0] = '\\';
        p[1] = kEscape.shortEscape[c];
        p += 2;
      } else {
        *p++ = static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const internal::WideCharAt w = wideCharAt(s, i, n);
    if (w.what == WideChar::NotUTF8) {
      std::memcpy(p, "\\ufffd", kEscapeBytes);
      p += kEscapeBytes;
    } else if (w.what == WideChar::Separator) {
      std::memcpy(p, s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", kEscapeBytes);
      p += kEscapeBytes;
    } else {
      std::memcpy(p, s + i, w.len);
      p += w.len;
    }
    i += w.len;
  }
  if (quoted) *p = '"';
}

void appendDouble(std::string& out, double d) {
  makeRoom(out, 32);
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  if (d == 0) {
    out.append(std::signbit(d) ? "-0" : "0");
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // buf holds [-]D[.DDD]e(+|-)XX
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[32];
  int k = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[k++] = *p;
    ++p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  const int n = exp + 1;  // position of the decimal point after the digits' start
  if (k <= n && n <= 21) {
    out.append(digits, k);
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, n);
    out.push_back('.');
    out.append(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-n), '0');
    out.append(digits, k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    int e = n - 1;
    out.push_back(e < 0 ? '-' : '+');
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, e < 0 ? -e : e);
    out.append(ebuf, er.ptr);
  }
}

// Lists at this depth or above may be written on worker threads.
constexpr int kParallelDepth = 1;

// What a streamed writer holds before it hands the text on.
constexpr size_t kPiece = size_t(1) << 20;

class Writer {
 public:
  Writer(std::string& out, const WriteOptions& opts, const std::function<void(std::string_view)>* sink = nullptr)
      : out_(out), opts_(opts), sink_(sink) {}

  void value(const Value& v, int depth) {
    switch (v.kind()) {
      case Kind::Null:
        put("null", 4);
        break;
      case Kind::Bool:
        if (v.asBool()) {
          put("true", 4);
        } else {
          put("false", 5);
        }
        break;
      case Kind::Int: {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v.asInt());
        put(buf, static_cast<size_t>(res.ptr - buf));
        break;
      }
      case Kind::Double:
        appendDouble(out_, v.asDouble());
        break;
      case Kind::Number:
        put(v.numberText());
        break;
      case Kind::String:
        quoted(v.asString());
        break;
      case Kind::Array: {
        const Array& a = v.asArray();
        if (a.empty()) {
          put("[]", 2);
          break;
        }
        put('[');
        if (opts_.spread && sink_ == nullptr && depth <= kParallelDepth && a.size() >= parallel::kMinItems) {
          // Long lists near the top (the payloads of a run) are written
          // item by item on the workers, each with the separator before it,
          // then joined in order.
          std::vector<std::string> items(a.size());
          parallel::forEachIndex(a.size(), [&](size_t i) {
            Writer w(items[i], opts_);
            if (i > 0) items[i].push_back(',');
            w.newline(depth + 1);
            w.value(a[i], depth + 1);
          });
          size_t size = out_.size();
          for (const std::string& item : items) size += item.size();
          makeRoom(out_, size - out_.size() + 64);
          for (const std::string& item : items) out_.append(item);
        } else {
          bool first = true;
          for (const Value& item : a) {
            if (!first) put(',');
            first = false;
            newline(depth + 1);
            value(item, depth + 1);
            spill();
          }
        }
        newline(depth);
        put(']');
        break;
      }
      case Kind::Object: {
        const Object& o = v.asObject();
        if (o.empty()) {
          put("{}", 2);
          break;
        }
        put('{');
        bool first = true;
        for (const auto& item : o) {
          if (!first) put(',');
          first = false;
          newline(depth + 1);
          quoted(item.first);
          if (opts_.indent > 0) {
            put(": ", 2);
          } else {
            put(':');
          }
          value(item.second, depth + 1);
          spill();
        }
        newline(depth);
        put('}');
        break;
      }
    }
  }

 private:
  // Hands what is held on to the sink once it is a piece.
  void spill() {
    if (sink_ == nullptr || out_.size() < kPiece) return;
    (*sink_)(out_);
    out_.clear();
  }

  // A text quoted; streamed, a long one a slice of a quarter piece at a
  // time (at most six times that once escaped), each slice ending before a
  // byte that starts a character, so that a slice escapes as it does within
  // the whole.
  void quoted(std::string_view text) {
    constexpr size_t kSlice = kPiece / 4;
    if (sink_ == nullptr || text.size() <= kSlice) {
      appendQuoted(out_, text, opts_.escapeHTML);
      return;
    }
    put('"');
    for (size_t at = 0; at < text.size();) {
      size_t end = std::min(text.size(), at + kSlice);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      appendQuoted(out_, text.substr(at, end - at), opts_.escapeHTML, false);
      spill();
      at = end;
    }
    put('"');
  }

  void put(char c) {
    makeRoom(out_, 1);
    out_.push_back(c);
  }
  void put(const char* p, size_t n) {
    makeRoom(out_, n);
    out_.append(p, n);
  }
  void put(std::string_view s) { put(s.data(), s.size()); }

  void newline(int depth) {
    if (opts_.indent <= 0) return;
    const size_t blanks = static_cast<size_t>(depth) * static_cast<size_t>(opts_.indent);
    makeRoom(out_, 1 + blanks);
    out_.push_back('\n');
    out_.append(blanks, ' ');
  }

  std::string& out_;
  const WriteOptions& opts_;
  const std::function<void(std::string_view)>* sink_;
};

}  // namespace

void writeTo(std::string& out, const Value& v, const WriteOptions& opts) { writeTo(out, v, opts, 0); }

void writeTo(std::string& out, const Value& v, const WriteOptions& opts, int depth) {
  Writer w(out, opts);
  w.value(v, depth);
}

void writeStreamed(const Value& v, const WriteOptions& opts, int depth,
                   const std::function<void(std::string_view)>& sink) {
  std::string held;
  Writer w(held, opts, &sink);
  w.value(v, depth);
  if (!held.empty()) sink(held);
}

std::string write(const Value& v, const WriteOptions& opts) {
  std::string out;
  writeTo(out, v, opts);
  // The text grew by doubling and may be held long (a card's meta, to the
  // end of its build): it keeps no more room than it takes, once the room
  // left over is worth a copy.
  if (out.size() >= kTrimFrom && out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
  return out;
}

std::string quoteString(std::string_view s, bool escapeHTML) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s, escapeHTML);
  return out;
}

std::string formatDouble(double d) {
  std::string out;
  appendDouble(out, d);
  return out;
}

}  // namespace tv::json
