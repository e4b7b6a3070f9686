#pragma once
// The state and texts shared by the paper search and read tools.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rag/records.h"
#include "rag/sources/source.h"
#include "tool/builtin/collector.h"
#include "tool/builtin/retriever.h"

namespace quillary::tool::builtin {

// Paper id -> display name; filled by the chat route before the turn starts, then only read.
using PaperNames = std::map<std::string, std::string>;

struct RagCore {
  std::shared_ptr<Retriever> rt;
  rag::Options opts;  // top-k and the selected paper ids, in selection order
  int snippet = 2000;  // characters of a snippet
  std::shared_ptr<Collector> col;
  std::shared_ptr<const PaperNames> paper_names;
  double min_relevance = 0;  // 0 or less: no gate
  int max_sources = 0;       // per turn, over both tools; 0 or less: no limit
  int read_page_size = 0;
  std::filesystem::path images_root;  // empty: no page images
  bool vision_ok = false;
  std::function<void()> on_vision_drop;
};

// Applied in order after every field of the core is set.
using ToolOption = std::function<void(RagCore&)>;
ToolOption WithImageInjection(std::filesystem::path images_root, bool vision_ok);
ToolOption WithVisionDropNotify(std::function<void()> fn);

// The first `n` characters and "…" when the text is longer; unchanged otherwise or when n <= 0.
std::string trunc_runes(std::string_view text, int n);
size_t rune_count(std::string_view text);

bool has_quality_flag(const std::vector<std::string>& flags, std::string_view flag);
// The paper tag of a numbered passage: its display name (or "论文"), "·表存疑" for a suspect table.
std::string env_tag(const RagCore& core, const std::string& paper_id, const std::vector<std::string>& flags);
std::string fragment_line(int cite, const std::string& tag);
// The numbers collected so far in the turn with their display names; empty when none.
std::string cite_map_line(const RagCore& core);

extern const std::string_view kCitationRules;
extern const std::string_view kNoPaperSelected;
extern const std::string_view kRetrievalWarmTimeout;

// Page images of the passages' pages, at most three per call. Only files inside the images root
// named by a safe paper id and image name are taken. Without vision, none, and the vision-drop
// notice when some were found.
std::vector<std::string> collect_page_images(const RagCore& core, const std::vector<rag::sources::Source>& sources);

}  // namespace quillary::tool::builtin
