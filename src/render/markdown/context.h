#pragma once
// Per-document state of one render call, lent read-only to every block, inline and table
// renderer of that call.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/markdown/escape.h"

namespace ondrel::render::markdown {

using RenderMode = MarkdownContext;

struct AnchorAlias {
  std::string slug;
  bool emit = false;  // an HTML anchor is written at the anchor inline
};

struct RenderContext {
  std::unordered_map<std::string, std::uint64_t> note_numbers;
  std::unordered_map<std::string, AnchorAlias> anchor_aliases;
};

}  // namespace ondrel::render::markdown
