#include "base/json/json_stored_texts.h"

#include <optional>

#include "base/json/json.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::json {

namespace {

// Calls `fn(begin, end)` for each text of the JSON text, from its opening
// quote to one past its closing quote. Outside texts a JSON text holds no
// quote, so every quote found there opens one.
template <class Fn>
void forEachText(std::string_view text, Fn fn) {
  size_t i = text.find('"');
  while (i != std::string_view::npos) {
    size_t j = i + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    if (j >= text.size()) return;  // cut short: not a JSON text
    fn(i, j + 1);
    i = text.find('"', j + 1);
  }
}

// The code unit of the escape \uXXXX at s[i], or -1.
int32_t escapedUnitAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = strutil::hexDigitValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// What the escapes of a text as written (quotes included) stand for: a
// surrogate that is not half of a pair, and U+FFFD itself.
struct Escapes {
  bool loneSurrogate = false;
  bool replacement = false;
};
Escapes escapesOf(std::string_view token) {
  Escapes out;
  for (size_t i = 0; i < token.size();) {
    if (token[i] != '\\') {
      ++i;
      continue;
    }
    const int32_t unit = escapedUnitAt(token, i);
    if (unit < 0) {
      i += 2;  // any other escape, an escaped backslash included
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t next = escapedUnitAt(token, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) out.loneSurrogate = true;
    if (unit == 0xFFFD) out.replacement = true;
    i += 6;
  }
  return out;
}

// What a text as written (quotes included) reads as.
std::optional<std::string> readText(std::string_view token) {
  Result<Value> v = parse(token);
  if (!v || !v->isString()) return std::nullopt;
  return std::string(v->asString());
}

}  // namespace

StoredTextForms StoredTextForms::of(std::string_view stored) {
  StoredTextForms out;
  if (stored.find("\\ud") == std::string_view::npos && stored.find("\\uD") == std::string_view::npos) return out;
  // Every text that reads with U+FFFD is met: one that holds the character
  // itself reads as one that holds a lone surrogate's escape, and then
  // neither can be told.
  forEachText(stored, [&](size_t begin, size_t end) {
    const std::string_view token = stored.substr(begin, end - begin);
    const Escapes escapes = escapesOf(token);
    if (!escapes.loneSurrogate && !escapes.replacement && token.find("\xEF\xBF\xBD") == std::string_view::npos) {
      return;
    }
    std::optional<std::string> read = readText(token);
    if (!read) return;
    // Only a text of UTF-8 holding such an escape has a form to go back.
    const std::string form = escapes.loneSurrogate && unicode::isValidUtf8(token) ? std::string(token) : std::string();
    auto [at, fresh] = out.forms_.emplace(std::move(*read), form);
    if (!fresh && at->second != form) at->second.clear();
  });
  std::erase_if(out.forms_, [](const auto& entry) { return entry.second.empty(); });
  return out;
}

void StoredTextForms::restore(std::string& written) const {
  if (forms_.empty()) return;
  // Every stored text reads with U+FFFD, which the writer writes as it is
  // (or, standing for a byte that is not UTF-8, as its escape).
  std::string out;
  size_t copied = 0;
  forEachText(written, [&](size_t begin, size_t end) {
    const std::string_view token = std::string_view(written).substr(begin, end - begin);
    if (token.find("\xEF\xBF\xBD") == std::string_view::npos && !escapesOf(token).replacement) return;
    std::optional<std::string> read = readText(token);
    if (!read) return;
    auto it = forms_.find(*read);
    if (it == forms_.end() || it->second.empty()) return;
    if (out.empty()) out.reserve(written.size() + 64);
    out.append(written, copied, begin - copied);
    out += it->second;
    copied = end;
  });
  if (copied == 0) return;
  out.append(written, copied, std::string::npos);
  written = std::move(out);
}

}  // namespace tv::json
