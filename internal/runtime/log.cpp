#include "runtime/log.h"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "runtime/format.h"

namespace quillary::runtime {
namespace {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

bool needs_quotes(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7f) return true;
  }
  return quote(s).size() != s.size() + 2;
}

void append_pair(std::string& out, std::string_view key, std::string_view value) {
  out += ' ';
  out += key;
  out += '=';
  out += needs_quotes(value) ? quote(value) : std::string(value);
}

}  // namespace

LogField kv(std::string_view key, std::string_view value) { return {std::string(key), std::string(value)}; }
LogField kv(std::string_view key, const char* value) { return kv(key, std::string_view(value)); }
LogField kv(std::string_view key, const std::string& value) { return kv(key, std::string_view(value)); }
LogField kv(std::string_view key, long long value) { return {std::string(key), std::to_string(value)}; }
LogField kv(std::string_view key, int value) { return {std::string(key), std::to_string(value)}; }
LogField kv(std::string_view key, unsigned long value) { return {std::string(key), std::to_string(value)}; }
LogField kv(std::string_view key, unsigned long long value) { return {std::string(key), std::to_string(value)}; }
LogField kv(std::string_view key, double value) { return {std::string(key), fmt::format("{}", value)}; }
LogField kv(std::string_view key, bool value) { return {std::string(key), value ? "true" : "false"}; }
LogField kv(std::string_view key, std::chrono::nanoseconds value) { return {std::string(key), format_duration(value)}; }
LogField kv(std::string_view key, const Error& value) { return {std::string(key), value.message()}; }

void CaptureSink::write(LogLevel, std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void StderrSink::write(LogLevel, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

void TeeSink::write(LogLevel level, std::string_view line) {
  for (auto& sink : sinks_) sink->write(level, line);
}

Logger::Logger(std::shared_ptr<LogSink> sink, LogLevel min_level) : sink_(std::move(sink)), min_level_(min_level) {}

std::string format_log_line(std::string_view time, LogLevel level, std::string_view msg,
                            const std::vector<LogField>& fields) {
  std::string line = "time=";
  line += time;
  line += " level=";
  line += level_name(level);
  append_pair(line, "msg", msg);
  for (const auto& f : fields) append_pair(line, f.key, f.value);
  line += '\n';
  return line;
}

void Logger::log(LogLevel level, std::string_view msg, std::initializer_list<LogField> fields) const {
  if (static_cast<int>(level) < static_cast<int>(min_level_) || !sink_) return;
  std::vector<LogField> all = context_;
  all.insert(all.end(), fields.begin(), fields.end());
  sink_->write(level, format_log_line(format_rfc3339(std::chrono::system_clock::now()), level, msg, all));
}

void Logger::relay(LogLevel level, std::string_view line) const {
  if (static_cast<int>(level) < static_cast<int>(min_level_) || !sink_) return;
  std::string whole(line);
  whole += '\n';
  sink_->write(level, whole);
}

Logger Logger::with(std::initializer_list<LogField> fields) const {
  Logger out = *this;
  out.context_.insert(out.context_.end(), fields.begin(), fields.end());
  return out;
}

namespace {
std::atomic<std::shared_ptr<const Logger>>& global_logger() {
  static std::atomic<std::shared_ptr<const Logger>> instance{
      std::make_shared<const Logger>(std::make_shared<StderrSink>())};
  return instance;
}
}  // namespace

const Logger& logger() {
  // Loggers replaced at run time are kept alive: callers may hold the reference a while.
  static thread_local std::shared_ptr<const Logger> held;
  held = global_logger().load();
  return *held;
}

void set_logger(Logger logger) { global_logger().store(std::make_shared<const Logger>(std::move(logger))); }

}  // namespace quillary::runtime
