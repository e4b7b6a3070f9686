/*
 * Wraps one non-blocking socket: reads append to the public inbox, and writes go straight to the
 * socket. read_now does a single recv, while read_wait repeats it around poll until a deadline.
 * attach, detach and hang_up share mu_ so that a hang-up cancels the attached request, even one
 * attached after the hang-up came. The descriptor is closed only by the destructor.
 */
#include "httpd/connection.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillary::httpd {
namespace {
constexpr std::size_t kReadPiece = 64 * 1024;
}

Connection::Connection(int fd, std::string remote_addr, int local_port)
    : since(std::chrono::steady_clock::now()), fd_(fd), remote_addr_(std::move(remote_addr)), local_port_(local_port) {}

Connection::~Connection() { ::close(fd_); }

Connection::Read Connection::read_now(std::size_t cap) {
  if (inbox.size() >= cap) return Read::None;
  // Reads at most 64 KiB and never past `cap`: with cap 100000 and 90000 bytes held, room is
  // 10000.
  std::size_t room = std::min(cap - inbox.size(), kReadPiece);
  std::size_t old = inbox.size();
  // Grows the inbox first so recv writes into its tail, then shrinks it to what arrived.
  inbox.resize(old + room);
  ssize_t n;
  do {
    n = ::recv(fd_, inbox.data() + old, room, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // On error or close the inbox returns to its old size.
  inbox.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
  if (n > 0) return Read::Got;
  if (n == 0) return Read::Closed;
  // No data now reports None; other errors report Failed.
  return errno == EAGAIN || errno == EWOULDBLOCK ? Read::None : Read::Failed;
}

Connection::Read Connection::read_wait(std::chrono::milliseconds timeout, std::size_t max) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Each try allows up to `max` (at most 64 KiB) bytes more than the inbox holds.
    auto got = read_now(inbox.size() + std::min(max, kReadPiece));
    if (got != Read::None) return got;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Running out of time reports Failed, not None.
    if (left.count() <= 0) return Read::Failed;
    pollfd p{fd_, POLLIN, 0};
    // Readiness is only a hint; the loop goes back to recv, and EINTR just retries.
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return Read::Failed;
  }
}

bool Connection::write_all(std::string_view data, std::chrono::milliseconds timeout) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 falls through to wait for room like EAGAIN.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The stall limit counts from the last progress, so a slow but steady reader is served.
    pollfd p{fd_, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A poll timeout returns 0 and ends the write as failed.
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
  }
  return true;
}

void Connection::write_now(std::string_view data) {
  // Whatever does not fit now is never sent.
  [[maybe_unused]] ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool Connection::discard_now() {
  char sink[16 * 1024];
  // At most 64 reads of 16 KiB, 1 MiB per call; true means more may still come.
  for (int round = 0; round < 64; ++round) {
    ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // A zero read, the peer finished, gives false; EAGAIN means drained for now and gives true.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

std::size_t Connection::unsent_bytes() const {
  int queued = 0;
  // SIOCOUTQ reports the bytes still queued for sending; a failed query counts as 0.
  if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void Connection::shutdown_write() { ::shutdown(fd_, SHUT_WR); }
void Connection::shutdown_both() { ::shutdown(fd_, SHUT_RDWR); }

// Stores the context under the lock and, if the hang-up already happened, cancels it outside the
// lock.
void Connection::attach(const runtime::Context& ctx) {
  bool gone;
  {
    std::lock_guard lock(mu_);
    ctx_ = ctx;
    gone = hung_up_;
  }
  if (gone) ctx.cancel();
}

// After this a hang-up cancels nothing.
void Connection::detach() {
  std::lock_guard lock(mu_);
  ctx_.reset();
}

void Connection::hang_up() {
  std::optional<runtime::Context> ctx;
  {
    std::lock_guard lock(mu_);
    hung_up_ = true;
    // Copies the context under the lock so the cancel can run after releasing it.
    ctx = ctx_;
  }
  // Cancelling runs the request's callbacks, which must not run under this lock.
  if (ctx) ctx->cancel();
}

bool Connection::hung_up() const {
  std::lock_guard lock(mu_);
  return hung_up_;
}

}  // namespace quillary::httpd
