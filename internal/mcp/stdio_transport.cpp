/*
 * Runs an MCP server as a child process and exchanges newline-delimited JSON with it. Start
 * launches the child and a reader thread, and read_loop splits the child's output into lines for
 * on_message. Send writes one line to the child's stdin under write_mu_. Close stops the child,
 * wakes the reader through an eventfd and joins it; close_started_ makes repeated calls return at
 * once.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "mcp/transports.h"

namespace quillary::mcp {
namespace {

class StdioTransport : public Transport {
 public:
  explicit StdioTransport(StdioOptions options) : options_(std::move(options)) {}
  ~StdioTransport() override { (void)Close(); }

  Result<void> Start(const Context& ctx, Handlers handlers) override {
    if (auto e = ctx.err()) return runtime::fail(*e);
    // The group's marker entry joins the environment before launch, and the pid is added to the
    // group once the child exists.
    if (options_.groups) options_.child.env.push_back(options_.groups->mark_entry());
    auto child = platform::ChildProcess::Start(options_.child);
    if (!child) return std::unexpected(child.error());
    child_ = std::move(*child);
    if (options_.groups) options_.groups->add(child_->pid());
    // Created before the reader starts, because read_loop polls it alongside the child's stdout to
    // learn of Close.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) return runtime::fail(fmt::format("eventfd: {}", std::strerror(errno)));
    handlers_ = std::move(handlers);
    reader_ = std::jthread([this](std::stop_token stop) { read_loop(stop); });
    return {};
  }

  Result<void> Send(const Context& ctx, std::string message) override {
    // The trailing line feed frames the message. write_mu_ keeps concurrent messages from
    // interleaving and orders them against Close setting closed_.
    message += '\n';
    std::lock_guard lock(write_mu_);
    if (closed_ || !child_) return runtime::fail("stdio: connection closed");
    return child_->WriteStdin(ctx, message);
  }

  Result<void> Close() override {
    {
      std::lock_guard lock(close_mu_);
      if (close_started_) return {};
      close_started_ = true;
    }
    if (!child_) return {};
    // Done before taking write_mu_, because a Send blocked in WriteStdin holds that mutex.
    child_->Interrupt();  // a writer stuck on a full pipe gives up
    {
      std::lock_guard lock(write_mu_);
      closed_ = true;
      child_->Terminate(options_.close_grace);
    }
    if (options_.groups) options_.groups->remove(child_->pid());
    if (reader_.joinable()) {
      // Stop is requested before the reader is woken, so read_loop skips on_closed for a close the
      // session asked for.
      reader_.request_stop();
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
      reader_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    stop_fd_ = -1;
    return {};
  }

 private:
  void read_loop(std::stop_token stop) {
    std::string pending;
    char buf[65536];
    std::optional<Error> ended;
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{child_->stdout_fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        ended = Error(fmt::format("stdio: poll: {}", std::strerror(errno)));
        break;
      }
      if (fds[1].revents & POLLIN) break;
      ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ended = Error(fmt::format("stdio: read: {}", std::strerror(errno)));
        break;
      }
      if (n == 0) {
        ended = Error("stdio: server closed its output");
        break;
      }
      // Only bytes new to this read are searched for line feeds. For example, pending "abc" plus a
      // read of "d\nef" starts the search at 3, finds 4, delivers "abcd" and leaves "ef" pending.
      size_t scanned = pending.size();
      pending.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl = pending.find('\n', scanned); nl != std::string::npos; nl = pending.find('\n', start)) {
        std::string line = pending.substr(start, nl - start);
        start = nl + 1;
        // A trailing CR is stripped so servers ending lines in CR LF work; lines made only of
        // spaces and tabs are then skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (handlers_.on_message) handlers_.on_message(std::move(line));
      }
      pending.erase(0, start);
      // Only the unfinished remainder is checked, so a read holding many complete lines never
      // trips the limit.
      if (pending.size() > options_.max_line_bytes) {
        ended = Error(fmt::format("stdio: message longer than {} bytes", options_.max_line_bytes));
        break;
      }
    }
    // on_closed is reported only for an end the session did not request.
    if (ended && handlers_.on_closed && !stop.stop_requested()) handlers_.on_closed(*ended);
  }

  StdioOptions options_;
  Handlers handlers_;
  std::unique_ptr<platform::ChildProcess> child_;
  int stop_fd_ = -1;
  std::mutex write_mu_;
  bool closed_ = false;
  std::mutex close_mu_;
  bool close_started_ = false;
  std::jthread reader_;
};

}  // namespace

std::shared_ptr<Transport> NewStdioTransport(StdioOptions options) {
  return std::make_shared<StdioTransport>(std::move(options));
}

}  // namespace quillary::mcp
