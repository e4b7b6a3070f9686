#pragma once
// What the paper tools need of the retrieval service.

#include <memory>
#include <string>
#include <vector>

#include "rag/records.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::rag {
class Client;
}

namespace quillary::tool::builtin {

class Retriever {
 public:
  virtual ~Retriever() = default;
  virtual runtime::Result<std::vector<rag::Chunk>> GetChunksByPaper(const runtime::Context& ctx,
                                                                    const std::string& paper_id) = 0;
  virtual runtime::Result<rag::ChunkPage> GetReadableChunksByPaper(const runtime::Context& ctx,
                                                                   const std::string& paper_id) = 0;
  virtual runtime::Result<std::vector<rag::Result>> Search(const runtime::Context& ctx, const std::string& query,
                                                           const rag::Options& options) = 0;
};

// The retrieval-service client as a Retriever (the client is copied; copies share its HTTP client).
std::shared_ptr<Retriever> ClientRetriever(const rag::Client& client);

}  // namespace quillary::tool::builtin
