#include "session/mend.h"

#include <functional>
#include <string_view>
#include <unordered_set>

#include "session/tree.h"

namespace quillary::session {
namespace {

using provider::Message;

// The newest message with an id that `keep` accepts, by index; empty when there is none.
std::string newest(const std::vector<Message>& messages, const std::function<bool(size_t)>& keep) {
  for (size_t i = messages.size(); i-- > 0;) {
    if (!messages[i].id.empty() && keep(i)) return messages[i].id;
  }
  return {};
}

// Which nodes have `anchor` among their ancestors. Each walk stops at a node already judged, so
// the whole costs one step per node however the parents are ordered; a cycle counts as not below.
std::vector<bool> below(const MessageTree& tree, size_t anchor) {
  enum State : unsigned char { kUnknown, kWalking, kBelow, kNotBelow };
  std::vector<State> state(tree.parent.size(), kUnknown);
  std::vector<size_t> walk;
  for (size_t start = 0; start < state.size(); ++start) {
    size_t node = start;
    while (node != kNoNode && state[node] == kUnknown) {
      state[node] = kWalking;
      walk.push_back(node);
      node = tree.parent[node];
    }
    bool is_below = node != kNoNode && (node == anchor || state[node] == kBelow);
    for (size_t i = walk.size(); i-- > 0;) {
      state[walk[i]] = is_below ? kBelow : kNotBelow;
      if (walk[i] == anchor) is_below = true;
    }
    walk.clear();
  }
  std::vector<bool> out(state.size());
  for (size_t i = 0; i < state.size(); ++i) out[i] = state[i] == kBelow;
  return out;
}

}  // namespace

MendReport mend_loaded(SessionMeta& meta, std::vector<Message>& messages) {
  MendReport report;
  // Views into the ids, which nothing below changes.
  std::unordered_set<std::string_view> ids;
  ids.reserve(messages.size());
  for (const Message& m : messages) {
    if (!m.id.empty()) ids.insert(m.id);
  }
  std::string_view previous;
  for (Message& m : messages) {
    if (!m.parent_id.empty() && !ids.contains(m.parent_id)) {
      if (report.reattached++ == 0) report.first_reattached = m.id;
      m.parent_id = previous;
    }
    if (!m.id.empty()) previous = m.id;
  }

  auto any = [](size_t) { return true; };
  std::string leaf = meta.active_leaf_id;
  if (!leaf.empty() && !ids.contains(leaf)) {
    leaf = newest(messages, any);
  } else if (meta.updated_at) {
    std::string later = newest(messages, [&](size_t i) { return messages[i].timestamp > *meta.updated_at; });
    if (!later.empty()) leaf = later;
  }
  if (leaf != meta.active_leaf_id) {
    report.active_leaf_was = meta.active_leaf_id;
    meta.active_leaf_id = leaf;
  }

  for (auto& [name, lane] : meta.lanes) {
    if (lane.leaf.empty() || ids.contains(lane.leaf)) continue;
    std::string moved;
    if (ids.contains(lane.anchor)) {
      auto tree = buildTree(messages, false);
      auto in_lane = below(tree, tree.find(lane.anchor));
      moved = newest(messages, [&](size_t i) { return in_lane[i]; });
    }
    if (moved.empty()) moved = newest(messages, any);
    if (moved.empty()) continue;  // nothing stored at all: the lane stays as it was named
    lane.leaf = moved;
    report.moved_lanes.push_back(name);
  }
  return report;
}

}  // namespace quillary::session
