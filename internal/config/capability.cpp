// Model families by id pattern: context window and whether the family takes a reasoning effort.
// Consulted only when a model entry does not say.

#include <memory>

#include <re2/re2.h>

#include "config/model.h"

namespace quillary::config {
namespace {

struct FamilyRow {
  const char* pattern;
  std::int64_t context_window;
  bool takes_effort;
};

// Tried in order, first match wins: the DeepSeek V4 row must precede the general DeepSeek one.
constexpr FamilyRow kFamilies[] = {
    {"(?i)^o[134](-mini|-pro)?$", 200000, true},
    {"(?i)^o1(-preview|-mini)?$", 200000, true},
    {"(?i)^gpt-5", 400000, true},
    {"(?i)^gpt-4\\.1", 1047576, false},
    {"(?i)^gpt-4o", 128000, false},
    {"(?i)^gpt-4-turbo", 128000, false},
    {"(?i)^gpt-4$", 8192, false},
    {"(?i)^gpt-3\\.5", 16385, false},
    {"(?i)^gemini", 1048576, false},
    {"(?i)^claude", 200000, false},
    {"(?i)^deepseek[-/]?.*v4", 1000000, false},
    {"(?i)^deepseek", 128000, false},
    {"(?i)^(qwen|qwen\\d)", 131072, false},
    {"(?i)^glm-4", 200000, false},
};

struct CompiledFamily {
  std::unique_ptr<RE2> re;
  Capability capability;
};

const std::vector<CompiledFamily>& families() {
  static const std::vector<CompiledFamily> compiled = [] {
    std::vector<CompiledFamily> out;
    for (const FamilyRow& row : kFamilies) {
      out.push_back({std::make_unique<RE2>(row.pattern), {row.context_window, row.takes_effort}});
    }
    return out;
  }();
  return compiled;
}

}  // namespace

std::optional<Capability> LookupCapability(std::string_view model) {
  for (const CompiledFamily& f : families()) {
    if (RE2::PartialMatch(re2::StringPiece(model.data(), model.size()), *f.re)) return f.capability;
  }
  return std::nullopt;
}

}  // namespace quillary::config
