// Versions, lanes and the attachments that land on the last answer of the active path.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "session/session.h"
#include "session/tree.h"

namespace quillary::session {

using provider::Message;

// Session methods that read the message tree: the sibling versions of a message, the named lanes
// and their paths, attaching per-answer data to the last answer on the active path, and the
// session's cache hit rate. Each public method takes mu_ itself, and the Locked helpers expect the
// caller to hold it. The tree is rebuilt from messages_ on each call, so it always matches the
// current list.
std::vector<VersionInfo> Session::SiblingVersions(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto tree = buildTree(messages_, true);
  size_t entry = tree.find(id);
  if (entry == kNoNode) return {};
  size_t parent = tree.parent[entry];
  // Messages with no parent are siblings of each other.
  const auto& candidates = parent == kNoNode ? tree.roots : tree.children[parent];

  std::string leaf = activeLeafLocked();
  std::unordered_set<size_t> on_active;
  // Holds the indices on the active path, so the version the user is on reports the active leaf
  // itself.
  for (size_t i : pathToRoot(tree, messages_, leaf)) on_active.insert(i);

  std::vector<VersionInfo> out;
  for (size_t c : candidates) {
    const Message& m = messages_[c];
    // Only siblings with the same role and kind count as versions of this message.
    if (m.role != messages_[entry].role || m.kind != messages_[entry].kind) continue;
    if (on_active.contains(c)) {
      out.push_back({m.id, leaf});
      continue;
    }
    // The newest end of this version's own branch: always the most recently added child.
    size_t end = c;
    std::unordered_set<size_t> seen{c};
    // Each step follows the last child; seen stops the walk if a cycle would bring it back to a
    // node it has visited.
    while (!tree.children[end].empty() && seen.insert(tree.children[end].back()).second) {
      end = tree.children[end].back();
    }
    out.push_back({m.id, messages_[end].id});
  }
  return out;
}

std::vector<LaneView> Session::Lanes() const {
  std::lock_guard lock(mu_);
  // "main" always comes first, with the active leaf and an empty anchor; the stored lanes follow
  // in map order.
  std::vector<LaneView> out{{"main", activeLeafLocked(), ""}};
  for (const auto& [name, lane] : meta_.lanes) out.push_back({name, lane.leaf, lane.anchor});
  return out;
}

std::vector<Message> Session::LanePath(std::string_view name) const {
  // "main" is answered by ActivePath before this method takes mu_.
  if (name == "main") return ActivePath();
  std::lock_guard lock(mu_);
  auto lane = meta_.lanes.find(std::string(name));
  if (lane == meta_.lanes.end()) return {};
  std::unordered_map<std::string_view, size_t> by_id;
  // If two messages share an id, the later index wins here.
  for (size_t i = 0; i < messages_.size(); ++i) by_id[messages_[i].id] = i;
  std::vector<Message> out;
  std::unordered_set<std::string_view> visited;
  std::string_view id = lane->second.leaf;
  // Walks parent links up from the lane's leaf and stops at an empty or unknown id, at a cycle, or
  // below the anchor.
  while (!id.empty() && visited.insert(id).second) {
    auto it = by_id.find(id);
    if (it == by_id.end()) break;
    const Message& m = messages_[it->second];
    out.push_back(m);
    // The message whose parent is the anchor is kept; the anchor itself is not part of the lane's
    // path.
    if (m.parent_id == lane->second.anchor) break;
    id = m.parent_id;
  }
  // The walk collected messages leaf first, so reversing gives root-to-leaf order.
  return {out.rbegin(), out.rend()};
}

// The last answer of the active path, as the first message of the list with its id.
std::optional<size_t> Session::lastAssistantIdxLocked() const {
  std::string leaf = activeLeafLocked();
  if (leaf.empty()) return std::nullopt;
  auto tree = buildTree(messages_, false);
  auto path = pathToRoot(tree, messages_, leaf);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Message& m = messages_[*it];
    if (m.role != provider::kRoleAssistant) continue;
    // The first assistant message found decides the result; if its id is empty, nothing is
    // returned instead of an earlier answer.
    if (m.id.empty()) return std::nullopt;
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (messages_[i].id == m.id) return i;
    }
  }
  return std::nullopt;
}

void Session::AttachSources(std::vector<rag::sources::Source> sources) {
  // Empty input returns before locking and leaves any earlier sources in place.
  if (sources.empty()) return;
  std::lock_guard lock(mu_);
  if (auto i = lastAssistantIdxLocked()) messages_[*i].sources = std::move(sources);
}

void Session::AttachCiteStats(std::optional<provider::CiteStats> stats) {
  if (!stats) return;
  std::lock_guard lock(mu_);
  if (auto i = lastAssistantIdxLocked()) messages_[*i].cite = *stats;
}

void Session::AttachRefChecks(std::vector<refcheck::EntryCheck> checks) {
  if (checks.empty()) return;
  std::lock_guard lock(mu_);
  if (auto i = lastAssistantIdxLocked()) messages_[*i].ref_checks = std::move(checks);
}

void Session::AttachContextStats(const provider::ContextStats& stats) {
  std::lock_guard lock(mu_);
  // Unlike the other attach methods, there is no empty check, so the stats always replace what is
  // there.
  if (auto i = lastAssistantIdxLocked()) messages_[*i].context_stats = stats;
}

std::optional<double> Session::SessionCacheRate() const {
  std::lock_guard lock(mu_);
  std::int64_t prompt = 0;
  std::int64_t hits = 0;
  for (const Message& m : messages_) {
    // Messages without usage or with no positive prompt count are skipped, so they add to neither
    // total.
    if (!m.usage || m.usage->prompt_tokens <= 0) continue;
    prompt += m.usage->prompt_tokens;
    hits += m.usage->cache_hit_tokens;
  }
  // No cache hits gives no rate instead of 0.
  if (prompt <= 0 || hits <= 0) return std::nullopt;
  // Rounds to three decimals; for example, 1234 hits over 5000 prompt tokens gives 246.8, which
  // rounds to 247 and becomes 0.247.
  return std::round(static_cast<double>(hits) * 1000 / static_cast<double>(prompt)) / 1000;
}

}  // namespace quillary::session
