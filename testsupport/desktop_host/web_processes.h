#pragma once
// The processes a program runs below itself (the launcher window's process, the page processes
// WebKit runs for a web view, named WebKitWebProcess), and ending them as a crash or the kernel's
// out-of-memory killer would.

#include <sys/types.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace testsupport {

// The live processes below `root` (children, their children…) whose name starts with `name`
// (the kernel keeps 15 characters of it); those that died but are not yet reaped are left out.
std::vector<pid_t> processesUnder(pid_t root, std::string_view name);
// The page processes below `root`.
std::vector<pid_t> webProcessesUnder(pid_t root);
// Sends SIGKILL to each of them; false when there was none.
bool killWebProcessesUnder(pid_t root);
// Watches for a page process below `root` and kills it the moment it is seen, before it has
// started to serve its page; false when none appeared within `limit`.
bool killWebProcessAsItAppears(pid_t root, std::chrono::seconds limit);

}  // namespace testsupport
