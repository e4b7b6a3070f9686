#pragma once
// The program's options, parsed in the usual single-dash style: -name, -name=value, -name value
// (not for switches), two dashes allowed, parsing stops at the first argument that is no option.

#include <optional>
#include <string>
#include <vector>

namespace quillary::cmd {

struct CommandLine {
  std::string config = "config/settings.toml";
  int port = 0;
  bool version = false;
  bool uninstall_wps = false;
  bool autostart = false;
  bool smoke = false;
  std::vector<std::string> rest;
};

struct ParseOutcome {
  std::optional<CommandLine> line;
  // Set when the process should end at once: 0 after help, 2 after a malformed command line.
  int exit_code = 0;
  // What to print on standard error in that case (the problem, then the usage).
  std::string message;
};

ParseOutcome parse_command_line(const std::vector<std::string>& args);

}  // namespace quillary::cmd
