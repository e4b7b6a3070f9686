#pragma once
// Anchor ids for headings and stand-alone anchors, unique within one document.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ondrel::render::markdown {

// Lower-cases, keeps letters, digits, combining marks and connector punctuation, writes "-" for
// spaces and hyphens and drops everything else; nothing is collapsed or trimmed.
std::string heading_slug(std::string_view text);

// The slug of a stand-alone anchor id: [a-z0-9_] kept, every other run one "-", no "-" at the
// ends; "anchor" when nothing is left.
std::string anchor_slug(std::string_view id);

struct AnchorRegistry {
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, std::uint64_t> next_suffix;
};

// The candidate when free, otherwise candidate-N with the first free N counting from 1.
std::string make_unique_anchor(AnchorRegistry& registry, const std::string& candidate);

}  // namespace ondrel::render::markdown
