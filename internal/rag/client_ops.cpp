// The routes of the retrieval service, each one call through Do.

#include <map>
#include <set>

#include <fmt/format.h>

#include "rag/client.h"
#include "rag/records_json.h"
#include "runtime/json.h"

namespace quillary::rag {
namespace {

// An empty id would turn "/api/papers/{id}" into the route of the whole library.
runtime::Result<std::string> paper_segment(const std::string& paper_id) {
  if (paper_id.empty()) return runtime::fail("rag: empty paper id");
  return escape_path_segment(paper_id);
}

// Wraps only decoding failures with "rag: read {path}", so the message names the route whose
// answer could not be read.
template <class T>
runtime::Result<T> decoded(runtime::Result<T> value, const std::string& path) {
  if (!value) return std::unexpected(value.error().wrap(fmt::format("rag: read {}", path)));
  return value;
}

// An empty 200 body is a success that leaves the target at its zero value.
template <class T, class Decode>
runtime::Result<T> decode_body(const runtime::Result<std::string>& body, const std::string& path, Decode decode) {
  // Errors from Do pass through with their message unchanged, for example "rag: /api/papers/nope
  // 404 Not Found".
  if (!body) return std::unexpected(body.error());
  if (body->empty()) return T{};
  // The decoder sees only a non-empty body.
  return decoded<T>(decode(*body), path);
}

}  // namespace

runtime::Result<std::vector<Result>> Client::Search(const runtime::Context& ctx, const std::string& query,
                                                    const Options& options) const {
  std::string payload;
  // Any nlohmann exception while building or serialising the body becomes an error before anything
  // is sent.
  try {
    // The ordered object keeps insertion order, so the body reads {"query":"q","top_k":3} for
    // top_k 3 and no paper ids.
    runtime::OrderedJson body = runtime::OrderedJson::object();
    body["query"] = query;
    // Empty paper_ids and a top_k of 0 leave their keys out instead of sending them.
    if (!options.paper_ids.empty()) body["paper_ids"] = options.paper_ids;
    if (options.top_k != 0) body["top_k"] = options.top_k;
    payload = runtime::to_api_json(body);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(runtime::Error(e.what()).wrap("rag: marshal search"));
  }
  const std::string path = "/search";
  return decode_body<std::vector<Result>>(Do(ctx, "POST", path, payload), path, &decode_search_answer);
}

runtime::Result<std::vector<Chunk>> Client::GetChunks(const runtime::Context& ctx,
                                                      const std::vector<std::string>& chunk_ids) const {
  std::string payload;
  try {
    runtime::OrderedJson body = runtime::OrderedJson::object();
    // chunk_ids is sent even when it is empty; there is no early return here, unlike
    // GetSelectedPapers.
    body["chunk_ids"] = chunk_ids;
    payload = runtime::to_api_json(body);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(runtime::Error(e.what()).wrap("rag: marshal chunks"));
  }
  const std::string path = "/api/internal/chunks:batchGet";
  return decode_body<std::vector<Chunk>>(Do(ctx, "POST", path, payload), path, &decode_chunks_answer);
}

runtime::Result<std::vector<Chunk>> Client::GetChunksByPaper(const runtime::Context& ctx,
                                                             const std::string& paper_id) const {
  auto segment = paper_segment(paper_id);
  if (!segment) return std::unexpected(segment.error());
  const std::string path = "/api/internal/papers/" + *segment + "/chunks";
  return decode_body<std::vector<Chunk>>(Do(ctx, "GET", path), path, &decode_chunks_answer);
}

runtime::Result<ChunkPage> Client::GetReadableChunksByPaper(const runtime::Context& ctx,
                                                            const std::string& paper_id) const {
  auto segment = paper_segment(paper_id);
  if (!segment) return std::unexpected(segment.error());
  // The query string comes after the escaped segment; since escaping turns '?' into "%3F", an id
  // cannot add its own query.
  const std::string path = "/api/internal/papers/" + *segment + "/chunks?available_only=true";
  return decode_body<ChunkPage>(Do(ctx, "GET", path), path, &decode_chunk_page_answer);
}

runtime::Result<SelectedPapers> Client::GetSelectedPapers(const runtime::Context& ctx,
                                                          const std::vector<std::string>& paper_ids) const {
  SelectedPapers out;
  // No ids means no request at all, and library_size stays 0.
  if (paper_ids.empty()) return out;
  const std::string path = "/api/papers";
  // Fetches the whole library in one call and picks the requested papers out on the client side.
  auto library = decode_body<std::vector<Paper>>(Do(ctx, "GET", path), path, &decode_paper_list_answer);
  if (!library) return std::unexpected(library.error());
  // Counts every entry of the answer, including entries whose ids repeat.
  out.library_size = static_cast<int>(library->size());

  std::map<std::string, const Paper*> by_id;
  for (const auto& paper : *library) by_id[paper.paper_id] = &paper;  // a later entry wins
  std::set<std::string> taken;
  for (const auto& id : paper_ids) {
    // A repeated id is skipped, and its first occurrence fixes the order: {"b","a","b"} gives b,
    // then a.
    if (!taken.insert(id).second) continue;
    if (auto it = by_id.find(id); it != by_id.end()) {
      out.papers.push_back(*it->second);
    } else {
      // An id the library lacks still gets an entry, marked "missing", so each distinct requested
      // id appears exactly once.
      Paper stub;
      stub.paper_id = id;
      stub.metadata_completion = "missing";
      out.papers.push_back(std::move(stub));
    }
  }
  return out;
}

runtime::Result<Paper> Client::GetPaper(const runtime::Context& ctx, const std::string& paper_id) const {
  auto segment = paper_segment(paper_id);
  if (!segment) return std::unexpected(segment.error());
  const std::string path = "/api/papers/" + *segment;
  return decode_body<Paper>(Do(ctx, "GET", path), path, &decode_paper_answer);
}

runtime::Result<Paper> Client::UpdatePaper(const runtime::Context& ctx, const std::string& paper_id,
                                           const nlohmann::json& fields) const {
  auto segment = paper_segment(paper_id);
  if (!segment) return std::unexpected(segment.error());
  std::string payload;
  try {
    // Anything but an object is turned into a type_error, which the catch below reports, so arrays
    // or strings are never sent.
    if (!fields.is_object()) throw nlohmann::json::type_error::create(302, "fields must be a JSON object", nullptr);
    payload = runtime::to_api_json(fields);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(runtime::Error(e.what()).wrap("rag: marshal update paper"));
  }
  const std::string path = "/api/papers/" + *segment;
  return decode_body<Paper>(Do(ctx, "PATCH", path, payload), path, &decode_paper_answer);
}

runtime::Result<int> Client::BatchDeletePapers(const runtime::Context& ctx, const std::vector<std::string>& paper_ids,
                                               bool permanent) const {
  std::string payload;
  try {
    runtime::OrderedJson body = runtime::OrderedJson::object();
    body["paper_ids"] = paper_ids;
    // permanent is always written, so false is sent explicitly.
    body["permanent"] = permanent;
    payload = runtime::to_api_json(body);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(runtime::Error(e.what()).wrap("rag: marshal batch delete"));
  }
  const std::string path = "/api/papers/batch-delete";
  // An empty 200 body gives a count of 0.
  return decode_body<int>(Do(ctx, "POST", path, payload), path, &decode_deleted_count_answer);
}

runtime::Result<int> Client::EmptyTrash(const runtime::Context& ctx) const {
  const std::string path = "/api/papers/trash/empty";
  return decode_body<int>(Do(ctx, "DELETE", path), path, &decode_deleted_count_answer);
}

runtime::Result<void> Client::DeletePaperPermanent(const runtime::Context& ctx, const std::string& paper_id) const {
  auto segment = paper_segment(paper_id);
  if (!segment) return std::unexpected(segment.error());
  // Only success matters; the body of the answer is discarded.
  auto body = Do(ctx, "DELETE", "/api/papers/" + *segment + "/permanent");
  if (!body) return std::unexpected(body.error());
  return {};
}

}  // namespace quillary::rag
