#pragma once
// A forked child tells its parent why exec failed through a close-on-exec pipe: the pipe closes
// without a word when exec succeeds, and carries the error number when it does not.

namespace quillary::platform {

// The error number the child wrote to `read_fd`, or 0 when exec succeeded. Closes `read_fd`.
int takeExecError(int read_fd);

}  // namespace quillary::platform
