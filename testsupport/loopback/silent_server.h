#pragma once
// A loopback server that takes connections and reads what comes but never answers: a peer that
// hangs. It counts the connections and the requests it holds unanswered, and holds them until it
// goes. Given a reply, it first answers each request with it and closes that connection, until
// told to hang: a peer that stops answering halfway through a test.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SilentServer {
 public:
  explicit SilentServer(std::string reply = {}) : reply_(std::move(reply)), answering_(!reply_.empty()) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_, 16) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    thread_.join();
    for (const auto& client : clients_) ::close(client.fd);
    for (int fd : {listen_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // From now on no request is answered.
  void hang() { answering_ = false; }
  // True once `n` connections have come.
  bool waitForConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  std::size_t connections() {
    std::lock_guard lock(mu_);
    return count_;
  }
  // True once `n` whole requests have been taken and left unanswered.
  bool waitForHeldRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return held_ >= n; });
  }

 private:
  // A head that long counts as whole.
  static constexpr std::size_t kHeadLimit = 64 * 1024;

  struct Client {
    int fd;
    std::string head;  // up to the blank line that ends it
    bool whole = false;
  };

  void serve() {
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (const auto& client : clients_) fds.push_back({client.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) return;
      if (fds[0].revents) return;
      // Whatever a client sends is read; past the head it is dropped. A client that hangs up is
      // let go.
      std::vector<int> gone;
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        Client& client = clients_[i - 2];
        char buf[4096];
        ssize_t n = ::read(client.fd, buf, sizeof buf);
        if (n <= 0) {
          gone.push_back(client.fd);
          continue;
        }
        if (client.whole) continue;
        client.head.append(buf, static_cast<std::size_t>(n));
        if (client.head.find("\r\n\r\n") == std::string::npos && client.head.size() < kHeadLimit) continue;
        client.whole = true;
        if (answering_) {
          (void)!::send(client.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
          gone.push_back(client.fd);
        } else {
          std::lock_guard lock(mu_);
          ++held_;
          cv_.notify_all();
        }
      }
      for (int fd : gone) {
        ::close(fd);
        std::erase_if(clients_, [fd](const Client& client) { return client.fd == fd; });
      }
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          clients_.push_back({fd, {}});
          std::lock_guard lock(mu_);
          ++count_;
          cv_.notify_all();
        }
      }
    }
  }

  const std::string reply_;
  std::atomic<bool> answering_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::vector<Client> clients_;  // serving thread only, until it ends
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t count_ = 0;
  std::size_t held_ = 0;
};

}  // namespace testsupport
