#pragma once
// The in-memory copy of the process log: the last lines, for error reports and feedback.
// Lines of periodic polling are left out (they still reach the log file).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.h"

namespace quillary::logring {

class Ring {
 public:
  using DropFn = std::function<bool(std::string_view line)>;

  // `capacity` below 1 counts as 1; a line for which `drop` is true is not kept.
  Ring(std::size_t capacity, DropFn drop);

  // Splits the text into lines at "\n" (trailing "\r"/"\n" stripped) and keeps the finished
  // ones; the unfinished rest waits for the next write. Always takes all of `bytes`.
  std::size_t Write(std::string_view bytes);
  // The last min(n, held) lines, oldest first.
  std::vector<std::string> Tail(std::size_t n) const;

 private:
  void storeLocked(std::string line);

  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::string partial_;
  DropFn drop_;
};

std::shared_ptr<Ring> NewFiltered(std::size_t capacity, Ring::DropFn drop);

// Lines of polling that error reports must not carry: relay model probes, undeclared
// context-window notices and error answers of the status-polling routes.
bool IsHeartbeat(std::string_view line);

// Lets the ring be one target of the process logger.
class RingSink : public runtime::LogSink {
 public:
  explicit RingSink(std::shared_ptr<Ring> ring) : ring_(std::move(ring)) {}
  void write(runtime::LogLevel, std::string_view line) override { ring_->Write(line); }

 private:
  std::shared_ptr<Ring> ring_;
};

}  // namespace quillary::logring
