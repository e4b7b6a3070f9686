// The messages of the next request: system text, compaction summary and the newest part of the
// active path that fits the token budget.
#include "session/session.h"
#include "session/tokens.h"
#include "session/tree.h"

namespace quillary::session {

using provider::Message;

namespace {

// Index of the first candidate to send. The newest is always sent; tool results are never sent
// without the answer whose calls they belong to, even past the budget.
size_t snapshotTail(const std::vector<const Message*>& candidates, std::int64_t budget, std::int64_t total) {
  size_t start = 0;
  for (size_t k = candidates.size(); k-- > 0;) {
    total += messageTokens(*candidates[k]);
    if (budget > 0 && total > budget && k + 1 != candidates.size()) {
      start = k + 1;
      break;
    }
  }
  while (start > 0 && start < candidates.size() && candidates[start]->role == provider::kRoleTool) --start;
  return start;
}

}  // namespace

std::vector<Message> Session::Snapshot(std::int64_t budget) const {
  std::lock_guard lock(mu_);
  auto tree = buildTree(messages_, false);
  auto path = pathToRoot(tree, messages_, activeLeafLocked());

  const Message* summary = nullptr;
  size_t summary_pos = 0;
  for (size_t i = path.size(); i-- > 0;) {
    if (messages_[path[i]].kind == provider::kKindSummary) {
      summary = &messages_[path[i]];
      summary_pos = i;
      break;
    }
  }
  std::vector<const Message*> candidates;
  if (!summary) {
    for (size_t i : path) candidates.push_back(&messages_[i]);
  } else {
    // The summary stands for everything before it except what it says it kept.
    if (!summary->first_kept_id.empty()) {
      for (size_t j = 0; j < summary_pos; ++j) {
        if (messages_[path[j]].id != summary->first_kept_id) continue;
        for (size_t k = j; k < summary_pos; ++k) candidates.push_back(&messages_[path[k]]);
        break;
      }
    }
    for (size_t k = summary_pos + 1; k < path.size(); ++k) candidates.push_back(&messages_[path[k]]);
  }

  std::string system = prompt::joinSections(sections_);
  std::int64_t fixed = estimateTokens(system) + (summary ? messageTokens(*summary) : 0);
  size_t start = snapshotTail(candidates, budget, fixed);

  std::vector<Message> out;
  out.reserve(candidates.size() - start + 2);
  if (!system.empty()) {
    Message m;
    m.role = provider::kRoleSystem;
    m.content = std::move(system);
    out.push_back(std::move(m));
  }
  if (summary) {
    Message m;
    m.role = provider::kRoleUser;
    m.content = "<compaction-summary>\n更早的对话已压缩为以下摘要:\n" + summary->content + "\n</compaction-summary>";
    m.timestamp = summary->timestamp;
    m.timestamp_offset = summary->timestamp_offset;
    out.push_back(std::move(m));
  }
  for (size_t k = start; k < candidates.size(); ++k) {
    Message m = *candidates[k];
    if (m.role == provider::kRoleAssistant && !m.sources.empty()) {
      m.content = env_.anchorify(m.content, m.sources);
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace quillary::session
