#include "climain/terminal_text.h"

#include <unistd.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "base/strutil.h"

namespace tv::climain {

namespace {

// Passes text on to another buffer with its control characters escaped. A
// lead byte of a two-byte character (0xC2, which begins the C1 controls) is
// held back until the byte after it arrives.
class EscapingBuf : public std::streambuf {
 public:
  explicit EscapingBuf(std::streambuf* to) : to_(to) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::string text;
    text.reserve(static_cast<size_t>(n) + 1);
    if (held_) text += '\xc2';
    held_ = false;
    text.append(s, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\xc2') {
      held_ = true;
      text.pop_back();
    }
    const std::string out = strutil::escapeControls(text, true);
    if (to_->sputn(out.data(), std::streamsize(out.size())) != std::streamsize(out.size())) return 0;
    return n;
  }

  int sync() override {
    if (held_) {
      held_ = false;
      if (to_->sputc('\xc2') == traits_type::eof()) return -1;
    }
    return to_->pubsync();
  }

 private:
  std::streambuf* to_;
  bool held_ = false;
};

}  // namespace

void escapeControlsOnStandardStreams() {
  // Made once and kept for the life of the process (the streams outlive main).
  static EscapingBuf* err = new EscapingBuf(std::cerr.rdbuf());
  std::cerr.rdbuf(err);
  if (::isatty(STDOUT_FILENO) == 1) {
    static EscapingBuf* out = new EscapingBuf(std::cout.rdbuf());
    std::cout.rdbuf(out);
  }
}

}  // namespace tv::climain
