#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a request to quit. The first one calls `onSignal` on a thread
// of its own, so the program ends the way its quit route ends it (turns cancelled and saved);
// a second one, while that is still under way, ends the process at once.

#include <functional>
#include <memory>

namespace quillary::platform {

class ShutdownSignals {
 public:
  // One instance at a time: the handlers are process-wide.
  explicit ShutdownSignals(std::function<void()> onSignal);
  // Restores the default handling, then stops the thread.
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace quillary::platform
