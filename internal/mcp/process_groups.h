#pragma once
// The process groups of the stdio servers a run has started, recorded in a file of the state
// folder. Each server runs in a group of its own that is ended with it, but when the program is
// killed only the direct child follows it: what a server started through a shell left running
// (its grandchildren) would run on. The next start ends the groups the file still names.
//
// Every server of a run carries the run's random mark in its environment, and a group is ended
// only while a process in it carries that mark, so a group id the system has since given to
// another program is never touched.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace quillary::mcp {

inline constexpr std::string_view kRunMarkVariable = "QUILLARY_MCP_RUN";

class ProcessGroups {
 public:
  // Records in `path`; an empty path records nothing.
  explicit ProcessGroups(std::filesystem::path path);

  // The environment entry ("QUILLARY_MCP_RUN=<mark>") every server of this run carries.
  const std::string& mark_entry() const { return mark_entry_; }
  void add(pid_t group);
  void remove(pid_t group);

  // Ends what the groups recorded in `path` by an earlier run still hold, and every process
  // carrying that run's mark; returns how many processes were ended.
  static int EndLeftOver(const std::filesystem::path& path);

 private:
  void save();  // with mu_ held

  std::filesystem::path path_;
  std::string mark_entry_;
  std::mutex mu_;
  std::set<pid_t> groups_;
};

}  // namespace quillary::mcp
