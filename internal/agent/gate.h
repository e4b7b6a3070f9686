#pragma once
// The per-session confirmation gate: whether the user has already allowed calls to external tool
// servers in a chat session, and the wait of a tool call for the user's answer. The chat route
// keeps one gate per session and answers the user's click with Release.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "mcp/types.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::agent {

// The MCP proxy tool asks the session's gate through this interface.
using ConfirmGate = mcp::ConfirmGate;

inline constexpr const char* kUserRefused = "用户拒绝执行";

class SessionGate : public ConfirmGate {
 public:
  SessionGate();

  bool NeedsConfirmation() const override;
  runtime::Result<void> Wait(const runtime::Context& ctx) override;

  // The user's answer. It is taken only while a call is waiting: it ends the current wait
  // generation (every waiter gets the same outcome), an approval confirms the gate for good, and
  // a new generation starts. With nobody waiting it changes nothing and returns false, so a
  // stray or replayed answer can never approve a call the user has not yet seen.
  bool Release(bool approve);

  // True while at least one call waits for the user's answer.
  bool Pending() const;
  // How many calls wait right now.
  int Waiters() const;

 private:
  struct WaitGen {
    bool done = false;
    std::optional<runtime::Error> err;  // set before done; absent when approved
    int waiters = 0;
  };

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool confirmed_ = false;
  std::shared_ptr<WaitGen> gen_;
};

inline std::shared_ptr<SessionGate> NewSessionGate() { return std::make_shared<SessionGate>(); }

}  // namespace quillary::agent
