#pragma once
// Start-up of the program: settings, logs, single instance, the retrieval service, the server
// behind its boot gate. Returns the process exit code.

#include "cmd/quillary/command_line.h"

namespace quillary::cmd {

int run(const CommandLine& line, const char* version);

}  // namespace quillary::cmd
