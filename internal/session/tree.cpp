/*
 * Builds the index-based message tree from a flat message list and walks it from a leaf up to the
 * root. The id map is filled in a full first pass, so a parent may come after its child in the
 * list.
 */
#include "session/tree.h"

#include <algorithm>

namespace quillary::session {

MessageTree buildTree(const std::vector<provider::Message>& messages, bool with_children) {
  MessageTree tree;
  tree.by_id.reserve(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!messages[i].id.empty()) tree.by_id[messages[i].id] = i;
  }
  tree.parent.assign(messages.size(), kNoNode);
  if (with_children) tree.children.resize(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    // Earlier duplicates and id-less messages keep kNoNode as parent and join no children list.
    if (m.id.empty() || tree.by_id[m.id] != i) continue;  // not a node
    size_t parent = tree.find(m.parent_id);
    // A message naming itself as parent is made a root.
    if (parent == i) parent = kNoNode;
    tree.parent[i] = parent;
    if (!with_children) continue;
    if (parent == kNoNode) {
      tree.roots.push_back(i);
    } else {
      tree.children[parent].push_back(i);
    }
  }
  return tree;
}

std::vector<size_t> pathToRoot(const MessageTree& tree, const std::vector<provider::Message>& messages,
                               std::string_view leaf) {
  std::vector<size_t> path;
  std::vector<bool> visited(messages.size(), false);
  size_t node = tree.find(leaf);
  while (node != kNoNode && !visited[node]) {
    visited[node] = true;
    path.push_back(node);
    node = tree.find(messages[node].parent_id);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace quillary::session
