#include "climain/terminal_text.h"

#include <unistd.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "base/strutil.h"

namespace tv::climain {

namespace {

// Passes text on to another buffer with its control characters escaped. The
// first bytes of a character whose other bytes have not come yet are held
// back until they arrive, so that a character split between two writes is
// neither taken for stray bytes nor split.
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
    text.reserve(held_.size() + static_cast<size_t>(n));
    text += held_;
    held_.clear();
    text.append(s, static_cast<size_t>(n));
    const size_t tail = strutil::unfinishedUtf8Tail(text);
    held_ = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    const std::string out = strutil::escapeControls(text, true);
    if (to_->sputn(out.data(), std::streamsize(out.size())) != std::streamsize(out.size())) return 0;
    return n;
  }

  int sync() override {
    if (!held_.empty()) {
      // What never became a character goes out as the bytes it is.
      const std::string out = strutil::escapeControls(held_, true);
      held_.clear();
      if (to_->sputn(out.data(), std::streamsize(out.size())) != std::streamsize(out.size())) return -1;
    }
    return to_->pubsync();
  }

 private:
  std::streambuf* to_;
  std::string held_;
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
