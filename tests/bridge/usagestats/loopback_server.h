// A plain-HTTP collector on 127.0.0.1 for tests: records each request it
// receives and answers 204, or, when silent, accepts and never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::testing {

struct ReceivedRequest {
  std::string requestLine;  // "POST /mp/collect?... HTTP/1.1"
  std::string headers;      // raw header block
  std::string body;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(bool silent = false) : silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    for (int c : open_) ::close(c);
    ::close(fd_);
  }

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mp/collect"; }

  // The requests received so far, after waiting up to `settle` for more.
  std::vector<ReceivedRequest> requests(std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(settle);
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  int accepted() const { return accepted_; }

 private:
  void loop() {
    // Bounded: a handful of connections, and only while the test runs.
    for (int n = 0; n < 8 && !stop_;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++n;
      ++accepted_;
      if (silent_) {
        open_.push_back(c);  // hold it open, say nothing
        continue;
      }
      serve(c);
      ::close(c);
    }
  }

  // Reads one request (headers and Content-Length body) within two seconds.
  void serve(int c) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t headerEnd = std::string::npos;
    size_t want = std::string::npos;
    while (std::chrono::steady_clock::now() < deadline) {
      if (headerEnd != std::string::npos && data.size() >= want) break;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (headerEnd == std::string::npos) {
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          size_t length = 0;
          std::string lower = data.substr(0, headerEnd);
          for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          size_t cl = lower.find("content-length:");
          if (cl != std::string::npos) length = std::strtoul(lower.c_str() + cl + 15, nullptr, 10);
          want = headerEnd + 4 + length;
        }
      }
    }
    ReceivedRequest r;
    size_t lineEnd = data.find("\r\n");
    r.requestLine = data.substr(0, lineEnd);
    if (headerEnd != std::string::npos) {
      r.headers = data.substr(lineEnd + 2, headerEnd - lineEnd - 2);
      r.body = data.substr(headerEnd + 4);
    }
    const char* answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    (void)!::write(c, answer, std::char_traits<char>::length(answer));
    std::lock_guard<std::mutex> lock(mu_);
    received_.push_back(std::move(r));
  }

  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> open_;
  std::mutex mu_;
  std::vector<ReceivedRequest> received_;
  std::thread thread_;
};

}  // namespace tv::testing
