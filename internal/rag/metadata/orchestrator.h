#pragma once
// Fills the stored metadata of papers already in the retrieval service: rules plus the model
// over the first chunks, the year from strong signals or a web lookup, written back as
// "ai-rag". One paper at a time, or a list through a bounded worker pool with a circuit breaker.
// Papers whose metadata a user edited ("manual") are never changed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "provider/provider.h"
#include "rag/client.h"
#include "rag/metadata/record_queue.h"
#include "rag/metadata/rules.h"
#include "rag/metadata/year.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/log.h"

namespace quillary::rag::metadata {

inline constexpr std::string_view kNoChunksText = "metadata: 论文无分块数据,请删除后重新导入";
inline constexpr std::string_view kNoChunksCode = "metadata_no_chunks";
bool isNoChunks(const runtime::Error& err);

std::string Completion(const Extraction& e);
std::string yearStatus(int year, bool searchFailed);
std::pair<std::vector<Block>, std::string> blocksFromChunks(const std::vector<Chunk>& chunks);
std::vector<Block> chunkToBlocks(std::string_view content, bool isHeading);
std::string firstChunksText(const std::vector<Chunk>& chunks, size_t n);

class Orchestrator;
struct CircuitState;

// One list run. Read records until nothing comes back; dropping the run cancels what is left
// and waits for its tasks.
class FillStream {
 public:
  ~FillStream();
  std::optional<nlohmann::json> Receive(const runtime::Context& ctx) { return queue_->Receive(ctx); }
  // True once every record was read; a Receive that came back empty before then timed out.
  bool closed() const { return queue_->closed(); }

 private:
  friend class Orchestrator;
  FillStream() = default;
  std::shared_ptr<RecordQueue> queue_ = std::make_shared<RecordQueue>();
  runtime::Context ctx_;
  std::jthread dispatcher_;
};

class Orchestrator {
 public:
  // `p` may be null (rules only), `year` absent (no web lookup); concurrency ≤ 0 means 3.
  // `clock` paces the retry waits and must outlive the orchestrator and its runs.
  Orchestrator(std::shared_ptr<const Client> rt, std::shared_ptr<const provider::Provider> p, int concurrency,
               std::optional<YearFiller> year, runtime::Clock& clock = runtime::real_clock(),
               runtime::Logger logger = runtime::logger());

  runtime::Result<Paper> FillExisting(const runtime::Context& ctx, bool force, const Paper& paper) const;
  std::unique_ptr<FillStream> Stream(const runtime::Context& ctx, std::vector<std::string> paperIDs,
                                     bool force) const;

  int concurrency() const { return concurrency_; }

  struct Attempt;
  struct YearStep;

 private:
  struct ExtractOutcome;
  ExtractOutcome extract(const runtime::Context& ctx, const Paper& paper) const;
  Attempt attempts(const runtime::Context& ctx, const Paper& paper, bool logEach) const;
  runtime::Result<Paper> apply(const runtime::Context& ctx, bool force, const Paper& paper,
                               const Extraction& e) const;
  runtime::Result<YearStep> fillYear(const runtime::Context& ctx, int candidate, const Paper& paper) const;
  void runWorker(const runtime::Context& ctx, const std::string& id, bool force, RecordQueue& queue,
                 CircuitState& circuit) const;

  std::shared_ptr<const Client> rt_;
  std::shared_ptr<const provider::Provider> p_;
  int concurrency_;
  std::optional<YearFiller> year_;
  runtime::Clock* clock_;
  runtime::Logger logger_;
};

}  // namespace quillary::rag::metadata
