/*
 * Keeps the process-wide sink behind a mutex and mirrors its max_level into the atomic
 * enabled_level, which the inline write templates read before formatting anything. set_sink
 * updates both under the lock; dispatch copies the sink under the lock and writes through the copy
 * afterwards.
 */
#include "shared/core/log.h"

namespace ondrel::log {

namespace {
std::mutex sink_mutex;
std::shared_ptr<Sink> current_sink;  // guarded by sink_mutex
}  // namespace

namespace detail {
std::atomic<int> enabled_level{-1};

void dispatch(Level level, std::string_view target, std::string message) {
  // The shared_ptr copy keeps the sink alive for this write even if set_sink replaces it
  // meanwhile, and the write runs without sink_mutex held.
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  // The level is checked again because enabled_level may already reflect another sink.
  if (!sink || level > sink->max_level()) return;
  sink->write(Record{level, std::string(target), std::move(message)});
}
}  // namespace detail

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "error";
    case Level::warn: return "warn";
    case Level::info: return "info";
    case Level::debug: return "debug";
    case Level::trace: return "trace";
  }
  return "";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sink_mutex);
  detail::enabled_level.store(sink ? static_cast<int>(sink->max_level()) : -1,
                              std::memory_order_relaxed);
  std::swap(current_sink, sink);
  return sink;
}

void CaptureSink::write(const Record& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<Record> CaptureSink::matching(Level level, std::string_view target_prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  for (const auto& r : records_) {
    if (r.level == level && std::string_view(r.target).starts_with(target_prefix)) out.push_back(r);
  }
  return out;
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// sink_ is declared before previous_, so it is built before set_sink receives it.
ScopedCapture::ScopedCapture()
    : sink_(std::make_shared<CaptureSink>()), previous_(set_sink(sink_)) {}

ScopedCapture::~ScopedCapture() { set_sink(std::move(previous_)); }

}  // namespace ondrel::log
