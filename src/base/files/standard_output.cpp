// Standard output written straight into its descriptor, the cause of a
// failed write kept.
#include "base/files/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "base/files/fsutil.h"

namespace tv::files {

namespace {

// Holds no put area: every piece comes through xsputn under the lock, so
// that threads writing at once neither lose nor mix bytes.
class StandardOutputBuf : public std::streambuf {
 public:
  // The errno of the first write that failed (0: none yet).
  int failure() {
    std::lock_guard<std::mutex> lock(mu_);
    return code_;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (code_ != 0) return 0;
    const size_t size = static_cast<size_t>(n);
    if (held_.size() + size > kPiece && !writeHeld()) return 0;
    if (size >= kPiece) {
      if (!writeOut(s, size)) return 0;
    } else {
      held_.append(s, size);
    }
    return n;
  }

  int sync() override {
    std::lock_guard<std::mutex> lock(mu_);
    return code_ == 0 && writeHeld() ? 0 : -1;
  }

 private:
  static constexpr size_t kPiece = size_t(64) << 10;

  bool writeHeld() {
    const bool ok = writeOut(held_.data(), held_.size());
    held_.clear();
    return ok;
  }
  bool writeOut(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t w = ::write(STDOUT_FILENO, data, size);
      if (w > 0) {
        data += w;
        size -= static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      code_ = w < 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  std::mutex mu_;
  std::string held_;
  int code_ = 0;
};

StandardOutputBuf* gWriter = nullptr;

}  // namespace

void writeStandardOutputDirectly() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Made once and kept for the life of the process (the streams outlive
    // main); what the C library holds for descriptor 1 goes out first.
    std::fflush(stdout);
    std::cout.flush();
    gWriter = new StandardOutputBuf;
    std::cout.rdbuf(gWriter);
  });
}

Error outputFailure(std::ostream& out) {
  out.flush();
  if (&out == &std::cout && gWriter != nullptr) {
    if (const int code = gWriter->failure(); code != 0) return Error::New("write standard output: " + systemMessage(code));
    if (out.good()) return Error();
  }
  if (out.good()) return Error();
  return Error::New("write standard output: write failed");
}

}  // namespace tv::files
