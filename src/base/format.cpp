// Message formatting: the printf-style verbs of format.h, %q quoting,
// shortest float text and durations. JSON values print through their own
// printer (base/json/json_format.cpp) on the forms of FmtPrinter.
//
// Forms worth knowing:
//   %v of a double   shortest round-trip digits; exponent form when the
//                    decimal exponent is below -4 or at least 21 (1e+21,
//                    1e-05, 0.0001, 123.45). %g without precision switches to
//                    exponent form from exponent 6 on (1e+06).
//   %T               string, int, uint, float64, bool, error, duration,
//                    []string; a value printed by its own type gives the
//                    name that type gives it.
//   mismatches       %!d(string=x), %!d(MISSING), %!(EXTRA string=x),
//                    %!(NOVERB), %!(BADWIDTH), %!(BADPREC), %!s(<nil>).
//   %w               prints the error's message (like %v) in every call;
//                    errorf also keeps the first %w error as the cause.
#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/format_printer.h"
#include "base/unicode.h"

namespace tv {

// ---- arguments ------------------------------------------------------------------

FmtArg::FmtArg(const char* s) : kind(Kind::Str), str(s ? s : "") {}
// The text is held as a view, here and in the two neighbouring constructors, so the caller's
// characters must live until formatting ends.
FmtArg::FmtArg(std::string_view s) : kind(Kind::Str), str(s) {}
FmtArg::FmtArg(const std::string& s) : kind(Kind::Str), str(s) {}
FmtArg::FmtArg(int v) : kind(Kind::Int), i(v) {}
FmtArg::FmtArg(long v) : kind(Kind::Int), i(v) {}
FmtArg::FmtArg(long long v) : kind(Kind::Int), i(v) {}
FmtArg::FmtArg(unsigned v) : kind(Kind::Uint), u(v) {}
FmtArg::FmtArg(unsigned long v) : kind(Kind::Uint), u(v) {}
FmtArg::FmtArg(unsigned long long v) : kind(Kind::Uint), u(v) {}
FmtArg::FmtArg(double v) : kind(Kind::Double), d(v) {}
FmtArg::FmtArg(bool v) : kind(Kind::Bool), b(v) {}
// Only the address of the error is kept, as with the string list below; the argument must not
// outlive the object it was built from.
FmtArg::FmtArg(const Error& e) : kind(Kind::Err), err(&e) {}
FmtArg::FmtArg(Duration d) : kind(Kind::Dur), dur(d) {}
FmtArg::FmtArg(const std::vector<std::string>& list) : kind(Kind::StrList), list(&list) {}

FmtArg FmtArg::ofValue(const void* value, const FmtValueType& type) {
  // There is no default constructor, so a bool argument serves as the blank one; the kind is
  // overwritten at once and the bool is not read after that.
  FmtArg a(false);
  a.kind = Kind::Value;
  a.value = value;
  a.valueType = &type;
  return a;
}

namespace {

using unicode::decodeRune;

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// ---- quoting --------------------------------------------------------------------

void appendHex(std::string& out, uint32_t v, int digits) {
  // Writes exactly `digits` nibbles, highest first, keeping leading zeros: 0x1B with 2 digits
  // gives 1 at shift 4 and b at shift 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexLower[(v >> shift) & 0xF]);
}

// One character in escaped form, as strconv's quoting writes it.
void appendEscapedRune(std::string& out, std::string_view raw, char32_t r, char quoteChar,
                       bool asciiOnly) {
  // This test comes before the printable one because the quote character and the backslash are
  // printable themselves and would otherwise be copied without their escape.
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (asciiOnly ? (r < 0x80 && unicode::isPrint(r)) : unicode::isPrint(r)) {
    out.append(raw);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // Controls without a short escape, and DEL, take two hex digits; what is left takes four digits
  // up to U+FFFF and eight above it.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

std::string quoteWith(std::string_view s, char quoteChar, bool asciiOnly) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quoteChar);
  for (size_t i = 0; i < s.size();) {
    auto r = decodeRune(s, i);
    // A byte that is not valid UTF-8 is shown by its own value as \xNN, so the quoted text still
    // tells which byte was there.
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscapedRune(out, s.substr(i, r.len), r.cp, quoteChar, asciiOnly);
    }
    i += r.len;
  }
  out.push_back(quoteChar);
  return out;
}

// A text that can be written between backquotes unchanged.
bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto r = decodeRune(s, i);
    if (!r.valid) return false;
    // A backquoted text has no escapes, so a backquote inside it could not be written; the byte
    // order mark is refused because it would be invisible.
    if (r.cp == '`' || r.cp == 0xFEFF) return false;
    // Tab is the one control character let through; a text with a newline falls back to double
    // quotes.
    if (r.cp < ' ' && r.cp != '\t') return false;
    if (r.cp == 0x7F) return false;
    i += r.len;
  }
  return true;
}

// ---- floats ---------------------------------------------------------------------

// Shortest round-trip decimal digits of a finite, non-negative value and the
// exponent of the first digit (value = 0.d1d2d3... * 10^(exp+1)).
struct Digits {
  std::string digits;
  int exp = 0;
};

// Reads the digits off the scientific form: 1500 prints as 1.5e+03, which gives digits "15" and
// exp 3. The argument must not be negative, since a minus sign would land among the digits.
Digits shortestDigits(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  Digits d;
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left in place for
  // it to read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), d.exp);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

void appendExponent(std::string& out, char e, int exp) {
  out.push_back(e);
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  // The exponent has at least two digits, as in printf: 5 gives e+05, -7 gives e-07 and 100 gives
  // e+100.
  if (exp < 10) out.push_back('0');
  out += std::to_string(exp);
}

// Shortest digits of |v| in %e form when the exponent is below -4 or at least
// `eprec`, else in %f form. No sign.
std::string shortestGeneral(double v, int eprec, char e) {
  // Zero of either sign ends here; callers add the minus of a negative zero from signbit.
  if (v == 0) return "0";
  Digits d = shortestDigits(std::fabs(v));
  std::string out;
  // The same value can take either form depending on eprec: 1500000 has exponent 6, so it is
  // 1.5e+06 when eprec is 6 and 1500000 when it is 21.
  if (d.exp < -4 || d.exp >= eprec) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    appendExponent(out, e, d.exp);
    return out;
  }
  int dp = d.exp + 1;  // digits before the point
  int nd = static_cast<int>(d.digits.size());
  if (dp <= 0) {
    // 0.00012 has digits "12" and exp -4, so dp is -3 and three zeros go between the point and the
    // digits.
    out = "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += d.digits;
  } else if (dp >= nd) {
    // All digits stand before the point and zeros fill up the rest: 1500 has digits "15" and dp 4,
    // so two zeros follow.
    out = d.digits;
    out.append(static_cast<size_t>(dp - nd), '0');
  } else {
    // The point falls inside the digits: 123.45 has digits "12345" and dp 3, which splits them
    // into 123 and 45.
    out = d.digits.substr(0, static_cast<size_t>(dp));
    out.push_back('.');
    out.append(d.digits, static_cast<size_t>(dp));
  }
  return out;
}

// |v| (finite) in the form of verb e E f F g G; prec < 0 means shortest for
// g and G (and 6 for the others).
std::string unsignedFloat(double v, char verb, int prec) {
  v = std::fabs(v);
  // printf has no shortest form, so %g and %G without a precision go through to_chars instead.
  if ((verb == 'g' || verb == 'G') && prec < 0) return shortestGeneral(v, 6, verb == 'g' ? 'e' : 'E');
  if (prec < 0) prec = 6;
  // The verb is put straight into a printf format such as %.*e, so it has to be one of e E f F g
  // G; fmtFloat passes 'g' in place of its own 'v'.
  char fmtbuf[8] = {'%', '.', '*', verb, 0};
  // The first call only measures. The length depends on the value, and %f of a very large double
  // runs to hundreds of digits.
  int n = std::snprintf(nullptr, 0, fmtbuf, prec, v);
  std::string out(static_cast<size_t>(n), '\0');
  // The size includes the terminating zero, which lands on the string's own terminator.
  std::snprintf(out.data(), out.size() + 1, fmtbuf, prec, v);
  return out;
}

// ---- the printer ----------------------------------------------------------------

std::string kindName(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Str: return "string";
    case FmtArg::Kind::Int: return "int";
    case FmtArg::Kind::Uint: return "uint";
    case FmtArg::Kind::Double: return "float64";
    case FmtArg::Kind::Bool: return "bool";
    case FmtArg::Kind::Value: return a.valueType->typeName(a.value);
    case FmtArg::Kind::Err: return "error";
    case FmtArg::Kind::Dur: return "duration";
    case FmtArg::Kind::StrList: return "[]string";
  }
  return "?";
}

std::string_view truncateRunes(std::string_view s, int n) {
  size_t i = 0;
  // Counts whole characters so that a cut never splits a UTF-8 sequence: two characters of "héllo"
  // are three bytes. A text shorter than n is returned whole.
  for (int k = 0; k < n && i < s.size(); ++k) i += decodeRune(s, i).len;
  return s.substr(0, i);
}

}  // namespace

void FmtPrinter::pad(std::string_view s, const FmtSpec& sp, bool allowZero) {
  if (!sp.widPresent || sp.wid == 0) {
    out.append(s);
    return;
  }
  // The width counts characters, not bytes, so columns with accented letters still line up.
  size_t width = unicode::runeCount(s);
  size_t want = static_cast<size_t>(sp.wid);
  if (width >= want) {
    out.append(s);
    return;
  }
  size_t n = want - width;
  if (sp.minus) {
    out.append(s);
    out.append(n, ' ');
  } else {
    // Callers whose text already carries a sign pass allowZero as false, since zeros put in front
    // of it would give 00-42.
    out.append(n, (sp.zero && allowZero) ? '0' : ' ');
    out.append(s);
  }
}

void FmtPrinter::badVerb(const FmtArg& a, char32_t verb) {
  out += "%!";
  unicode::appendRune(out, verb);
  out.push_back('(');
  // A nil argument shows as <nil> alone, without a kind name or an equals sign.
  if (isNil(a)) {
    out += "<nil>";
  } else {
    out += kindName(a);
    out.push_back('=');
    // Printing goes back through printArg with 'v' and empty flags. The built-in kinds all accept
    // 'v', so for them this does not come back here a second time.
    printArg(a, FmtSpec{}, 'v');
  }
  out.push_back(')');
}

bool FmtPrinter::isNil(const FmtArg& a) {
  return (a.kind == FmtArg::Kind::Value && a.valueType->isNil(a.value)) ||
         (a.kind == FmtArg::Kind::Err && !*a.err);
}

// ---- texts ----

void FmtPrinter::fmtString(std::string_view s, const FmtSpec& sp, char32_t verb) {
  switch (verb) {
    case 'v':
      // The literal form quotes the whole text and leaves the precision aside; plain %v goes on to
      // the %s case.
      if (sp.sharpV) {
        pad(quote(s), sp);
        return;
      }
      [[fallthrough]];
    case 's':
      pad(sp.precPresent ? truncateRunes(s, sp.prec) : s, sp);
      return;
    case 'q': {
      if (sp.precPresent) s = truncateRunes(s, sp.prec);
      // %#q prefers backquotes, and a text that cannot stand between them is double-quoted
      // instead.
      if (sp.sharp && canBackquote(s)) {
        std::string b = "`";
        b.append(s);
        b.push_back('`');
        pad(b, sp);
      } else {
        pad(quoteWith(s, '"', sp.plus), sp);
      }
      return;
    }
    case 'x':
    case 'X':
      fmtHexBytes(s, sp, verb == 'x' ? kHexLower : kHexUpper, verb);
      return;
    default: {
      // The text is wrapped in an argument of its own so that the marker can name it a string: x
      // under %d gives %!d(string=x).
      FmtArg a(s);
      badVerb(a, verb);
    }
  }
}

void FmtPrinter::fmtHexBytes(std::string_view s, const FmtSpec& sp, const char* digits, char32_t verb) {
  size_t n = s.size();
  // Here the precision counts bytes, unlike the character count used for %s and %q.
  if (sp.precPresent && static_cast<size_t>(sp.prec) < n) n = static_cast<size_t>(sp.prec);
  std::string buf;
  for (size_t i = 0; i < n; ++i) {
    if (sp.space && i > 0) buf.push_back(' ');
    // With both # and space each byte has its own prefix, otherwise only the first one has: "hi"
    // gives 0x68 0x69 for %# x and 0x6869 for %#x.
    if (sp.sharp && (sp.space || i == 0)) {
      buf.push_back('0');
      buf.push_back(static_cast<char>(verb));
    }
    auto c = static_cast<unsigned char>(s[i]);
    buf.push_back(digits[c >> 4]);
    buf.push_back(digits[c & 0xF]);
  }
  pad(buf, sp);
}

// ---- integers ----

void FmtPrinter::fmtInteger(uint64_t u, bool negative, const FmtSpec& sp, char32_t verb, const FmtArg& a) {
  switch (verb) {
    case 'v':
    case 'd': fmtIntegerBase(u, negative, 10, sp, kHexLower, verb); return;
    case 'b': fmtIntegerBase(u, negative, 2, sp, kHexLower, verb); return;
    case 'o': fmtIntegerBase(u, negative, 8, sp, kHexLower, verb); return;
    case 'x': fmtIntegerBase(u, negative, 16, sp, kHexLower, verb); return;
    case 'X': fmtIntegerBase(u, negative, 16, sp, kHexUpper, verb); return;
    case 'c':
      // A number that cannot be a character prints as the replacement kRuneError; the range is
      // tested on all 64 bits before the cast could cut it down.
      pad(unicode::encodeRune(negative || u > unicode::kMaxRune ? unicode::kRuneError
                                                                : static_cast<char32_t>(u)),
          sp);
      return;
    case 'U': {
      if (negative) {
        badVerb(a, verb);
        return;
      }
      char buf[32];
      // At least four hex digits: 65 gives U+0041.
      std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(u));
      pad(buf, sp, false);
      return;
    }
    default: badVerb(a, verb);
  }
}

void FmtPrinter::fmtIntegerBase(uint64_t u, bool negative, int base, const FmtSpec& sp, const char* digits, char32_t verb) {
  int prec = 0;
  if (sp.precPresent) {
    prec = sp.prec;
    // An explicit precision of 0 prints the value 0 as no digits at all, leaving only spaces up to
    // the width. The return also skips the sign and the prefix.
    if (prec == 0 && u == 0) {
      if (sp.widPresent) out.append(static_cast<size_t>(sp.wid), ' ');
      return;
    }
  } else if (sp.zero && !sp.minus && sp.widPresent) {
    // Zero padding becomes a minimum digit count so that the zeros land behind the sign: -42 under
    // %05d gets prec 4, then digits 0042, then the minus, giving -0042.
    prec = sp.wid;
    if (negative || sp.plus || sp.space) --prec;
  }
  std::string buf;
  // The digits come out lowest first, so everything down to the reverse is appended back to front.
  // The loop body runs at least once, which gives 0 its digit.
  do {
    buf.push_back(digits[u % static_cast<uint64_t>(base)]);
    u /= static_cast<uint64_t>(base);
  } while (u != 0);
  while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
  if (sp.sharp) {
    if (base == 2) {
      // Written backwards because the buffer is reversed below; it reads 0b in the result.
      buf += "b0";
    } else if (base == 8) {
      // Octal needs one leading zero, which precision or zero padding may already have supplied.
      if (buf.back() != '0') buf.push_back('0');
    } else if (base == 16) {
      buf.push_back(static_cast<char>(verb));
      buf.push_back('0');
    }
  }
  if (negative) {
    buf.push_back('-');
  } else if (sp.plus) {
    buf.push_back('+');
  } else if (sp.space) {
    buf.push_back(' ');
  }
  std::reverse(buf.begin(), buf.end());
  // Zeros are already among the digits, so what is missing from the width is filled with spaces.
  pad(buf, sp, false);
}

// ---- floats ----

void FmtPrinter::fmtFloat(double v, const FmtSpec& sp, char32_t verb, const FmtArg& a) {
  char cverb;
  int prec = sp.precPresent ? sp.prec : -1;
  switch (verb) {
    case 'v': cverb = 'v'; break;
    case 'g': case 'G': case 'e': case 'E': case 'f': case 'F':
      cverb = static_cast<char>(verb);
      break;
    default:
      badVerb(a, verb);
      return;
  }
  // The literal form prints the shortest digits and ignores a given precision.
  if (sp.sharpV) {
    cverb = 'v';
    prec = -1;
  }
  std::string num;
  // signbit also catches negative zero, which a comparison with 0 would miss, so it prints as -0.
  bool neg = std::signbit(v);
  if (std::isnan(v)) {
    num = "NaN";
    neg = false;
  } else if (std::isinf(v)) {
    num = "Inf";
  } else if (cverb == 'v') {
    // Without a precision %v stays in plain decimals up to exponent 20, so a million prints as
    // 1000000 where %g gives 1e+06; with one it prints as %g does.
    num = prec < 0 ? shortestGeneral(v, 21, 'e') : unsignedFloat(v, 'g', prec);
  } else {
    num = unsignedFloat(v, cverb, prec);
  }
  std::string sign;
  if (neg) {
    sign = "-";
  } else if (sp.plus || std::isinf(v)) {
    sign = "+";
  } else if (sp.space) {
    sign = " ";
  }
  if (std::isnan(v) && (sp.plus || sp.space)) sign = sp.plus ? "+" : " ";
  bool special = std::isnan(v) || std::isinf(v);
  // Zeros go between sign and digits: -3.14159 under %08.2f has sign and number of five
  // characters, so three zeros give -0003.14. NaN and Inf are left out and padded with spaces
  // below.
  if (!special && sp.zero && !sp.minus && sp.widPresent &&
      static_cast<size_t>(sp.wid) > sign.size() + num.size()) {
    out += sign;
    out.append(static_cast<size_t>(sp.wid) - sign.size() - num.size(), '0');
    out += num;
    return;
  }
  pad(sign + num, sp, false);
}

void FmtPrinter::fmtIntegerArg(int64_t i, const FmtSpec& sp, char32_t verb, const FmtArg& a) {
  bool neg = i < 0;
  // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t would
  // overflow; its result here is 2^63.
  uint64_t u = neg ? (~static_cast<uint64_t>(i) + 1) : static_cast<uint64_t>(i);
  fmtInteger(u, neg, sp, verb, a);
}

void FmtPrinter::fmtBool(bool b, const FmtSpec& sp, char32_t verb, const FmtArg& a) {
  if (verb == 't' || verb == 'v') {
    pad(b ? "true" : "false", sp);
  } else {
    badVerb(a, verb);
  }
}

// ---- dispatch ----

void FmtPrinter::printArg(const FmtArg& a, const FmtSpec& sp, char32_t verb) {
  // Handled ahead of the kinds so that %T works for each of them; the name is then printed as a
  // text and obeys width and precision.
  if (verb == 'T') {
    FmtSpec plain = sp;
    plain.sharpV = false;
    fmtString(kindName(a), plain, 's');
    return;
  }
  if (verb == 'q') {
    // Numbers and booleans quoted: their JSON text, as above.
    switch (a.kind) {
      case FmtArg::Kind::Int: pad(std::to_string(a.i), sp); return;
      case FmtArg::Kind::Uint: pad(std::to_string(a.u), sp); return;
      case FmtArg::Kind::Double: pad(formatFloat(a.d), sp); return;
      case FmtArg::Kind::Bool: pad(a.b ? "true" : "false", sp); return;
      default: break;
    }
  }
  switch (a.kind) {
    case FmtArg::Kind::Str:
      fmtString(a.str, sp, verb);
      return;
    case FmtArg::Kind::Int:
      fmtIntegerArg(a.i, sp, verb, a);
      return;
    case FmtArg::Kind::Uint:
      fmtInteger(a.u, false, sp, verb, a);
      return;
    case FmtArg::Kind::Double:
      fmtFloat(a.d, sp, verb, a);
      return;
    case FmtArg::Kind::Bool:
      fmtBool(a.b, sp, verb, a);
      return;
    case FmtArg::Kind::Value:
      a.valueType->print(*this, a.value, sp, verb);
      return;
    case FmtArg::Kind::Err:
      if (!*a.err) {
        // Only %v prints a nil error plainly; other verbs give a marker such as %!s(<nil>).
        if (verb == 'v') {
          pad("<nil>", sp, false);
        } else {
          badVerb(a, verb);
        }
        return;
      }
      if (verb == 'v' || verb == 'w' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        // With sharpV cleared, %#v of an error prints the bare message instead of a quoted
        // literal; durations below do the same.
        FmtSpec plain = sp;
        plain.sharpV = false;
        // fmtString has no 'w', so it is passed on as 'v'.
        fmtString(a.err->message(), plain, verb == 'w' ? 'v' : verb);
      } else {
        badVerb(a, verb);
      }
      return;
    case FmtArg::Kind::Dur:
      if (verb == 'd') {
        // %d shows the raw nanosecond count, so 1.5s prints as 1500000000.
        fmtIntegerArg(a.dur.count(), sp, verb, a);
      } else if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        FmtSpec plain = sp;
        plain.sharpV = false;
        fmtString(formatDuration(a.dur), plain, verb);
      } else {
        badVerb(a, verb);
      }
      return;
    case FmtArg::Kind::StrList: {
      // The literal form is padded as one text. In the plain form below, flags and width go to
      // each element, so {"a", "b"} under %4s gives [   a    b].
      if (sp.sharpV) {
        std::string lit = "[]string{";
        for (size_t k = 0; k < a.list->size(); ++k) {
          if (k > 0) lit += ", ";
          lit += quote((*a.list)[k]);
        }
        lit += "}";
        pad(lit, sp);
        return;
      }
      out.push_back('[');
      for (size_t k = 0; k < a.list->size(); ++k) {
        if (k > 0) out.push_back(' ');
        fmtString((*a.list)[k], sp, verb);
      }
      out.push_back(']');
      return;
    }
  }
}

namespace {

// A width or precision taken from the arguments (the '*' form).
bool intFromArg(const FmtArg& a, int* out) {
  int64_t v;
  if (a.kind == FmtArg::Kind::Int) {
    v = a.i;
  } else if (a.kind == FmtArg::Kind::Uint && a.u <= 1000000) {
    v = static_cast<int64_t>(a.u);
  } else {
    return false;
  }
  // The bound keeps a mistaken argument from asking for a huge padding. On failure *out is left
  // untouched, so the caller keeps its default of 0.
  if (v > 1000000 || v < -1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parseNum(std::string_view f, size_t& i, int* out) {
  // Moves i past the digits and returns true only if there was at least one; with none, *out
  // becomes 0 and i stays where it was.
  size_t start = i;
  int64_t n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    if (n > 1000000) return false;  // absurd width: treat as no number
    n = n * 10 + (f[i] - '0');
    ++i;
  }
  *out = static_cast<int>(n);
  return i > start;
}

std::string doFormat(std::string_view format, std::initializer_list<FmtArg> argList, Error* wrapped) {
  const FmtArg* args = argList.begin();
  size_t nargs = argList.size();
  size_t argNum = 0;
  FmtPrinter p;
  p.out.reserve(format.size() + 16);
  size_t i = 0;
  const size_t end = format.size();
  while (i < end) {
    // Text up to the next percent sign is copied in one piece, then one verb is read in the order
    // flags, width, precision, verb letter.
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) p.out.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip %
    FmtSpec sp;
    // Flags.
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        sp.sharp = true;
      } else if (c == '0') {
        // Minus wins over zero in either order, because zeros filled in on the right would change
        // a number.
        sp.zero = !sp.minus;
      } else if (c == '+') {
        sp.plus = true;
      } else if (c == '-') {
        sp.minus = true;
        sp.zero = false;
      } else if (c == ' ') {
        sp.space = true;
      } else {
        break;
      }
    }
    // Width.
    if (i < end && format[i] == '*') {
      ++i;
      if (argNum < nargs) {
        sp.widPresent = intFromArg(args[argNum], &sp.wid);
        // The argument is used up even when it is no valid width, so the verbs that follow still
        // meet their own arguments.
        ++argNum;
      }
      if (!sp.widPresent) p.out += "%!(BADWIDTH)";
      if (sp.wid < 0) {
        // A negative width from an argument means left alignment: 42 with width -5 prints as 42
        // and three spaces.
        sp.wid = -sp.wid;
        sp.minus = true;
        sp.zero = false;
      }
    } else {
      sp.widPresent = parseNum(format, i, &sp.wid);
    }
    // Precision.
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (format[i] == '*') {
        ++i;
        if (argNum < nargs) {
          sp.precPresent = intFromArg(args[argNum], &sp.prec);
          ++argNum;
        }
        if (sp.prec < 0) {
          // A negative precision counts as unusable and is dropped, so the marker below is written
          // and the value prints without a precision.
          sp.prec = 0;
          sp.precPresent = false;
        }
        if (!sp.precPresent) p.out += "%!(BADPREC)";
      } else {
        parseNum(format, i, &sp.prec);
        // A point without digits means precision 0, so %.f rounds to a whole number.
        sp.precPresent = true;
      }
    }
    if (i >= end) {
      p.out += "%!(NOVERB)";
      break;
    }
    // The verb is read as a whole character, so a stray non-ASCII letter shows up intact in its
    // marker.
    auto r = decodeRune(format, i);
    char32_t verb = r.cp;
    i += r.len;

    if (verb == '%') {
      // A percent sign takes no argument from the list.
      p.out.push_back('%');
      continue;
    }
    if (argNum >= nargs) {
      p.out += "%!";
      unicode::appendRune(p.out, verb);
      p.out += "(MISSING)";
      continue;
    }
    const FmtArg& a = args[argNum++];
    if (verb == 'w') {
      // %w accepts only an error that is set; a text x gives %!w(string=x) and can never become
      // the cause.
      if (a.kind != FmtArg::Kind::Err || !*a.err) {
        p.badVerb(a, verb);
        continue;
      }
      // Later %w errors are still printed but not kept. vformat passes a null pointer since it has
      // no use for a cause.
      if (wrapped != nullptr && !*wrapped) *wrapped = *a.err;
    }
    if (verb == 'v') {
      // The flags move aside so that the number and text forms do not read them as their own # and
      // +; otherwise %+v would put a plus before numbers.
      sp.sharpV = sp.sharp;
      sp.sharp = false;
      sp.plusV = sp.plus;
      sp.plus = false;
    }
    p.printArg(a, sp, verb);
  }
  // Arguments left over are listed at the end with their kinds: one extra text x gives %!(EXTRA
  // string=x).
  if (argNum < nargs) {
    p.out += "%!(EXTRA ";
    for (size_t k = argNum; k < nargs; ++k) {
      if (k > argNum) p.out += ", ";
      if (FmtPrinter::isNil(args[k])) {
        p.out += "<nil>";
      } else {
        p.out += kindName(args[k]);
        p.out.push_back('=');
        p.printArg(args[k], FmtSpec{}, 'v');
      }
    }
    p.out.push_back(')');
  }
  // A member is not moved on return by itself, so without std::move the text would be copied.
  return std::move(p.out);
}

}  // namespace

// ---- public entry points ------------------------------------------------------------

std::string vformat(std::string_view format, std::initializer_list<FmtArg> args) {
  return doFormat(format, args, nullptr);
}

Error verrorf(std::string_view format, std::initializer_list<FmtArg> args) {
  Error cause;
  std::string msg = doFormat(format, args, &cause);
  // The cause is empty unless a %w met a set error, and only then is the new error wrapped around
  // it.
  if (cause) return Error::Wrap(std::move(msg), cause);
  return Error::New(std::move(msg));
}

std::string quote(std::string_view s) { return quoteWith(s, '"', false); }

std::string formatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Uses the same exponent limit as %v, so both print a finite double alike; the sign is put back
  // afterwards because shortestGeneral drops it.
  std::string s = shortestGeneral(d, 21, 'e');
  if (std::signbit(d)) s.insert(s.begin(), '-');
  return s;
}

// ---- durations ----------------------------------------------------------------------

namespace {

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

// The fraction v / 10^prec as ".ddd" without trailing zeros (nothing when
// it is zero); returns v / 10^prec.
uint64_t appendFrac(std::string& rev, uint64_t v, int prec) {
  // Digits come lowest first, and nothing is written until the first one that is not zero. For
  // 1500 with prec 3 the two zeros are skipped, 5 and the point are written, and 1 is returned.
  bool print = false;
  for (int k = 0; k < prec; ++k) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) rev.push_back(static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) rev.push_back('.');
  return v;
}

void appendIntRev(std::string& rev, uint64_t v) {
  // Writes a digit even for zero, which the 0s in 2m0s relies on.
  do {
    rev.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
}

}  // namespace

std::string formatDuration(Duration d) {
  int64_t n = d.count();
  bool neg = n < 0;
  // Works on the unsigned magnitude, so the smallest duration has one too.
  uint64_t u = neg ? (~static_cast<uint64_t>(n) + 1) : static_cast<uint64_t>(n);
  if (u == 0) return "0s";
  std::string rev;  // built from the end
  // Below a second a single unit is used, the largest that leaves a whole part of at least 1: 1500
  // ns gives 1.5µs and 300000000 ns gives 300ms.
  if (u < kSecond) {
    int prec;
    rev.push_back('s');
    if (u < kMicrosecond) {
      prec = 0;
      rev.push_back('n');
    } else if (u < kMillisecond) {
      prec = 3;
      // The final reversal goes byte by byte, so the two UTF-8 bytes are stored swapped to come
      // out in the right order.
      rev += "\xB5\xC2";  // µ (U+00B5), reversed bytes
    } else {
      prec = 6;
      rev.push_back('m');
    }
    u = appendFrac(rev, u, prec);
    appendIntRev(rev, u);
  } else {
    rev.push_back('s');
    // The fraction belongs to the seconds; the rest is split by 60 from the small end. 3723.5 s
    // leaves 3 seconds, 2 minutes and 1 hour, read back as 1h2m3.5s.
    u = appendFrac(rev, u, 9);
    appendIntRev(rev, u % 60);
    u /= 60;
    // Higher units appear only when something is left for them, but lower ones are written even at
    // zero, so two minutes print as 2m0s.
    if (u > 0) {
      rev.push_back('m');
      appendIntRev(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev.push_back('h');
        appendIntRev(rev, u);
      }
    }
  }
  if (neg) rev.push_back('-');
  return std::string(rev.rbegin(), rev.rend());
}

Result<Duration> parseDuration(std::string_view text) {
  const std::string_view orig = text;
  // Messages quote the whole input, which is why orig is kept while s is cut down piece by piece.
  auto invalid = [&] { return Error::New("time: invalid duration " + quote(orig)); };
  // 2^63 is the magnitude of the smallest int64_t, one more than the largest positive value; the
  // last lines sort out which sign may use it.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  std::string_view s = text;
  uint64_t total = 0;
  bool neg = false;
  // One sign covers the whole duration. A sign further in becomes part of a unit, so 1h-5m fails
  // on the unknown unit "h-".
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the only number accepted without a unit, with or without a sign.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // Whole part.
    uint64_t v = 0;
    size_t k = 0;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
      // Tested before the multiplication, so v * 10 cannot wrap around.
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[k] - '0');
      if (v > kLimit) return invalid();
    }
    bool pre = k > 0;
    s.remove_prefix(k);
    // Fraction.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      k = 0;
      for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
        // Fraction digits too many for 64 bits are read past, not refused. Scale grows only with
        // the digits kept, so f / scale stays the right fraction.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[k] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = k > 0;
      s.remove_prefix(k);
    }
    // A point alone is not a number; .5s and 5.s are both accepted.
    if (!pre && !post) return invalid();
    // Unit.
    k = 0;
    for (; k < s.size(); ++k) {
      // The unit runs up to the next digit or point, so a space inside, as in "1h 5m", makes the
      // unit "h " and is refused as unknown.
      char c = s[k];
      if (c == '.' || (c >= '0' && c <= '9')) break;
    }
    if (k == 0) return Error::New("time: missing unit in duration " + quote(orig));
    std::string_view unitText = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit;
    if (unitText == "ns") {
      unit = kNanosecond;
    } else if (unitText == "us" || unitText == "\xC2\xB5s" || unitText == "\xCE\xBCs") {
      // Takes the plain spelling us as well as both Unicode letters in use, the micro sign U+00B5
      // and the Greek mu U+03BC.
      unit = kMicrosecond;
    } else if (unitText == "ms") {
      unit = kMillisecond;
    } else if (unitText == "s") {
      unit = kSecond;
    } else if (unitText == "m") {
      unit = kMinute;
    } else if (unitText == "h") {
      unit = kHour;
    } else {
      return Error::New("time: unknown unit " + quote(unitText) + " in duration " + quote(orig));
    }
    // Dividing the limit tells whether v * unit would pass it without doing the multiplication
    // first.
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For 1.5h, f is 5 and scale 10, so half of 3600000000000 ns is added to the one whole hour.
      // What is below a nanosecond is cut off: 0.5ns adds nothing.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    total += v;
    if (total > kLimit) return invalid();
  }
  // Negative values leave first because they alone may have the magnitude 2^63; a positive total
  // that large is refused on the next line.
  if (neg) return Duration(static_cast<int64_t>(~total + 1));
  if (total > kLimit - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

}  // namespace tv
