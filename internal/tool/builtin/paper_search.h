#pragma once
// rag_search: the passages of the selected papers that the retrieval service ranks highest for a
// query, each numbered for citation.

#include <memory>
#include <string>
#include <vector>

#include "tool/builtin/rag_core.h"
#include "tool/tool.h"

namespace quillary::tool::builtin {

class PaperSearch : public Tool {
 public:
  explicit PaperSearch(RagCore core) : core_(std::move(core)) {}

  std::string Description() const override;
  std::string Name() const override { return "rag_search"; }
  std::string Parameters() const override;
  // Never an error value: failures are results marked as errors.
  runtime::Result<tool::Result> Run(const runtime::Context& ctx, std::string_view arguments) override;

  const RagCore& core() const { return core_; }

 private:
  tool::Result search(const runtime::Context& ctx, const std::string& query);

  RagCore core_;
};

// `snippet_runes` below 1 means 2000.
std::shared_ptr<PaperSearch> NewPaperSearch(std::shared_ptr<Retriever> rt, int top_k, std::vector<std::string> paper_ids,
                                            int snippet_runes, int max_sources, std::shared_ptr<Collector> collector,
                                            double min_relevance, std::shared_ptr<const PaperNames> paper_names,
                                            std::vector<ToolOption> options = {});

}  // namespace quillary::tool::builtin
