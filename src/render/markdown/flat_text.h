#pragma once
// Containers nested deeper than readers ever produce are written as their escaped plain text,
// so rendering never recurses as deep as a hand-built model could go.

#include <optional>
#include <string>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

inline constexpr int max_render_nesting = 256;

// Counts container levels of the render in progress on this thread.
class NestingGuard {
 public:
  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  static bool too_deep();
};

// The plain text of every block below `block`, found without recursion, escaped as one
// paragraph (block mode) or one cell line; absent when blank.
std::optional<std::string> flat_text(const model::Block& block, RenderMode mode);

}  // namespace ondrel::render::markdown
