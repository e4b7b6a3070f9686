#pragma once
// The page processes WebKit runs for a program (its children named WebKitWebProcess), and ending
// them as a crash or the kernel's out-of-memory killer would.

#include <sys/types.h>

#include <vector>

namespace testsupport {

// The live page processes whose parent is `parent`; those that died but are not yet reaped are
// left out.
std::vector<pid_t> webProcessesOf(pid_t parent);
// Sends SIGKILL to each of them; false when there was none.
bool killWebProcessesOf(pid_t parent);

}  // namespace testsupport
