#pragma once
// Client of the local retrieval service: paper search, chunk reads, the paper list and single
// papers, metadata updates, deletion and the trash. Every call retries transport failures and
// 5xx answers, and waits for the service to come back while the server's restart grace window
// is open.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rag/http_client.h"
#include "rag/records.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/log.h"

namespace quillary::rag {

// Payload of an answer whose status was not 200.
struct StatusError {
  int status = 0;
};

// Payload of the error returned when the grace window closed while waiting for the service; the
// last failure stays reachable beneath it.
struct WarmWaitTimeout {};

inline constexpr std::string_view kWarmWaitTimedOut = "rag: warm wait timed out";

bool is_transport_failure(const runtime::Error& err);
bool is_warm_wait_timeout(const runtime::Error& err);
// The status of a non-200 answer anywhere in the chain.
std::optional<int> status_of(const runtime::Error& err);

struct ClientHooks {
  // Told before each repeated attempt: path, the coming attempt, the most attempts, the failure.
  std::function<void(const std::string& path, int next_attempt, int max_attempts, const runtime::Error& err)>
      on_retry;
  // True while the server's restart grace window for the service is open.
  std::function<bool()> grace_active;
  // Told when a request starts waiting for the service to come back.
  std::function<void(const std::string& path)> on_warm_wait;
  // Told when such a wait ends without success.
  std::function<void(const std::string& path)> on_warm_timeout;
};

struct SelectedPapers {
  std::vector<Paper> papers;  // in the requested order, without repeats
  int library_size = 0;       // entries of the library's answer
};

class Client {
 public:
  // `base_url` loses its trailing "/" characters. The HTTP client is shared by the copies.
  Client(std::string base_url, std::shared_ptr<const HttpClient> http, ClientHooks hooks = {});

  // A copy for one chat turn: same base URL, HTTP client, OnRetry and GraceActive, with the
  // turn's own warm-wait notices.
  Client for_turn(std::function<void(const std::string&)> on_warm_wait,
                  std::function<void(const std::string&)> on_warm_timeout) const;

  // Retry pauses go through `clock`, which must outlive the client.
  void set_clock(runtime::Clock& clock) { clock_ = &clock; }
  void set_logger(runtime::Logger logger) { logger_ = std::move(logger); }

  const std::string& base_url() const { return base_url_; }
  const ClientHooks& hooks() const { return hooks_; }
  const std::shared_ptr<const HttpClient>& http() const { return http_; }

  runtime::Result<std::vector<Result>> Search(const runtime::Context& ctx, const std::string& query,
                                              const Options& options) const;
  runtime::Result<std::vector<Chunk>> GetChunks(const runtime::Context& ctx,
                                                const std::vector<std::string>& chunk_ids) const;
  runtime::Result<std::vector<Chunk>> GetChunksByPaper(const runtime::Context& ctx, const std::string& paper_id) const;
  runtime::Result<ChunkPage> GetReadableChunksByPaper(const runtime::Context& ctx, const std::string& paper_id) const;
  runtime::Result<SelectedPapers> GetSelectedPapers(const runtime::Context& ctx,
                                                    const std::vector<std::string>& paper_ids) const;
  runtime::Result<Paper> GetPaper(const runtime::Context& ctx, const std::string& paper_id) const;
  // `fields` is a JSON object of the fields to change.
  runtime::Result<Paper> UpdatePaper(const runtime::Context& ctx, const std::string& paper_id,
                                     const nlohmann::json& fields) const;
  runtime::Result<int> BatchDeletePapers(const runtime::Context& ctx, const std::vector<std::string>& paper_ids,
                                         bool permanent) const;
  runtime::Result<int> EmptyTrash(const runtime::Context& ctx) const;
  runtime::Result<void> DeletePaperPermanent(const runtime::Context& ctx, const std::string& paper_id) const;

  // One call with retries and the warm wait. `path` starts with "/" and carries identifiers
  // already escaped (escape_path_segment). Gives the body of the 200 answer, capped.
  runtime::Result<std::string> Do(const runtime::Context& ctx, std::string_view method, const std::string& path,
                                  const std::optional<std::string>& body = std::nullopt) const;
  // One call with up to three attempts, no warm wait.
  runtime::Result<std::string> DoRequest(const runtime::Context& ctx, std::string_view method,
                                         const std::string& path, const std::optional<std::string>& body) const;

  static constexpr int kMaxAttempts = 3;

 private:
  std::string base_url_;
  std::shared_ptr<const HttpClient> http_;
  ClientHooks hooks_;
  runtime::Clock* clock_;
  std::optional<runtime::Logger> logger_;

  const runtime::Logger& log() const;
};

// Percent-encodes an identifier as one path segment: everything but letters, digits and "-._~"
// is escaped, and so are the dots of a "." or ".." segment, so no identifier can change the route.
std::string escape_path_segment(std::string_view id);

}  // namespace quillary::rag
