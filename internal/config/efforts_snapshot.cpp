// Effort levels of known model ids, for entries that declare none. Ids are lower case; each
// points at one shared list of levels rather than carrying its own.

#include <array>
#include <string>
#include <unordered_map>

#include "config/model.h"

namespace quillary::config {
namespace {

using Levels = std::span<const std::string_view>;

// Level lists, one per distinct set. Names spell the levels: N none, MIN minimal, L low,
// M medium, H high, X xhigh, MAX max, DEF default.
constexpr std::string_view N_L_H_MAX[] = {"none", "low", "high", "max"};
// Every list keeps its levels in one fixed order: none, minimal, low, medium, high, xhigh, max,
// with default after none in the one list that has it. levels_of copies the levels in that order.
constexpr std::string_view N_L_M_H_X[] = {"none", "low", "medium", "high", "xhigh"};
constexpr std::string_view N_H[] = {"none", "high"};
constexpr std::string_view N_L_M_H_MAX[] = {"none", "low", "medium", "high", "max"};
constexpr std::string_view L_H[] = {"low", "high"};
constexpr std::string_view M_H_X[] = {"medium", "high", "xhigh"};
constexpr std::string_view L_M_H[] = {"low", "medium", "high"};
constexpr std::string_view X_MAX[] = {"xhigh", "max"};
constexpr std::string_view L_M_X[] = {"low", "medium", "xhigh"};
constexpr std::string_view MIN_L_M_H_X_MAX[] = {"minimal", "low", "medium", "high", "xhigh", "max"};
constexpr std::string_view N_H_MAX[] = {"none", "high", "max"};
constexpr std::string_view N_L_H_X_MAX[] = {"none", "low", "high", "xhigh", "max"};
constexpr std::string_view L_H_MAX[] = {"low", "high", "max"};
constexpr std::string_view MIN_L_M_H_X[] = {"minimal", "low", "medium", "high", "xhigh"};
constexpr std::string_view N_MIN_L_M_H_X_MAX[] = {"none", "minimal", "low", "medium", "high", "xhigh", "max"};
constexpr std::string_view N_MIN_L_M_H[] = {"none", "minimal", "low", "medium", "high"};
constexpr std::string_view L_M_H_MAX[] = {"low", "medium", "high", "max"};
constexpr std::string_view L_H_X_MAX[] = {"low", "high", "xhigh", "max"};
constexpr std::string_view L_M_H_X_MAX[] = {"low", "medium", "high", "xhigh", "max"};
constexpr std::string_view N_H_X_MAX[] = {"none", "high", "xhigh", "max"};
constexpr std::string_view L_M_H_X[] = {"low", "medium", "high", "xhigh"};
constexpr std::string_view N_L_H[] = {"none", "low", "high"};
constexpr std::string_view N_L_M_X[] = {"none", "low", "medium", "xhigh"};
constexpr std::string_view N_MIN_L_M_H_MAX[] = {"none", "minimal", "low", "medium", "high", "max"};
// One-level lists such as H, M, MAX and N are ordinary entries; levels_of returns a one-element
// vector for them.
constexpr std::string_view H[] = {"high"};
constexpr std::string_view N_X[] = {"none", "xhigh"};
constexpr std::string_view N_L_M_H[] = {"none", "low", "medium", "high"};
constexpr std::string_view MIN_L_H[] = {"minimal", "low", "high"};
constexpr std::string_view N_MIN_L_M_H_X[] = {"none", "minimal", "low", "medium", "high", "xhigh"};
constexpr std::string_view M_H_MAX[] = {"medium", "high", "max"};
constexpr std::string_view L_M[] = {"low", "medium"};
constexpr std::string_view MIN_L_M_H_MAX[] = {"minimal", "low", "medium", "high", "max"};
constexpr std::string_view H_MAX[] = {"high", "max"};
constexpr std::string_view H_X[] = {"high", "xhigh"};
constexpr std::string_view N_L_M_H_X_MAX[] = {"none", "low", "medium", "high", "xhigh", "max"};
constexpr std::string_view H_X_MAX[] = {"high", "xhigh", "max"};
constexpr std::string_view N_L_M[] = {"none", "low", "medium"};
constexpr std::string_view MIN_H[] = {"minimal", "high"};
constexpr std::string_view N_M_H[] = {"none", "medium", "high"};
constexpr std::string_view M_H[] = {"medium", "high"};
constexpr std::string_view MIN_L_M_H[] = {"minimal", "low", "medium", "high"};
constexpr std::string_view MIN_M_H[] = {"minimal", "medium", "high"};
constexpr std::string_view N_MAX[] = {"none", "max"};
constexpr std::string_view M[] = {"medium"};
constexpr std::string_view N_H_X[] = {"none", "high", "xhigh"};
constexpr std::string_view MAX[] = {"max"};
constexpr std::string_view N[] = {"none"};
constexpr std::string_view N_M_H_X[] = {"none", "medium", "high", "xhigh"};
constexpr std::string_view M_X[] = {"medium", "xhigh"};
// N_DEF is the only list holding "default". It is last here, and its enumerator kNDef is likewise
// last before kListCount.
constexpr std::string_view N_DEF[] = {"none", "default"};

// Each enumerator is an index into kLists, so the names here must follow exactly the order of the
// arrays given to kLists. A shifted name would silently give its rows another list's levels. The
// uint8_t underlying type is also the value type of the snapshot map, which allows at most 256
// lists.
enum List : std::uint8_t {
  kNLHMax, kNLMHX, kNH, kNLMHMax, kLH, kMHX, kLMH, kXMax, kLMX, kMinLMHXMax,
  kNHMax, kNLHXMax, kLHMax, kMinLMHX, kNMinLMHXMax, kNMinLMH, kLMHMax, kLHXMax, kLMHXMax, kNHXMax,
  kLMHX, kNLH, kNLMX, kNMinLMHMax, kH, kNX, kNLMH, kMinLH, kNMinLMHX, kMHMax,
  kLM, kMinLMHMax, kHMax, kHX, kNLMHXMax, kHXMax, kNLM, kMinH, kNMH, kMH,
  kMinLMH, kMinMH, kNMax, kM, kNHX, kMax, kN, kNMHX, kMX, kNDef,
  // kListCount sizes kLists. With fewer initialisers, std::array value-initialises the trailing
  // spans as empty, so a list added here but not to kLists would yield no levels.
  kListCount,
};

// Indexed by List.
constexpr std::array<Levels, kListCount> kLists = {
    N_L_H_MAX, N_L_M_H_X, N_H, N_L_M_H_MAX, L_H, M_H_X, L_M_H, X_MAX, L_M_X, MIN_L_M_H_X_MAX,
    N_H_MAX, N_L_H_X_MAX, L_H_MAX, MIN_L_M_H_X, N_MIN_L_M_H_X_MAX, N_MIN_L_M_H, L_M_H_MAX, L_H_X_MAX, L_M_H_X_MAX, N_H_X_MAX,
    L_M_H_X, N_L_H, N_L_M_X, N_MIN_L_M_H_MAX, H, N_X, N_L_M_H, MIN_L_H, N_MIN_L_M_H_X, M_H_MAX,
    L_M, MIN_L_M_H_MAX, H_MAX, H_X, N_L_M_H_X_MAX, H_X_MAX, N_L_M, MIN_H, N_M_H, M_H,
    MIN_L_M_H, MIN_M_H, N_MAX, M, N_H_X, MAX, N, N_M_H_X, M_X, N_DEF,
};

// Ids must be written in lower case, since lookups lower-case the query before matching. A
// prefixed row can carry a list other than its final segment's, and it wins because the whole id
// is tried first. A prefixed id with no row of its own still falls back to the row of its final
// segment.
constexpr SnapshotRow kRows[] = {
    // OpenAI
    {"o1", kLMH},
    {"o1-pro", kLMH},
    {"o3", kLMH},
    {"o3-mini", kLMH},
    {"o3-pro", kLMH},
    {"o4-mini", kLMH},
    {"o3-deep-research", kM},
    {"o4-mini-deep-research", kM},
    {"codex-mini-latest", kLMH},
    {"gpt-5", kLMH},
    {"gpt-5-mini", kMinLMH},
    {"gpt-5-nano", kMinLMH},
    {"gpt-5-pro", kH},
    {"gpt-5-codex", kLMH},
    {"gpt-5-chat-latest", kM},
    {"gpt-5.1", kNLMH},
    {"gpt-5.1-codex", kLMH},
    {"gpt-5.1-codex-mini", kMH},
    {"gpt-5.1-codex-max", kLMHX},
    {"gpt-5.2", kNLMH},
    {"gpt-5.2-pro", kMHX},
    {"gpt-5.2-codex", kLMHX},
    {"gpt-5.3", kNLMHX},
    {"gpt-5.3-codex", kLMHX},
    {"gpt-5.4", kNLMHX},
    {"gpt-5.4-mini", kNLMHX},
    {"gpt-5.5", kNLMHXMax},
    {"gpt-5.6", kLMHXMax},
    {"gpt-oss-20b", kLMH},
    {"gpt-oss-120b", kLMH},
    {"openai/gpt-5", kMinLMH},
    {"openai/gpt-5-mini", kMinLMH},
    {"openai/gpt-5.1", kNLMH},
    {"openai/gpt-oss-120b", kLMH},
    {"openai/gpt-oss-20b", kLMH},
    {"openai/o3", kLMH},
    {"openai/o4-mini", kLMH},
    {"azure/gpt-5", kMinLMH},
    // Anthropic
    {"claude-code", kNLMHXMax},
    {"claude-3-7-sonnet-latest", kLHMax},
    {"claude-3-7-sonnet-20250219", kLHMax},
    {"claude-sonnet-4-20250514", kLHMax},
    {"claude-opus-4-20250514", kLHMax},
    {"claude-opus-4-1", kLHMax},
    {"claude-opus-4-1-20250805", kLHMax},
    {"claude-sonnet-4-5", kLHMax},
    {"claude-sonnet-4-5-20250929", kLHMax},
    {"claude-haiku-4-5", kLHMax},
    {"claude-haiku-4-5-20251001", kLHMax},
    {"claude-opus-4-5", kLMH},
    {"claude-opus-4-5-20251101", kLMH},
    {"claude-opus-4-6", kLMHMax},
    {"claude-sonnet-4-6", kLMHMax},
    {"claude-opus-4-7", kLMHXMax},
    {"anthropic/claude-sonnet-4", kLHMax},
    {"anthropic/claude-sonnet-4.5", kLHMax},
    {"anthropic/claude-opus-4.1", kLHMax},
    {"anthropic/claude-opus-4.5", kLMH},
    {"anthropic/claude-haiku-4.5", kLHMax},
    // Google
    {"gemini-2.5-pro", kLH},
    {"gemini-2.5-flash", kNLMH},
    {"gemini-2.5-flash-lite", kNLMH},
    {"gemini-2.5-flash-preview-09-2025", kNLMH},
    {"gemini-3-pro-preview", kLH},
    {"gemini-3-flash-preview", kMinLMH},
    {"gemini-3-5-pro", kLMH},
    {"gemini-3-5-flash", kMinLMH},
    {"gemini-3-5-flash-lite", kMinLMH},
    {"google/gemini-2.5-pro", kLH},
    {"google/gemini-2.5-flash", kNLMH},
    {"google/gemini-3-pro-preview", kLH},
    // DeepSeek
    {"deepseek-chat", kNLH},
    {"deepseek-reasoner", kH},
    {"deepseek-r1", kH},
    {"deepseek-v3.1", kNH},
    {"deepseek-v3.1-terminus", kNH},
    {"deepseek-v3.2", kNH},
    {"deepseek-v3.2-exp", kNH},
    {"deepseek-v4", kNHMax},
    {"deepseek-v4-pro", kH},
    {"deepseek-v4-flash", kNHMax},
    {"deepseek-ai/deepseek-r1", kH},
    {"deepseek-ai/deepseek-v3.1", kNH},
    {"deepseek-ai/deepseek-v3.2", kNH},
    {"deepseek-ai/deepseek-v4-pro", kH},
    {"deepseek/deepseek-chat-v3.1", kNH},
    {"deepseek/deepseek-r1", kH},
    {"accounts/fireworks/models/deepseek-v3p1", kNH},
    {"accounts/fireworks/models/deepseek-v3p2", kNH},
    // Qwen
    {"qwen3-8b", kNH},
    {"qwen3-14b", kNH},
    {"qwen3-32b", kNH},
    {"qwen3-30b-a3b", kNH},
    {"qwen3-235b-a22b", kNH},
    {"qwen3-235b-a22b-thinking-2507", kH},
    {"qwen3-next-80b-a3b-thinking", kH},
    {"qwen3-max", kNH},
    {"qwen3-max-preview", kNH},
    {"qwen-plus", kNH},
    {"qwen-plus-latest", kNH},
    {"qwen-flash", kNH},
    {"qwen-turbo", kNH},
    {"qwq-32b", kH},
    {"qwen/qwen3-32b", kNH},
    {"qwen/qwen3-235b-a22b", kNH},
    {"qwen/qwen3-max", kNH},
    {"qwen/qwen3.6-27b", kNDef},
    // Zhipu GLM
    {"glm-4.5", kNH},
    {"glm-4.5-air", kNH},
    {"glm-4.5v", kNH},
    {"glm-4.6", kNH},
    {"glm-4.6v", kNH},
    {"glm-4.7", kNH},
    {"glm-5", kNH},
    {"zai-org/glm-4.5", kNH},
    {"zai-org/glm-4.6", kNH},
    {"z-ai/glm-4.6", kNH},
    {"accounts/fireworks/models/glm-4p6", kNH},
    {"accounts/fireworks/models/glm-5p3", kNH},
    // Moonshot Kimi
    {"kimi-k2-thinking", kH},
    {"kimi-k2-thinking-turbo", kH},
    {"kimi-k2.5", kNH},
    {"moonshotai/kimi-k2-thinking", kH},
    {"moonshotai/kimi-k2.5", kNH},
    {"accounts/fireworks/models/kimi-k2-thinking", kH},
    // xAI
    {"grok-3-mini", kLH},
    {"grok-3-mini-fast", kLH},
    {"grok-4", kH},
    {"grok-4-fast-reasoning", kH},
    {"grok-code-fast-1", kH},
    {"x-ai/grok-3-mini", kLH},
    {"x-ai/grok-4", kH},
    // Others
    {"minimax-m2", kH},
    {"minimaxai/minimax-m2", kH},
    {"magistral-medium-latest", kH},
    {"magistral-small-latest", kH},
    {"doubao-seed-1-6", kMinLMH},
    {"doubao-seed-1-6-thinking", kMinLMH},
    {"doubao-seed-1-6-flash", kMinLMH},
    {"ernie-x1-turbo-32k", kH},
    {"hunyuan-t1-latest", kH},
    {"step-3", kH},
    {"sonar-reasoning-pro", kLMH},
    {"sonar-deep-research", kLMH},
};

// Built on the first call, with function-local static initialisation being thread-safe, and only
// read afterwards. The keys are views into the constexpr rows, which live for the whole program.
// For a duplicate id, emplace keeps the first row and ignores the later ones.
const std::unordered_map<std::string_view, std::uint8_t>& snapshot() {
  static const std::unordered_map<std::string_view, std::uint8_t> map = [] {
    std::unordered_map<std::string_view, std::uint8_t> m;
    m.reserve(std::size(kRows));
    for (const SnapshotRow& row : kRows) m.emplace(row.id, row.list);
    return m;
  }();
  return map;
}

// Only ASCII A to Z is folded. Every other byte, including UTF-8 sequences, passes through
// unchanged, so the lookup ignores case for ASCII letters only.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Copies the levels into owned strings the caller can keep. list is used as an unchecked index; it
// stays below kListCount because every value comes from an enumerator in kRows.
std::vector<std::string> levels_of(std::uint8_t list) {
  std::vector<std::string> out;
  for (std::string_view level : kLists[list]) out.emplace_back(level);
  return out;
}

}  // namespace

// Tries the whole lower-cased id first, then only the text after its last slash. For
// "Vendor/Team/Abc" the map is asked for "vendor/team/abc" and then "abc", never "team/abc". An id
// without a slash gets a single lookup.
std::optional<std::vector<std::string>> LookupSnapshotEfforts(std::string_view model) {
  const auto& map = snapshot();
  const std::string id = lower_ascii(model);
  if (auto it = map.find(id); it != map.end()) return levels_of(it->second);
  // Only the final segment is tried besides the whole id, never the id minus its first prefix.
  size_t slash = id.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // A trailing slash leaves an empty final segment, which matches none of the rows listed above.
  if (auto it = map.find(std::string_view(id).substr(slash + 1)); it != map.end()) return levels_of(it->second);
  return std::nullopt;
}

// Both views refer to static storage, so the spans stay valid for the whole program. The list view
// is indexed by the List enumerators, just as kLists is.
std::span<const std::span<const std::string_view>> SnapshotEffortLists() { return kLists; }
std::span<const SnapshotRow> SnapshotRows() { return kRows; }

}  // namespace quillary::config
