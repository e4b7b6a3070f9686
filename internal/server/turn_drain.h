#pragma once
// The chat turns in flight, one per session, with the contexts that cancel them, and the switch
// that stops new writes while the state folder is being moved.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/context.h"

namespace quillary::server {

class TurnDrain : public std::enable_shared_from_this<TurnDrain> {
 public:
  enum class Claim { Claimed, Busy, WritesStopped };

  // Marks the session busy with a turn that `ctx` cancels. Checked under the same lock as the
  // switch, so no turn can slip in after a drain has begun.
  Claim claim(const std::string& session_id, runtime::Context ctx);
  // The turn's session was saved; waiters see one turn fewer.
  void release(const std::string& session_id);
  bool running(const std::string& session_id) const;
  std::size_t count() const;

  // Stops new writes; false when they already were stopped (a move is under way).
  bool stopWrites();
  void resumeWrites();
  bool writesStopped() const;

  // Waits until no turn runs or `limit` passes; true when none runs.
  bool waitIdle(std::chrono::nanoseconds limit);
  // Cancels every running turn; each still saves its session before it is released.
  void cancelAll();

  // A turn's answer stream is open until its last byte is sent; the program must not close the
  // connection under it. The hold ends the stream's count when it goes; it keeps the drain alive.
  std::shared_ptr<void> holdStream();
  // Waits until no answer stream is open or `limit` passes; true when none is.
  bool waitStreamsSent(std::chrono::nanoseconds limit);

 private:
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, runtime::Context> running_;
  bool writesStopped_ = false;
  std::size_t openStreams_ = 0;
  std::condition_variable streamsSent_;
};

}  // namespace quillary::server
