#pragma once
// A bare HTTP/1.1 client over one loopback TCP connection, for tests that send what a library
// client would not (odd Host fields, heads cut short, bodies announced and never sent) or that
// hang up halfway through an answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

class RawHttp {
 public:
  // `receive_buffer` above 0 shrinks what this side takes in before it reads, so a client that
  // does not read stalls the server's writes early.
  explicit RawHttp(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
  }
  ~RawHttp() { close(); }
  RawHttp(const RawHttp&) = delete;
  RawHttp& operator=(const RawHttp&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return fd_ >= 0;
  }

  // One whole answer (status line, fields, body by Content-Length or chunks), taken off what
  // has arrived; empty when none arrived whole within `limit`.
  std::string read_answer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto size = answer_size()) {
        std::string answer = buffered_.substr(0, *size);
        buffered_.erase(0, *size);
        return answer;
      }
      if (!fill(deadline)) return "";
    }
  }

  // True once what arrived holds `text` (left in place for read_answer), within `limit`.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffered_.find(text) == std::string::npos) {
      if (!fill(deadline)) return false;
    }
    return true;
  }

  // Everything up to the server's close; none when it has not closed within `limit`.
  std::optional<std::string> read_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (fill(deadline)) {
    }
    if (!eof_) return std::nullopt;
    return std::exchange(buffered_, "");
  }

  // Tells the server that nothing more comes from this side.
  void finish_sending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Reads what arrives before `deadline`; false at the end of the stream or the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 || eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffered_.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::optional<size_t> answer_size() const {
    auto head_end = buffered_.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    head_end += 4;
    std::string head = buffered_.substr(0, head_end);
    if (head.starts_with("HTTP/1.1 1")) return head_end;
    if (auto length = field(head, "Content-Length")) {
      size_t total = head_end + std::stoul(*length);
      if (buffered_.size() >= total) return total;
      return std::nullopt;
    }
    if (auto coding = field(head, "Transfer-Encoding"); coding && *coding == "chunked") {
      auto end = buffered_.find("\r\n0\r\n\r\n", head_end - 2);
      if (end == std::string::npos) return std::nullopt;
      return end + 7;
    }
    return head_end;
  }

 public:
  // The value of a field of an answer's head, if present.
  static std::optional<std::string> field(const std::string& answer, std::string_view name) {
    auto head_end = answer.find("\r\n\r\n");
    size_t at = answer.find("\r\n");
    while (at != std::string::npos && at < head_end) {
      size_t line = at + 2;
      size_t next = answer.find("\r\n", line);
      std::string_view text(answer.data() + line, next - line);
      if (text.size() > name.size() && text[name.size()] == ':' && strncasecmp(text.data(), name.data(), name.size()) == 0) {
        std::string_view value = text.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
      at = next;
    }
    return std::nullopt;
  }
  static int status(const std::string& answer) {
    return answer.size() >= 12 && answer.starts_with("HTTP/1.") ? std::stoi(answer.substr(9, 3)) : 0;
  }
  static std::string body(const std::string& answer) {
    auto head_end = answer.find("\r\n\r\n");
    return head_end == std::string::npos ? "" : answer.substr(head_end + 4);
  }

 private:
  int fd_ = -1;
  bool eof_ = false;
  std::string buffered_;
};

}  // namespace testsupport
