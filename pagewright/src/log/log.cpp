/*
 * Keeps the installed sink and maximum level as process-wide state. set_sink replaces both under
 * one mutex. write checks the level, copies the sink pointer under the same mutex, then calls the
 * sink outside the lock.
 */
#include "log/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace pagewright::log {

namespace {
// Starts at Off, so nothing is written before set_sink runs.
std::atomic<int> g_max_level{static_cast<int>(Level::Off)};
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;
}  // namespace

bool enabled(Level level) {
  // Levels rise from Error to Trace; a record passes at or below the maximum, and Off itself never
  // passes.
  return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed) && level != Level::Off;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_mutex);
    // The copy keeps the sink alive while it runs, even if set_sink replaces it meanwhile.
    sink = g_sink;
  }
  if (sink && *sink) (*sink)(level, target, message);
}

void set_sink(Sink sink, Level max_level) {
  std::lock_guard lock(g_mutex);
  bool has = static_cast<bool>(sink);
  g_sink = std::make_shared<const Sink>(std::move(sink));
  // An empty sink forces Off, so enabled rejects every level.
  g_max_level.store(has ? static_cast<int>(max_level) : static_cast<int>(Level::Off));
}

}  // namespace pagewright::log
