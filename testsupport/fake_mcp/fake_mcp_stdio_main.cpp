// The fake MCP server over standard input and output. Modes (first argument):
//   serve         answer every message (the default)
//   pages         serve tools/list two tools per page
//   noisy         print a line that is not JSON before every answer
//   hang          ignore the end of input and SIGTERM, so only SIGKILL ends it
//   exit          leave at once without reading anything
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fake_mcp/fake_mcp_tools.h"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "serve";
  if (mode == "exit") return 4;
  if (mode == "hang") std::signal(SIGTERM, SIG_IGN);
  quillary::testsupport::FakeMcpOptions options;
  if (mode == "pages") options.page_size = 2;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded()) continue;
    if (quillary::testsupport::fake_mcp_called_tool(message) == "crash") std::_Exit(3);
    auto answer = quillary::testsupport::fake_mcp_answer(message, options);
    if (!answer) continue;
    if (mode == "noisy") std::cout << "starting up...\n";
    std::cout << answer->dump() << "\n" << std::flush;
  }
  if (mode == "hang") {
    while (true) pause();
  }
  return 0;
}
