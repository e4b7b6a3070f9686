// A run of the program that dies at once after starting an MCP server through a shell, the
// way a crash or kill -9 ends it: the server's group is recorded, nothing is closed.
//   crashed_run STATUS_FILE COMMAND
// COMMAND is run by /bin/sh as the server.

#include <csignal>
#include <cstdio>

#include "mcp/manager.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  quillary::mcp::Config config;
  config.status_path = argv[1];
  quillary::mcp::ServerConfig shell;
  shell.transport = "stdio";
  shell.command = "/bin/sh";
  shell.args = {"-c", argv[2]};
  config.servers["shell"] = shell;
  quillary::mcp::Manager manager(config);
  auto tools = manager.ListTools(quillary::runtime::Context(), "shell");
  if (!tools) {
    std::fprintf(stderr, "%s\n", tools.error().message().c_str());
    return 1;
  }
  std::raise(SIGKILL);
}
