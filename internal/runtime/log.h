#pragma once
// Structured text log: one line per record, "time=… level=INFO msg=… key=value …". Lines go to a
// sink; the shell adds the rotating file and the in-memory ring as sinks.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace quillary::runtime {

enum class LogLevel { Debug = -4, Info = 0, Warn = 4, Error = 8 };

struct LogField {
  std::string key;
  std::string value;
};

LogField kv(std::string_view key, std::string_view value);
LogField kv(std::string_view key, const char* value);
LogField kv(std::string_view key, const std::string& value);
LogField kv(std::string_view key, long long value);
LogField kv(std::string_view key, int value);
LogField kv(std::string_view key, unsigned long value);
LogField kv(std::string_view key, unsigned long long value);
LogField kv(std::string_view key, double value);
LogField kv(std::string_view key, bool value);
LogField kv(std::string_view key, std::chrono::nanoseconds value);
LogField kv(std::string_view key, const Error& value);

class LogSink {
 public:
  virtual ~LogSink() = default;
  // `line` ends with a line break.
  virtual void write(LogLevel level, std::string_view line) = 0;
};

// Keeps every line; for tests.
class CaptureSink : public LogSink {
 public:
  void write(LogLevel level, std::string_view line) override;
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class StderrSink : public LogSink {
 public:
  void write(LogLevel level, std::string_view line) override;
};

// Sends each line to several sinks.
class TeeSink : public LogSink {
 public:
  explicit TeeSink(std::vector<std::shared_ptr<LogSink>> sinks) : sinks_(std::move(sinks)) {}
  void write(LogLevel level, std::string_view line) override;

 private:
  std::vector<std::shared_ptr<LogSink>> sinks_;
};

class Logger {
 public:
  explicit Logger(std::shared_ptr<LogSink> sink, LogLevel min_level = LogLevel::Info);

  void log(LogLevel level, std::string_view msg, std::initializer_list<LogField> fields = {}) const;
  void debug(std::string_view msg, std::initializer_list<LogField> fields = {}) const {
    log(LogLevel::Debug, msg, fields);
  }
  void info(std::string_view msg, std::initializer_list<LogField> fields = {}) const {
    log(LogLevel::Info, msg, fields);
  }
  void warn(std::string_view msg, std::initializer_list<LogField> fields = {}) const {
    log(LogLevel::Warn, msg, fields);
  }
  void error(std::string_view msg, std::initializer_list<LogField> fields = {}) const {
    log(LogLevel::Error, msg, fields);
  }
  // A logger that adds `fields` to every record.
  Logger with(std::initializer_list<LogField> fields) const;
  // A record another process formatted (one line, its end added here), passed on as it is.
  void relay(LogLevel level, std::string_view line) const;

 private:
  std::shared_ptr<LogSink> sink_;
  LogLevel min_level_;
  std::vector<LogField> context_;
};

// One line as the logger writes it, without the time; exposed for tests and the ring.
std::string format_log_line(std::string_view time, LogLevel level, std::string_view msg,
                            const std::vector<LogField>& fields);

// The process-wide logger; stderr until the shell installs its sinks.
const Logger& logger();
void set_logger(Logger logger);

}  // namespace quillary::runtime
