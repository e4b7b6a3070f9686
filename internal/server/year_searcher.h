#pragma once
// The web year lookup of the metadata fill, over the "web_search_exa" tool of the MCP server
// "exa".

#include <memory>
#include <string>

#include "rag/metadata/year.h"

namespace quillary::mcp {
class Caller;
}

namespace quillary::server {

class mcpYearSearcher : public rag::metadata::YearSearcher {
 public:
  explicit mcpYearSearcher(std::shared_ptr<mcp::Caller> mgr);
  runtime::Result<std::string> Search(const runtime::Context& ctx, const std::string& query, int n) const override;

 private:
  std::shared_ptr<mcp::Caller> mgr_;
};

}  // namespace quillary::server
