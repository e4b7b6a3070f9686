/*
 * Adapts the retrieval-service client to the Retriever interface used by the paper tools. Each
 * method forwards its arguments unchanged, and results and errors pass straight back.
 */
#include "tool/builtin/retriever.h"

#include "rag/client.h"

namespace quillary::tool::builtin {
namespace {

class ClientAdapter : public Retriever {
 public:
  explicit ClientAdapter(rag::Client client) : client_(std::move(client)) {}

  runtime::Result<std::vector<rag::Chunk>> GetChunksByPaper(const runtime::Context& ctx,
                                                            const std::string& paper_id) override {
    return client_.GetChunksByPaper(ctx, paper_id);
  }
  runtime::Result<rag::ChunkPage> GetReadableChunksByPaper(const runtime::Context& ctx,
                                                           const std::string& paper_id) override {
    return client_.GetReadableChunksByPaper(ctx, paper_id);
  }
  runtime::Result<std::vector<rag::Result>> Search(const runtime::Context& ctx, const std::string& query,
                                                   const rag::Options& options) override {
    return client_.Search(ctx, query, options);
  }

 private:
  // Held by value; ClientRetriever copies the caller's client into it.
  rag::Client client_;
};

}  // namespace

std::shared_ptr<Retriever> ClientRetriever(const rag::Client& client) {
  return std::make_shared<ClientAdapter>(client);
}

}  // namespace quillary::tool::builtin
