#pragma once
// The message tree, rebuilt from a session's message list for each operation that walks it.
// Internal to the session package.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "provider/message.h"

namespace quillary::session {

inline constexpr size_t kNoNode = static_cast<size_t>(-1);

// Nodes are indices into the message list. Only messages with an id take part; of several with
// one id the later is the node. A message whose parent is empty, unknown or itself is a root.
struct MessageTree {
  std::unordered_map<std::string_view, size_t> by_id;
  std::vector<size_t> parent;                 // kNoNode for roots and non-nodes
  std::vector<std::vector<size_t>> children;  // filled only when asked for
  std::vector<size_t> roots;                  // filled only when asked for

  size_t find(std::string_view id) const {
    if (id.empty()) return kNoNode;
    auto it = by_id.find(id);
    return it == by_id.end() ? kNoNode : it->second;
  }
};

// The views point into `messages`, which must outlive the tree unchanged.
MessageTree buildTree(const std::vector<provider::Message>& messages, bool with_children);

// Node indices from the root down to `leaf`; empty for an empty or unknown leaf. A cycle of
// parent ids ends the walk at the first node met again.
std::vector<size_t> pathToRoot(const MessageTree& tree, const std::vector<provider::Message>& messages,
                               std::string_view leaf);

}  // namespace quillary::session
