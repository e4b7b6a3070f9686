#pragma once
// A thread that lives as long as the process, for starting children that must die with it. The
// kernel ties a child's parent-death signal to the thread that forked it, not to the process: a
// child forked on a request's worker would be killed when that worker retires.

#include <functional>

namespace quillary::platform {

// Runs `job` on the process's spawn thread and returns once it has run.
void runOnSpawnThread(const std::function<void()>& job);

}  // namespace quillary::platform
