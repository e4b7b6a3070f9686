#include "httpd/transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "httpd/connection.h"
#include "httpd/exchange.h"
#include "httpd/request_head.h"

namespace quillary::httpd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a closing connection may go on sending a body nobody reads, so that it sees the
// answer instead of a reset.
constexpr milliseconds kLingerLimit{5'000};
constexpr int kBacklog = 512;

std::string peer_text(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
  }
  return text;
}

int socket_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return 0;
}

runtime::Result<int> open_listening_socket(const std::string& host, int port) {
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return runtime::fail("listen tcp " + host + ":" + service + ": " + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  int last_errno = EADDRNOTAVAIL;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, kBacklog) == 0) return fd;
    last_errno = errno;
    ::close(fd);
  }
  return runtime::fail("listen tcp " + host + ":" + service + ": bind failed: " + std::strerror(last_errno));
}

}  // namespace

struct Listener::Impl {
  // Worker threads of one kind: the ordinary ones, or those kept for control requests.
  struct Pool {
    int max = 0;
    std::deque<std::shared_ptr<Connection>> ready;
    std::map<std::thread::id, std::thread> threads;
    int idle = 0;
    std::condition_variable cv;
    // Whether a request handed over now would be served without waiting for a busy worker.
    bool can_take() const { return idle > static_cast<int>(ready.size()) || static_cast<int>(threads.size()) < max; }
  };

  ListenerOptions options;
  ExchangeLimits limits;
  ExchangeLimits control_limits;
  std::string host;
  int port = 0;
  int listen_fd = -1;
  int wake_fd = -1;
  Handler handler;
  std::function<void(std::optional<runtime::Error>)> on_stopped;
  std::thread poller;

  std::mutex mu;
  Pool general;
  Pool control;
  // Threads that ended for want of work, joined by the poller.
  std::vector<std::thread> ended;
  std::vector<std::pair<std::shared_ptr<Connection>, AfterExchange>> returned;
  bool stopping = false;

  // The poller thread's own: connections waiting for a request, and those a worker serves.
  std::vector<std::shared_ptr<Connection>> parked;
  std::vector<std::shared_ptr<Connection>> active;
  Clock::time_point accept_resume{};

  ~Impl() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  bool is_stopping() {
    std::lock_guard lock(mu);
    return stopping;
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  Clock::time_point deadline(const Connection& c) const {
    switch (c.wait) {
      case Connection::Wait::Fresh:
      case Connection::Wait::Idle: return c.since + options.idle_limit;
      case Connection::Wait::Head: return c.since + options.head_deadline;
      case Connection::Wait::Linger: break;
    }
    return c.since + kLingerLimit;
  }

  // Called with `mu` held.
  void report_threads() {
    if (options.on_worker_threads) {
      options.on_worker_threads(static_cast<int>(general.threads.size() + control.threads.size()));
    }
  }

  // Called with `mu` held, after `pool`'s queue changed.
  void report_queued(const Pool& pool) {
    if (&pool == &general && options.on_queued) options.on_queued(static_cast<int>(general.ready.size()));
  }

  // Called with `mu` held.
  void start_worker(Pool& pool) {
    std::thread t([this, &pool] { worker_loop(pool); });
    auto id = t.get_id();
    pool.threads.emplace(id, std::move(t));
    report_threads();
  }

  void join_ended() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu);
      done.swap(ended);
    }
    for (auto& t : done) t.join();
  }

  // A control request may use the reserved workers only when its whole body is already here
  // and its connection takes its answers, so that those workers never wait on a client: one
  // that pipelines requests and leaves earlier answers unread is served with the others.
  bool is_control(const RequestHead& head, Connection& c) const {
    if (!options.control_request || head.body == RequestHead::Body::Chunked) return false;
    if (head.body == RequestHead::Body::Length && head.content_length > c.inbox.size()) return false;
    std::string_view target = head.target;
    if (!options.control_request(head.method, target.substr(0, target.find('?')))) return false;
    c.slow_reader = c.slow_reader || c.unsent_bytes() > 0;
    return !c.slow_reader;
  }

  void dispatch(std::shared_ptr<Connection> c, RequestHead head) {
    const bool short_request = is_control(head, *c);
    c->head = std::move(head);
    active.push_back(c);
    Pool* pool = &general;
    {
      std::lock_guard lock(mu);
      if (short_request && control.max > 0 && !general.can_take()) pool = &control;
      pool->ready.push_back(std::move(c));
      report_queued(*pool);
      if (static_cast<int>(pool->ready.size()) > pool->idle && static_cast<int>(pool->threads.size()) < pool->max) {
        start_worker(*pool);
      }
    }
    pool->cv.notify_one();
  }

  void start_linger(Connection& c, Clock::time_point now) {
    c.inbox.clear();
    c.shutdown_write();
    c.wait = Connection::Wait::Linger;
    c.since = now;
  }

  // Looks at what a waiting connection has sent: a whole head goes to a worker, a head past
  // the cap or one that does not parse is refused. False when the connection left the parked set.
  bool settle(const std::shared_ptr<Connection>& c, Clock::time_point now) {
    if (c->wait == Connection::Wait::Fresh || c->wait == Connection::Wait::Idle) {
      c->inbox.erase(0, skip_blank_lines(c->inbox));
      if (c->inbox.empty()) return true;
      c->wait = Connection::Wait::Head;
      c->since = now;
      c->scanned = 0;
    }
    if (std::size_t end = find_head_end(c->inbox, c->scanned); end != std::string::npos) {
      auto head = parse_request_head(std::string_view(c->inbox).substr(0, end));
      c->inbox.erase(0, end);
      if (!head) {
        c->write_now(refusal_bytes(head.error().status, head.error().message));
        start_linger(*c, now);
        return true;
      }
      dispatch(c, std::move(*head));
      return false;
    }
    if (c->inbox.size() > kMaxHeadBytes) {
      c->write_now(refusal_bytes(431, "request head too large"));
      return false;
    }
    c->scanned = c->inbox.size() >= 2 ? c->inbox.size() - 2 : 0;
    return true;
  }

  void park(std::shared_ptr<Connection> c, Connection::Wait wait, Clock::time_point now) {
    c->wait = wait;
    c->since = now;
    if (settle(c, now)) parked.push_back(std::move(c));
  }

  void take_returned(Clock::time_point now) {
    std::vector<std::pair<std::shared_ptr<Connection>, AfterExchange>> back;
    {
      std::lock_guard lock(mu);
      back.swap(returned);
    }
    for (auto& [c, after] : back) {
      std::erase(active, c);
      if (after == AfterExchange::KeepAlive) {
        // A request that came right behind the last one is dispatched from here.
        park(std::move(c), Connection::Wait::Idle, now);
      } else if (after == AfterExchange::Linger) {
        start_linger(*c, now);
        parked.push_back(std::move(c));
      }
    }
  }

  // Closes the connection that matters least: the parked one kept alive longest (its client
  // reconnects when it needs to), then a closing one, then the one that has waited longest for
  // its request, and only then the ordinary request queued longest for a worker, which is told
  // the server is busy. So the cap never shuts out a control request while others queue. False
  // when none can go.
  bool evict_one() {
    auto rank = [](const Connection& c) {
      return c.wait == Connection::Wait::Idle ? 0 : c.wait == Connection::Wait::Linger ? 1 : 2;
    };
    auto victim = std::min_element(parked.begin(), parked.end(), [&](const auto& a, const auto& b) {
      return std::pair(rank(*a), a->since) < std::pair(rank(*b), b->since);
    });
    if (victim != parked.end()) {
      parked.erase(victim);
      return true;
    }
    std::shared_ptr<Connection> queued;
    {
      std::lock_guard lock(mu);
      if (general.ready.empty()) return false;
      queued = std::move(general.ready.front());
      general.ready.pop_front();
      report_queued(general);
    }
    std::erase(active, queued);
    queued->write_now(refusal_bytes(503, "server busy"));
    return true;
  }

  void accept_new(Clock::time_point now) {
    for (int round = 0; round < 64; ++round) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (!evict_one()) accept_resume = now + milliseconds(100);
        }
        return;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      // An accepted connection has the listening socket's port.
      auto c = std::make_shared<Connection>(fd, peer_text(addr), port);
      if (static_cast<int>(parked.size() + active.size()) >= options.max_connections && !evict_one()) {
        c->write_now(refusal_bytes(503, "server busy"));
        continue;
      }
      park(std::move(c), Connection::Wait::Fresh, now);
    }
  }

  void expire(Clock::time_point now) {
    std::erase_if(parked, [&](const std::shared_ptr<Connection>& c) {
      if (now < deadline(*c)) return false;
      if (c->wait == Connection::Wait::Head) c->write_now(refusal_bytes(408, "request head timed out"));
      return true;
    });
  }

  int poll_timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& c : parked) next = std::min(next.value_or(Clock::time_point::max()), deadline(*c));
    if (now < accept_resume) next = std::min(next.value_or(Clock::time_point::max()), accept_resume);
    if (!next) return -1;
    auto left = std::chrono::duration_cast<milliseconds>(*next - now).count() + 1;
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  void poll_loop() {
    std::optional<runtime::Error> failure;
    std::vector<pollfd> fds;
    while (true) {
      auto now = Clock::now();
      join_ended();
      take_returned(now);
      if (is_stopping()) break;
      expire(now);
      fds.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      fds.push_back({now >= accept_resume ? listen_fd : -1, POLLIN, 0});
      for (const auto& c : parked) fds.push_back({c->fd(), POLLIN, 0});
      // A served connection is watched for the client hanging up, which cancels its request.
      for (const auto& c : active) fds.push_back({c->hung_up() ? -1 : c->fd(), POLLRDHUP, 0});
      int n = ::poll(fds.data(), fds.size(), poll_timeout(now));
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = runtime::Error(std::string("http: poll: ") + std::strerror(errno));
        break;
      }
      now = Clock::now();
      if (fds[0].revents) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(wake_fd, &count, sizeof count);
      }
      const std::size_t first_active = 2 + parked.size();
      for (std::size_t i = 0; i < active.size(); ++i) {
        if (fds[first_active + i].revents & (POLLRDHUP | POLLHUP | POLLERR)) active[i]->hang_up();
      }
      std::vector<std::shared_ptr<Connection>> waiting;
      waiting.reserve(parked.size());
      for (std::size_t i = 0; i < parked.size(); ++i) {
        auto& c = parked[i];
        if (!fds[2 + i].revents || readable(c, now)) waiting.push_back(std::move(c));
      }
      parked.swap(waiting);
      // Connections handed back while polling wait for their next request before any newcomer
      // is let in, so the cap sees them.
      take_returned(now);
      if (fds[1].revents & POLLIN) accept_new(now);
    }
    close_all();
    if (on_stopped) on_stopped(failure);
  }

  // A waiting connection has something to say. False when it is done with.
  bool readable(const std::shared_ptr<Connection>& c, Clock::time_point now) {
    if (c->wait == Connection::Wait::Linger) return c->discard_now();
    auto got = c->read_now(kMaxHeadBytes + 1);
    if (got == Connection::Read::Closed || got == Connection::Read::Failed) return false;
    return settle(c, now);
  }

  void close_all() {
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
    parked.clear();
    {
      std::lock_guard lock(mu);
      for (Pool* pool : {&general, &control}) {
        for (const auto& c : pool->ready) std::erase(active, c);
        pool->ready.clear();
        report_queued(*pool);
      }
    }
    for (const auto& c : active) {
      c->hang_up();
      c->shutdown_both();
    }
    active.clear();
  }

  void worker_loop(Pool& pool) {
    std::unique_lock lock(mu);
    while (true) {
      ++pool.idle;
      bool woken = pool.cv.wait_for(lock, options.worker_idle_limit, [&] { return stopping || !pool.ready.empty(); });
      --pool.idle;
      if (stopping) return;
      if (!woken) {
        // Idle too long: the poller joins this thread, and a new one starts when work comes.
        auto self = pool.threads.find(std::this_thread::get_id());
        ended.push_back(std::move(self->second));
        pool.threads.erase(self);
        report_threads();
        wake();
        return;
      }
      auto c = std::move(pool.ready.front());
      pool.ready.pop_front();
      report_queued(pool);
      lock.unlock();
      RequestHead head = std::move(*c->head);
      c->head.reset();
      auto after = serve_exchange(*c, std::move(head), handler, &pool == &control ? control_limits : limits);
      lock.lock();
      returned.emplace_back(std::move(c), after);
      wake();
    }
  }
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() { Stop(); }

runtime::Result<std::unique_ptr<Listener>> Listener::Bind(const ListenerOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->options.max_connections = std::max(1, options.max_connections);
  impl->general.max = std::max(1, options.max_workers);
  impl->control.max = std::max(0, options.control_workers);
  impl->limits = {options.io_timeout, options.body_grace, options.body_min_rate, options.clock,
                  std::make_shared<BodyBudget>(options.body_budget, options.on_body_bytes), options.body_budget_wait};
  impl->control_limits = impl->limits;
  impl->control_limits.io_timeout = std::min(options.io_timeout, options.control_write_stall);
  impl->host = options.host.empty() ? "127.0.0.1" : options.host;
  auto fd = open_listening_socket(impl->host, options.port);
  if (!fd) return std::unexpected(fd.error());
  impl->listen_fd = *fd;
  impl->port = socket_port(*fd);
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return runtime::fail(std::string("listen: eventfd: ") + std::strerror(errno));
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

int Listener::port() const { return impl_->port; }
const std::string& Listener::host() const { return impl_->host; }

void Listener::Serve(Handler handler, std::function<void(std::optional<runtime::Error>)> on_stopped) {
  impl_->handler = std::move(handler);
  impl_->on_stopped = std::move(on_stopped);
  // The socket listens since Bind, so connections made before now wait in its backlog.
  impl_->poller = std::thread([raw = impl_.get()] { raw->poll_loop(); });
}

void Listener::Stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->wake();
  impl_->general.cv.notify_all();
  impl_->control.cv.notify_all();
  if (impl_->poller.joinable()) impl_->poller.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    workers.swap(impl_->ended);
    for (auto* pool : {&impl_->general, &impl_->control}) {
      for (auto& [id, t] : pool->threads) workers.push_back(std::move(t));
      pool->threads.clear();
    }
  }
  for (auto& w : workers) w.join();
  std::lock_guard lock(impl_->mu);
  impl_->returned.clear();
}

}  // namespace quillary::httpd
