#pragma once
// Start-up of the program: settings, logs, single instance, the retrieval service, the server
// behind its boot gate. Returns the process exit code.

#include <memory>

#include "cmd/quillary/command_line.h"
#include "platform/desktop.h"

namespace quillary::cmd {

// `desktop` shows the icon, the launcher and fatal dialogs of a resident start.
int run(const CommandLine& line, const char* version, std::shared_ptr<platform::Desktop> desktop);

}  // namespace quillary::cmd
