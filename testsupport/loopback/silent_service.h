#pragma once
// A hostile peer on 127.0.0.1: it accepts every connection, reads what comes and never answers.
// Tests use it as a service that hangs, and ask it how many connections it holds and whether
// the other side has closed them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SilentService {
 public:
  SilentService() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 128) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    ::pipe2(stop_, O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~SilentService() {
    if (thread_.joinable()) {
      [[maybe_unused]] auto n = ::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (auto& c : conns_) ::close(c.fd);
    for (int fd : {listen_fd_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits until `n` connections have sent a whole request head; false after `limit`.
  bool wait_requests(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return heads_ >= n; });
  }
  // Waits until `n` connections have been closed by the other side; false after `limit`.
  bool wait_closed(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return closed_ >= n; });
  }

 private:
  struct Conn {
    int fd;
    std::string received;
    bool head = false;
    bool closed = false;
  };

  void run() {
    while (true) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const auto& c : conns_) fds.push_back({c.closed ? -1 : c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns_.push_back({fd, {}, false, false});
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& c = conns_[i - 2];
        char buf[4096];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        std::lock_guard lock(mu_);
        if (n <= 0) {
          c.closed = true;
          ++closed_;
        } else {
          c.received.append(buf, static_cast<std::size_t>(n));
          if (!c.head && c.received.find("\r\n\r\n") != std::string::npos) {
            c.head = true;
            ++heads_;
          }
        }
        cv_.notify_all();
      }
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Conn> conns_;  // the service thread's own
  std::mutex mu_;
  std::condition_variable cv_;
  int heads_ = 0;
  int closed_ = 0;
};

}  // namespace testsupport
