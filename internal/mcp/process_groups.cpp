/*
 * Records the process groups of stdio servers in a JSON file and, at a later start, kills what an
 * earlier run left behind. add and remove change the set under mu_ and rewrite the file only when
 * the set changes; an empty set deletes the file. EndLeftOver reads and deletes the file, scans
 * /proc for this user's processes whose environment holds the recorded mark and kills each one. It
 * then kills every recorded group in which such a process was found.
 */
#include "mcp/process_groups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace quillary::mcp {
namespace fs = std::filesystem;

namespace {

// Upper bounds on bytes read from the record file and from a process's environ, each 1 MiB.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;
constexpr std::uint64_t kMaxEnvironBytes = 1 << 20;

// Three draws from std::random_device, each printed as at least eight hex digits.
std::string random_mark() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}{:08x}", rd(), rd(), rd());
}

struct Process {
  pid_t pid;
  pid_t group;
};

// This user's living processes with their groups, from /proc.
std::vector<Process> own_processes() {
  std::vector<Process> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names under /proc are process directories.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    // The owner of /proc/<pid> is compared with the real uid, so other users' processes are never
    // examined.
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    auto stat = runtime::read_file(it->path() / "stat", 4096);
    if (!stat) continue;
    // "pid (name) state parent group ...": the name may hold blanks and parentheses.
    auto close = stat->rfind(')');
    // Parsing starts after the last ')': for "42 (a) b) S 1 42 ...", it reads state S, parent 1,
    // group 42.
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0;
    // Zombies are skipped because they have already exited.
    if (std::sscanf(stat->c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3 || state == 'Z') continue;
    out.push_back({static_cast<pid_t>(std::stoi(name)), static_cast<pid_t>(group)});
  }
  return out;
}

// True only if one whole NUL-separated "NAME=value" item equals entry; an unreadable environ
// counts as not carrying it.
bool carries(pid_t pid, std::string_view entry) {
  auto environ = runtime::read_file(fmt::format("/proc/{}/environ", pid), kMaxEnvironBytes);
  if (!environ) return false;
  std::string_view rest = *environ;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    if (rest.substr(0, end) == entry) return true;
    // The last item may lack a trailing NUL, so the loop stops after checking it.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

ProcessGroups::ProcessGroups(fs::path path)
    : path_(std::move(path)), mark_entry_(std::string(kRunMarkVariable) + "=" + random_mark()) {}

// Saves only if the group was new, so a repeated add does not rewrite the file; remove follows the
// same rule.
void ProcessGroups::add(pid_t group) {
  std::lock_guard lock(mu_);
  if (groups_.insert(group).second) save();
}

void ProcessGroups::remove(pid_t group) {
  std::lock_guard lock(mu_);
  if (groups_.erase(group) > 0) save();
}

// Called with mu_ held. An empty path disables recording, and an empty set deletes the file, so
// EndLeftOver finds nothing after a clean close. Failures are only logged.
void ProcessGroups::save() {
  if (path_.empty()) return;
  std::error_code ec;
  if (groups_.empty()) {
    fs::remove(path_, ec);
    return;
  }
  runtime::Json record{{"mark", mark_entry_}, {"groups", std::vector<pid_t>(groups_.begin(), groups_.end())}};
  if (auto dir = runtime::make_private_dir(path_.parent_path()); !dir) {
    runtime::logger().warn("mcp: record process groups", {runtime::kv("err", dir.error())});
    return;
  }
  // Written atomically with owner-only read and write permissions.
  if (auto written = runtime::write_file_atomic(path_, runtime::to_api_json(record) + "\n",
                                                fs::perms::owner_read | fs::perms::owner_write);
      !written) {
    runtime::logger().warn("mcp: record process groups", {runtime::kv("err", written.error())});
  }
}

// The file is removed as soon as it is read, before validation, so an unusable record is not tried
// again. The mark must be "QUILLARY_MCP_RUN=" followed by at least one character, or nothing is
// killed.
int ProcessGroups::EndLeftOver(const fs::path& path) {
  if (path.empty()) return 0;
  auto text = runtime::read_file(path, kMaxRecordBytes);
  if (!text) return 0;
  std::error_code ec;
  fs::remove(path, ec);
  auto record = runtime::parse_json(*text);
  if (!record || !record->is_object()) return 0;
  const std::string mark = runtime::value_or<std::string>(*record, "mark", "");
  if (!mark.starts_with(std::string(kRunMarkVariable) + "=") || mark.size() <= kRunMarkVariable.size() + 1) return 0;
  std::set<pid_t> recorded;
  if (auto groups = record->find("groups"); groups != record->end() && groups->is_array()) {
    for (const auto& g : *groups) {
      // Ids of 1 or less are dropped: kill(-1) would signal every process the caller may signal,
      // and kill(0) its own group.
      if (g.is_number_integer() && g.get<long long>() > 1) recorded.insert(static_cast<pid_t>(g.get<long long>()));
    }
  }
  std::set<pid_t> groups_to_end;
  int ended = 0;
  for (const auto& p : own_processes()) {
    // This process is never ended, even if it carries the mark.
    if (p.pid == ::getpid() || !carries(p.pid, mark)) continue;
    // A recorded group is ended only if a marked process was found in it; a recorded id without
    // one is left alone.
    if (recorded.contains(p.group)) groups_to_end.insert(p.group);
    // The count covers only marked processes killed one by one, not the members that the group
    // kills reach.
    if (::kill(p.pid, SIGKILL) == 0) ++ended;
  }
  // Those of the group that dropped the mark go with it.
  for (pid_t group : groups_to_end) ::kill(-group, SIGKILL);
  if (ended > 0) runtime::logger().info("结束上次运行遗留的 MCP 进程", {runtime::kv("count", ended)});
  return ended;
}

}  // namespace quillary::mcp
