#pragma once
// The conversion library's logging facade. Records carry a target such as
// "ondrel::formats::docx::numbering", a level and a formatted message. No sink is installed
// by default, so records go nowhere (and are not even formatted) until a host installs one.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace ondrel::log {

enum class Level : std::uint8_t { error, warn, info, debug, trace };

std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string target;
  std::string message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Records at a level above this one (more verbose) are not formatted for this sink.
  virtual Level max_level() const { return Level::trace; }
  // Called on the converting thread; must be thread-safe.
  virtual void write(const Record& record) = 0;
};

// Installs the process-wide sink (nullptr removes it); returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

namespace detail {
extern std::atomic<int> enabled_level;  // -1 when no sink is installed
void dispatch(Level level, std::string_view target, std::string message);
}  // namespace detail

inline bool enabled(Level level) {
  return static_cast<int>(level) <= detail::enabled_level.load(std::memory_order_relaxed);
}

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  detail::dispatch(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::error, target, format, std::forward<Args>(args)...);
}

// A sink that keeps every record, for tests: installed for its scope, the previous sink
// restored afterwards.
class CaptureSink : public Sink {
 public:
  void write(const Record& record) override;
  std::vector<Record> records() const;
  // Records of that level whose target starts with the prefix.
  std::vector<Record> matching(Level level, std::string_view target_prefix) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  CaptureSink& sink() { return *sink_; }
  std::vector<Record> records() const { return sink_->records(); }
  std::vector<Record> warnings(std::string_view target_prefix = "") const {
    return sink_->matching(Level::warn, target_prefix);
  }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<Sink> previous_;
};

}  // namespace ondrel::log
