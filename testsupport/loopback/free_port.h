#pragma once
// A loopback port nobody listens on right now: bound, read and released. Another process may
// take it before the caller does, which tests accept for the sake of a fixed address. The port
// lies below the range the system hands out on its own (to outgoing connections and to binds of
// port 0): a connection made meanwhile anywhere on the machine, or one of those lingering after
// it closed, would hold such a port and keep the program under test from listening on it. Only a
// program that asks for that very port can take it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace testsupport {

namespace detail {

// The port when it could be bound on the loopback address now; 0 for "any" gives the one bound.
inline int bindLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  int bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    bound = ntohs(addr.sin_port);
  }
  ::close(fd);
  return bound;
}

}  // namespace detail

inline int unusedLoopbackPort() {
  constexpr int kLowest = 10'000;
  int handedOut = 32'768;  // the system's usual first port of its own range
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> handedOut;
  // Never the same port twice in one process: callers often ask for several before using any.
  static std::mutex mu;
  static std::set<int> given;
  static std::mt19937 pick{std::random_device{}()};
  std::lock_guard lock(mu);
  if (handedOut - kLowest >= 1'000) {
    std::uniform_int_distribution<int> below(kLowest, handedOut - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      int port = below(pick);
      if (given.contains(port) || detail::bindLoopback(port) != port) continue;
      given.insert(port);
      return port;
    }
  }
  // No room below the system's range: one it hands out, as a last resort.
  int port = detail::bindLoopback(0);
  given.insert(port);
  return port;
}

}  // namespace testsupport
