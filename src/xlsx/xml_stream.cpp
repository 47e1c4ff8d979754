// The pull reader of XML parts.
#include "xlsx/xml_stream.h"

#include <cstring>

#include "base/format.h"
#include "xlsx/xml.h"

namespace tv::xlsx {

namespace {

// Reads an XML text in one forward pass and hands it out as events: next() looks at the byte at
// pos_, picks the parser for a tag, a text or other markup, and reports Start, Text, End, Done or
// Failed. Names, texts and attribute values are views into the document, or into reused buffers
// where references or white space had to be replaced, so they are to be used before the following
// call of next(). The stack of open elements gives the depth and checks end tags, and the stack of
// namespace declarations shrinks with it. The first error sticks and ends the reading.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (static_cast<unsigned char>(c) >= 0x80);
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC. The caller holds code
// points to 0x10FFFF, so four bytes suffice.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The reference at the start of `s` (which begins with "&"): its length and
// replacement; 0 when it is not one of the predefined entities or a valid
// character reference (the "&" then stays as written).
size_t readReference(std::string_view s, std::string& out) {
  // The search stops after 12 bytes, which keeps a stray "&" in a long text from scanning far
  // ahead; the largest code point, &#x10FFFF;, needs ten.
  const size_t semi = s.substr(0, 12).find(';');
  if (semi == std::string_view::npos) return 0;
  const std::string_view name = s.substr(1, semi - 1);
  if (name == "lt") {
    out += '<';
  } else if (name == "gt") {
    out += '>';
  } else if (name == "amp") {
    out += '&';
  } else if (name == "apos") {
    out += '\'';
  } else if (name == "quot") {
    out += '"';
  } else if (name.size() >= 2 && name[0] == '#') {
    uint32_t cp = 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = uint32_t(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = uint32_t(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = uint32_t(c - 'A' + 10);
      } else {
        return 0;
      }
      // Testing after each digit keeps the product from overflowing: before a step cp is at most
      // 0x10FFFF, and sixteen times that still fits in 32 bits.
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return 0;
    }
    if (cp == 0) return 0;
    appendUTF8(out, cp);
  } else {
    return 0;
  }
  return semi + 1;
}

// Replaces references; in an attribute value each white-space character
// becomes a blank (a CR LF pair one blank), in a text a CR LF pair or a lone
// CR becomes LF.
void decode(std::string_view raw, bool attribute, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      const size_t n = readReference(raw.substr(i), out);
      if (n == 0) {
        out += '&';
      } else {
        // The loop's own ++i takes the last byte: for "&lt;" n is 4 and i moves on by 3 here. What
        // a reference produced is not looked at again, so &#10; in an attribute stays a line feed.
        i += n - 1;
      }
    } else if (c == '\r') {
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out += attribute ? ' ' : '\n';
    } else if (attribute && (c == '\n' || c == '\t')) {
      out += ' ';
    } else {
      out += c;
    }
  }
}

// Has to name the same characters decode() changes; one missing here would reach the caller
// unreplaced, since such a text is passed on as a view.
bool needsDecoding(std::string_view raw, bool attribute) {
  for (char c : raw) {
    if (c == '&' || c == '\r' || (attribute && (c == '\n' || c == '\t'))) return true;
  }
  return false;
}

}  // namespace

XMLReader::XMLReader(std::string_view doc) : doc_(doc) {
  if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

std::string_view XMLReader::local() const {
  const size_t colon = name_.find(':');
  return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

XMLReader::Kind XMLReader::fail(std::string_view what) {
  if (!err_) {
    size_t line = 1;
    const size_t end = std::min(pos_, doc_.size());
    for (size_t i = 0; i < end; ++i) {
      if (doc_[i] == '\n') ++line;
    }
    err_ = errorf("XML syntax error on line %d: %s", line, std::string(what));
  }
  done_ = true;
  return Failed;
}

bool XMLReader::failAt(size_t at, std::string_view what) {
  pos_ = at;
  fail(what);
  return false;
}

XMLReader::Kind XMLReader::next() {
  if (err_) return Failed;
  // A self-closing tag was reported as Start; its End follows here without reading on. depth_ is
  // taken before the pop, so both events of an element show the same depth. Its declarations are
  // out of scope by the time End is returned: its namespace has to be asked for at Start.
  if (pendingEnd_) {
    pendingEnd_ = false;
    depth_ = int(open_.size());
    open_.pop_back();
    while (!decls_.empty() && decls_.back().depth >= depth_) decls_.pop_back();
    return End;
  }
  while (true) {
    if (pos_ >= doc_.size()) {
      if (!open_.empty()) return fail("unexpected end of document: element <" + std::string(open_.back()) + "> is not closed");
      if (!rootSeen_) return fail("no document element");
      return Done;
    }
    if (doc_[pos_] != '<') {
      if (!readText()) return Failed;
      if (!open_.empty() && !text_.empty()) return Text;
      continue;
    }
    if (pos_ + 1 < doc_.size() && doc_[pos_ + 1] == '/') {
      if (!parseEndTag()) return Failed;
      return End;
    }
    if (pos_ + 1 < doc_.size() && (doc_[pos_ + 1] == '!' || doc_[pos_ + 1] == '?')) {
      // Cleared so that a comment leaves no earlier text behind; cdata is worked out before
      // skipMarkup() moves pos_. A CDATA section is an event of its own, so one run of character
      // data may arrive as several Texts, which the caller has to join.
      text_ = {};
      const bool cdata = doc_.compare(pos_, 9, "<![CDATA[") == 0;
      if (!skipMarkup()) return Failed;
      if (cdata && !open_.empty() && !text_.empty()) return Text;
      continue;
    }
    if (!parseStartTag()) return Failed;
    return Start;
  }
}

bool XMLReader::readText() {
  const char* start = doc_.data() + pos_;
  const void* lt = std::memchr(start, '<', doc_.size() - pos_);
  const size_t end = lt == nullptr ? doc_.size() : size_t(static_cast<const char*>(lt) - doc_.data());
  const std::string_view raw = doc_.substr(pos_, end - pos_);
  pos_ = end;
  if (open_.empty()) {
    text_ = {};
    return true;  // white space (or stray text) around the document element is ignored
  }
  if (needsDecoding(raw, false)) {
    decode(raw, false, textBuf_);
    text_ = textBuf_;
  } else {
    text_ = raw;
  }
  return true;
}

bool XMLReader::skipMarkup() {
  auto skipTo = [&](std::string_view close, std::string_view what) {
    const size_t at = doc_.find(close, pos_);
    if (at == std::string_view::npos) {
      fail(what);
      return std::string_view::npos;
    }
    return at;
  };
  if (doc_.compare(pos_, 4, "<!--") == 0) {
    const size_t at = skipTo("-->", "unterminated comment");
    if (at == std::string_view::npos) return false;
    pos_ = at + 3;
    return true;
  }
  if (doc_.compare(pos_, 9, "<![CDATA[") == 0) {
    const size_t at = skipTo("]]>", "unterminated CDATA section");
    if (at == std::string_view::npos) return false;
    // 9 is the length of the opening mark: with pos_ at 0 and two characters inside, at is 11, the
    // view covers bytes 9 and 10, and pos_ becomes 14.
    const std::string_view raw = doc_.substr(pos_ + 9, at - pos_ - 9);
    pos_ = at + 3;
    // Line ends are normalised here rather than by decode(), which would also expand references;
    // inside CDATA an "&" is plain text.
    if (raw.find('\r') != std::string_view::npos) {
      textBuf_.clear();
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
          if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
          textBuf_ += '\n';
        } else {
          textBuf_ += raw[i];
        }
      }
      text_ = textBuf_;
    } else {
      text_ = raw;
    }
    return true;
  }
  if (doc_.compare(pos_, 9, "<!DOCTYPE") == 0) {
    err_ = Error::New("XML document declares a DTD, which package parts may not carry");
    done_ = true;
    return false;
  }
  if (doc_.compare(pos_, 2, "<?") == 0) {
    const size_t at = skipTo("?>", "unterminated processing instruction");
    if (at == std::string_view::npos) return false;
    pos_ = at + 2;
    return true;
  }
  fail("unrecognized markup declaration");
  return false;
}

bool XMLReader::parseStartTag() {
  if (open_.size() >= size_t(kMaxXMLDepth)) {
    fail(sprintf("elements nest deeper than %d levels", kMaxXMLDepth));
    return false;
  }
  size_t i = pos_ + 1;
  if (i >= doc_.size() || !isNameStart(doc_[i])) {
    fail("Error parsing start element tag");
    return false;
  }
  const size_t nameStart = i;
  while (i < doc_.size() && isNameChar(doc_[i])) ++i;
  name_ = doc_.substr(nameStart, i - nameStart);
  attrs_.clear();
  bool selfClosing = false;
  size_t decodeCount = 0;
  while (true) {
    const size_t before = i;
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size()) {
      return failAt(i, "Error parsing start element tag");
    }
    if (doc_[i] == '>') {
      ++i;
      break;
    }
    if (doc_[i] == '/') {
      if (i + 1 < doc_.size() && doc_[i + 1] == '>') {
        selfClosing = true;
        i += 2;
        break;
      }
      return failAt(i, "Error parsing start element tag");
    }
    // i == before means that no white space came before this attribute, as in a="1"b="2", which
    // XML does not allow.
    if (i == before || !isNameStart(doc_[i])) {
      return failAt(i, "Error parsing attribute name");
    }
    const size_t an = i;
    while (i < doc_.size() && isNameChar(doc_[i])) ++i;
    const std::string_view attrName = doc_.substr(an, i - an);
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size() || doc_[i] != '=') {
      return failAt(i, "Attribute value not followed by =");
    }
    ++i;
    while (i < doc_.size() && isSpace(doc_[i])) ++i;
    if (i >= doc_.size() || (doc_[i] != '"' && doc_[i] != '\'')) {
      return failAt(i, "Error parsing attribute value");
    }
    const char quote = doc_[i++];
    const size_t close = doc_.find(quote, i);
    if (close == std::string_view::npos) {
      return failAt(i, "Error parsing attribute value");
    }
    const std::string_view raw = doc_.substr(i, close - i);
    if (attrs_.size() == kMaxXMLAttributes) {
      return failAt(an, sprintf("an element carries more than %d attributes", kMaxXMLAttributes));
    }
    if (needsDecoding(raw, true)) ++decodeCount;
    attrs_.push_back({attrName, raw});
    i = close + 1;
  }
  pos_ = i;
  if (decodeCount != 0) {
    // Sized for all attributes before the first view is taken: growing it between two decodes
    // could move the strings and leave earlier values pointing at freed memory.
    if (attrBuf_.size() < attrs_.size()) attrBuf_.resize(attrs_.size());
    for (size_t k = 0; k < attrs_.size(); ++k) {
      if (!needsDecoding(attrs_[k].value, true)) continue;
      decode(attrs_[k].value, true, attrBuf_[k]);
      attrs_[k].value = attrBuf_[k];
    }
  }
  open_.push_back(name_);
  rootSeen_ = true;
  depth_ = int(open_.size());
  // The URI is copied because later start tags overwrite the attribute buffers while the
  // declaration stays in scope until its element ends.
  for (const Attr& a : attrs_) {
    if (a.name == "xmlns") {
      decls_.push_back({depth_, {}, std::string(a.value)});
    } else if (a.name.substr(0, 6) == "xmlns:") {
      decls_.push_back({depth_, a.name.substr(6), std::string(a.value)});
    }
  }
  pendingEnd_ = selfClosing;
  return true;
}

bool XMLReader::parseEndTag() {
  size_t i = pos_ + 2;
  const size_t nameStart = i;
  while (i < doc_.size() && isNameChar(doc_[i])) ++i;
  const std::string_view name = doc_.substr(nameStart, i - nameStart);
  while (i < doc_.size() && isSpace(doc_[i])) ++i;
  if (i >= doc_.size() || doc_[i] != '>') {
    return failAt(i, "Error parsing end element tag");
  }
  if (open_.empty() || open_.back() != name) {
    return failAt(nameStart, "Start-end tags mismatch");
  }
  pos_ = i + 1;
  name_ = name;
  depth_ = int(open_.size());
  open_.pop_back();
  while (!decls_.empty() && decls_.back().depth >= depth_) decls_.pop_back();
  return true;
}

// found tells an absent attribute from an empty one, as both give an empty view. The first match
// in document order wins, whatever its prefix: with r:id written before id, "id" gives the value
// of r:id.
std::string_view XMLReader::attr(std::string_view localName, bool* found) const {
  for (const Attr& a : attrs_) {
    if (a.name == "xmlns" || a.name.substr(0, 6) == "xmlns:") continue;
    const size_t colon = a.name.find(':');
    const std::string_view l = colon == std::string_view::npos ? a.name : a.name.substr(colon + 1);
    if (l == localName) {
      if (found != nullptr) *found = true;
      return a.value;
    }
  }
  if (found != nullptr) *found = false;
  return {};
}

std::string_view XMLReader::namespaceURI() const {
  const size_t colon = name_.find(':');
  return resolvePrefix(colon == std::string_view::npos ? std::string_view() : name_.substr(0, colon));
}

std::string_view XMLReader::resolvePrefix(std::string_view prefix) const {
  if (prefix == "xml") return kNamespaceXML;
  // Searched from the newest entry, so an inner declaration hides an outer one of the same prefix.
  for (auto it = decls_.rbegin(); it != decls_.rend(); ++it) {
    if (it->prefix == prefix) return it->uri;
  }
  return prefix;
}

bool XMLReader::skipElement() { return readToEnd(nullptr); }

bool XMLReader::readElementText(std::string& out) {
  out.clear();
  return readToEnd(&out);
}

bool XMLReader::readToEnd(std::string* out) {
  // Has to be called right after the Start of the element, while depth_ is still its own. For a
  // root with one child the target is 1: the child's End shows depth 2 and reading goes on, the
  // root's End shows 1 and stops it.
  const int target = depth_;
  while (true) {
    const Kind k = next();
    if (k == Failed) return false;
    // next() itself fails when the text ends inside an element, so Done means that the last open
    // element was closed without the target depth being met.
    if (k == Done) {
      fail("unexpected end of document");
      return false;
    }
    if (k == Text && out != nullptr) *out += text_;
    if (k == End && depth_ == target) return true;
  }
}

}  // namespace tv::xlsx
