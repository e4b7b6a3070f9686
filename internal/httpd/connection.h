#pragma once
// One accepted TCP connection of the local API: its non-blocking socket, the bytes read ahead
// of the request being parsed, and the cancellation of the request a worker serves on it.
// The listener's poller owns it between requests; a worker borrows it for one or more.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "httpd/request_head.h"
#include "runtime/context.h"

namespace quillary::httpd {

class Connection {
 public:
  Connection(int fd, std::string remote_addr, int local_port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  const std::string& remote_addr() const { return remote_addr_; }
  int local_port() const { return local_port_; }

  enum class Read { Got, None, Closed, Failed };
  // Appends what the socket holds now, keeping the inbox at most `cap` bytes; never waits.
  Read read_now(std::size_t cap);
  // Waits up to `timeout` for bytes, then appends up to `max` of them.
  Read read_wait(std::chrono::milliseconds timeout, std::size_t max);
  // Sends all of `data`; false once the peer is gone or a send stalls past `timeout`.
  bool write_all(std::string_view data, std::chrono::milliseconds timeout);
  // Sends what fits now without waiting, for last words before closing.
  void write_now(std::string_view data);
  // Reads and forgets whatever has arrived; false once the peer has finished or failed.
  bool discard_now();
  void shutdown_write();
  void shutdown_both();

  // The request a worker serves here, cancelled when the peer hangs up.
  void attach(const runtime::Context& ctx);
  void detach();
  // Called by the poller on hang-up (and on stop): cancels the attached request, if any.
  void hang_up();
  bool hung_up() const;

  // Bytes read but not yet consumed: the start of the next head, or body bytes read with it.
  std::string inbox;
  // How far `inbox` has been searched for the end of a head.
  std::size_t scanned = 0;
  // The head the poller parsed, handed to the worker that serves it.
  std::optional<RequestHead> head;

  // Kept by the poller thread alone while the connection waits for its next request.
  enum class Wait {
    Fresh,   // accepted, nothing received yet
    Idle,    // kept alive after an answer
    Head,    // part of a head received
    Linger,  // answered and closing: what still arrives is dropped
  };
  Wait wait = Wait::Fresh;
  std::chrono::steady_clock::time_point since;
  // Set by the poller once answers were found waiting unread: its requests never take the
  // control workers again.
  bool slow_reader = false;
  // Bytes of earlier answers the peer has not yet taken.
  std::size_t unsent_bytes() const;

 private:
  int fd_;
  std::string remote_addr_;
  int local_port_;
  mutable std::mutex mu_;
  std::optional<runtime::Context> ctx_;
  bool hung_up_ = false;
};

}  // namespace quillary::httpd
