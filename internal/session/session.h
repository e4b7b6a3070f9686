#pragma once
// One conversation in memory: its record, its messages as a tree, and the request built from
// them. Every method takes the session's own mutex; the manager's mutex is never held with it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/section.h"
#include "provider/message.h"
#include "rag/sources/source.h"
#include "refcheck/entry_check.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "session/ids.h"
#include "session/message_log.h"
#include "session/meta.h"

namespace quillary::session {

// One version of an entry and the leaf to make active to show it.
struct VersionInfo {
  std::string id;       // "id"
  std::string leaf_id;  // "leaf_id"

  bool operator==(const VersionInfo&) const = default;
};

// A lane as offered to the user interface; "main" is always the active path.
struct LaneView {
  std::string name;
  std::string leaf;
  std::string anchor;  // left out of JSON when empty

  bool operator==(const LaneView&) const = default;
};

// What a session takes from outside: time, randomness and two text rules.
struct SessionEnv {
  runtime::Clock* clock = &runtime::real_clock();
  RandomSource random = system_random();
  // Turns the citation markers of a past answer into anchors before it is sent again; the
  // citation guard's anchors when empty.
  std::function<std::string(const std::string& text, const std::vector<rag::sources::Source>& sources)> anchorify;
  // Removes a trailing selected-papers context from a question; the retrieval client's rule when
  // empty.
  std::function<std::string(const std::string& text)> strip_selected_papers;
};

// `env` with the real clock and the default text rules wherever it has none.
SessionEnv withDefaults(SessionEnv env);

class SessionManager;

class Session {
 public:
  // A session in memory. The messages given are taken as already stored (read from the file up
  // to `mark`); `disk_meta` says that its record exists on disk. The manager makes these; tests
  // and tools may make one directly.
  Session(SessionMeta meta, std::vector<provider::Message> messages, std::vector<prompt::Section> sections,
          SessionEnv env, bool disk_meta = false, std::optional<LogMark> mark = std::nullopt);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- record and contents
  SessionMeta Meta() const;
  std::string ID() const;
  // Every message, all branches, in file order then order of addition.
  std::vector<provider::Message> Messages() const;
  size_t Persisted() const;
  // The newest message of the branch the user sees: the stored leaf, else nothing right after an
  // edit of the first question, else the newest message with an id.
  std::string ActiveLeaf() const;

  // --- the message tree
  // Adds a copy under the active leaf (unless it names its parent), gives it an id, kind and time
  // when it has none, makes it the active leaf and returns its id.
  std::string Add(provider::Message message);
  std::vector<provider::Message> ActivePath() const;
  // Rewinds the active leaf to just before the newest question, so the edited question becomes
  // its sibling.
  runtime::Result<void> EditFork(std::string_view edit_of);
  // Makes the newest question the active leaf, so the next answer becomes a sibling of the old.
  runtime::Result<void> RegenerateFork(std::string_view regenerate_of);
  // Replaces a question's paper context in memory only.
  runtime::Result<void> RebakeUserMessage(std::string_view id, std::string_view context);
  std::vector<VersionInfo> SiblingVersions(std::string_view id) const;
  std::vector<LaneView> Lanes() const;
  std::vector<provider::Message> LanePath(std::string_view name) const;
  // On the last answer of the active path; empty input or no answer changes nothing.
  void AttachSources(std::vector<rag::sources::Source> sources);
  void AttachCiteStats(std::optional<provider::CiteStats> stats);
  void AttachRefChecks(std::vector<refcheck::EntryCheck> checks);
  void AttachContextStats(const provider::ContextStats& stats);
  // Cache hits over prompt tokens of every completion of the session, three decimals.
  std::optional<double> SessionCacheRate() const;

  // --- the request
  const std::vector<prompt::Section>& Sections() const;
  std::string systemContent() const;
  // The system text, the compaction summary and the newest messages of the active path within
  // `budget` estimated tokens (0 or less: no limit). The result is the caller's.
  std::vector<provider::Message> Snapshot(std::int64_t budget) const;
  void SetPromptTokens(std::int64_t n);
  std::int64_t PromptTokens() const;

 private:
  friend class SessionManager;

  std::string activeLeafLocked() const;
  std::optional<size_t> lastAssistantIdxLocked() const;
  runtime::Result<void> checkNewestQuestionLocked(std::string_view id, std::string_view op) const;

  mutable std::mutex mu_;
  std::vector<prompt::Section> sections_;  // fixed after construction
  SessionMeta meta_;
  std::vector<provider::Message> messages_;
  size_t persisted_ = 0;
  bool disk_meta_ = false;
  bool leaf_rewound_ = false;
  std::int64_t last_prompt_tokens_ = 0;
  std::optional<LogMark> mark_;
  SessionEnv env_;
};

}  // namespace quillary::session
