#pragma once
// rag_read: pages through the readable passages of one selected paper in document order, each
// numbered for citation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/builtin/rag_core.h"
#include "tool/tool.h"

namespace quillary::tool::builtin {

class PaperRead : public Tool {
 public:
  explicit PaperRead(RagCore core) : core_(std::move(core)) {}

  std::string Description() const override;
  std::string Name() const override { return "rag_read"; }
  std::string Parameters() const override;
  // Never an error value: failures are results marked as errors.
  runtime::Result<tool::Result> Run(const runtime::Context& ctx, std::string_view arguments) override;

  const RagCore& core() const { return core_; }

 private:
  tool::Result read(const runtime::Context& ctx, std::string paper_id, std::int64_t offset);

  RagCore core_;
};

// `snippet_runes` below 1 means 2000; `read_page_size` below 1 means `top_k`.
std::shared_ptr<PaperRead> NewPaperRead(std::shared_ptr<Retriever> rt, int top_k, std::vector<std::string> paper_ids,
                                        int snippet_runes, int max_sources, int read_page_size,
                                        std::shared_ptr<Collector> collector,
                                        std::shared_ptr<const PaperNames> paper_names,
                                        std::vector<ToolOption> options = {});

}  // namespace quillary::tool::builtin
