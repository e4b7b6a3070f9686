#pragma once
// The skill store. It keeps no index: every read walks the skills root again, so a skill folder
// added, changed or removed by hand takes effect on the next call. Reads take no lock and run on
// any thread; writes are serialised by the store's own mutex and replace files whole, so a reader
// sees the old or the new SKILL.md, never part of one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "skill/skill.h"

namespace quillary::skill {

inline constexpr std::int64_t kDefaultMaxWriteBytes = 524288;
inline constexpr int kDefaultTrashRetentionDays = 30;
// SKILL.md files that came from elsewhere can be larger than what the program writes, but a scan
// still reads no file beyond this (or beyond the write limit, when that is larger).
inline constexpr std::uint64_t kMinReadLimitBytes = 4u << 20;

struct ScanResult {
  std::vector<Skill> skills;
  std::vector<Diagnostic> diagnostics;
};

// What a "/skill:" message turns into; `skill` is empty when the message was left alone.
struct Invocation {
  std::string text;
  std::string skill;
};

class Loader {
 public:
  // `dir` empty means there are no skills; `trash_dir` empty or `max_write_bytes` below 1 turns
  // writes off. The clock stamps trash entries.
  Loader(std::filesystem::path dir, std::filesystem::path trash_dir, std::int64_t max_write_bytes,
         std::chrono::nanoseconds trash_retention, runtime::Clock& clock = runtime::real_clock());

  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // --- reading ---

  // The skills in name order, one per name, and the SKILL.md files skipped. Fails only when the
  // walk of the root fails; a missing root is no skills.
  runtime::Result<ScanResult> Scan() const;
  runtime::Result<std::vector<Skill>> List() const;
  // The skill whose name equals `name` byte for byte; none when absent or when the scan failed.
  std::optional<Skill> Get(std::string_view name) const;
  // Replaces a "/skill:<name> rest" message with the skill's instructions followed by the rest.
  Invocation ExpandInvocation(std::string_view message) const;

  // --- editing ---

  bool WritesEnabled() const;
  // Why the program may not change the skill, or "" when it may.
  std::string ReadOnlyReason(const Skill& skill) const;
  runtime::Result<SkillDetail> Detail(const runtime::Context& ctx, std::string_view name) const;
  runtime::Result<SkillDetail> Create(const runtime::Context& ctx, const Draft& draft);
  // `revision` is the one the change was based on (bare, quoted or weak "W/" form).
  runtime::Result<SkillDetail> Update(const runtime::Context& ctx, std::string_view name, std::string_view revision,
                                      const Draft& draft);
  runtime::Result<SkillDetail> SetModelInvocation(const runtime::Context& ctx, std::string_view name,
                                                  std::string_view revision, bool disabled);

  // --- trash ---

  // Moves the local skill's whole folder into the trash and gives the entry's path. An empty
  // revision deletes without a check.
  runtime::Result<std::filesystem::path> Delete(const runtime::Context& ctx, std::string_view name,
                                                std::string_view revision);
  // Removes trash entries older than the retention period at `now`.
  runtime::Result<void> CleanupTrash(const runtime::Context& ctx, std::chrono::system_clock::time_point now);

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& trash_dir() const { return trash_dir_; }
  std::int64_t max_write_bytes() const { return max_write_bytes_; }
  std::chrono::nanoseconds trash_retention() const { return trash_retention_; }

 private:
  struct Managed {
    std::string bytes;
    std::filesystem::path file;
    Skill skill;
  };

  std::uint64_t readLimit() const;
  runtime::Result<Skill> parseFile(const std::filesystem::path& path) const;
  runtime::Result<SkillDetail> describe(const runtime::Context& ctx, const Skill& skill) const;
  runtime::Result<Managed> readManaged(const runtime::Context& ctx, std::string_view name) const;
  runtime::Result<void> checkSize(std::string_view document) const;
  runtime::Result<std::filesystem::path> uniqueTrashPath(std::string_view name,
                                                         std::chrono::system_clock::time_point at) const;

  std::filesystem::path dir_;
  std::filesystem::path trash_dir_;
  std::int64_t max_write_bytes_;
  std::chrono::nanoseconds trash_retention_;
  runtime::Clock& clock_;
  std::mutex write_mu_;
};

// The store as the shell makes it from the [skill] settings: the trash is `data/skill-trash` in
// the state root; a write limit below 1 becomes 524288 bytes and a retention below 1 day 30 days.
std::shared_ptr<Loader> NewManagedLoader(std::filesystem::path dir, const std::filesystem::path& state_root,
                                         std::int64_t max_write_bytes, std::int64_t retention_days,
                                         runtime::Clock& clock = runtime::real_clock());

}  // namespace quillary::skill
