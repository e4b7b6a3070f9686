/*
 * Converts between the retrieval service's JSON and the records of records.h. The from_json
 * functions fill a default record through read, which leaves missing or null keys untouched and
 * throws on a wrong type. decode_object and decode_list turn that throw, or a value of the wrong
 * kind, into an error named after what was being read. The decode_*_answer functions parse a whole
 * body and take the list or counts from their keys. The to_json functions write the records back
 * in member order, with json_number keeping integral values free of a fraction.
 */
#include "rag/records_json.h"

#include <cmath>

namespace quillary::rag {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Throws nlohmann's type error on a member of the wrong type; the callers catch it.
template <class T>
void read(const Json& json, const char* key, T& out) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return;
  out = it->get<T>();
}

// Sets the optional only when the key holds a non-null value, so an absent rerank_score stays
// unset rather than becoming 0.
void read(const Json& json, const char* key, std::optional<double>& out) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return;
  out = it->get<double>();
}

template <class T, class Fill>
runtime::Result<T> decode_object(const Json& json, const char* what, Fill fill) {
  // A null value gives an empty record, not an error; any other non-object fails.
  if (json.is_null()) return T{};
  if (!json.is_object()) return runtime::fail(std::string(what) + ": not a JSON object");
  T out;
  try {
    fill(json, out);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string(what) + ": " + e.what());
  }
  return out;
}

template <class T>
runtime::Result<std::vector<T>> decode_list(const Json& json, const char* what,
                                            runtime::Result<T> (*one)(const Json&)) {
  std::vector<T> out;
  // A null list is empty. The first item that fails to decode fails the whole list, and the items
  // decoded before it are dropped.
  if (json.is_null()) return out;
  if (!json.is_array()) return runtime::fail(std::string(what) + ": not a JSON array");
  out.reserve(json.size());
  for (const auto& item : json) {
    auto decoded = one(item);
    if (!decoded) return std::unexpected(decoded.error());
    out.push_back(std::move(*decoded));
  }
  return out;
}

runtime::Result<Json> parse_object_body(std::string_view body) {
  auto json = runtime::parse_json(body);
  if (!json) return json;
  // Null passes so that member below yields null and the lists come out empty; an array or scalar
  // body is an error.
  if (!json->is_object() && !json->is_null()) return runtime::fail("answer is not a JSON object");
  return json;
}

const Json& member(const Json& object, const char* key) {
  // A shared null returned by reference for a missing key or a non-object input, which decode_list
  // reads as an empty list.
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

OrderedJson number_list(const std::vector<double>& values) {
  OrderedJson list = OrderedJson::array();
  for (double v : values) list.push_back(json_number(v));
  return list;
}

}  // namespace

OrderedJson json_number(double value) {
  // Finite whole values under 1e15 in magnitude become integers so that they print without a
  // fraction: 1.0 is written 1, while 0.5 and larger values keep double form.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return static_cast<long long>(value);
  }
  return value;
}

std::string paper_id_of_chunk(const std::string& chunk_id) {
  // Cuts at the last colon: "p/1:3" gives "p/1" and "a:b:c" gives "a:b"; no colon, or one at index
  // 0 as in ":x", returns the id unchanged.
  auto colon = chunk_id.rfind(':');
  if (colon == std::string::npos || colon == 0) return chunk_id;
  return chunk_id.substr(0, colon);
}

runtime::Result<Result> result_from_json(const Json& json) {
  return decode_object<Result>(json, "result", [](const Json& j, Result& r) {
    read(j, "chunk_id", r.chunk_id);
    read(j, "paper_id", r.paper_id);
    read(j, "content", r.content);
    read(j, "score", r.score);
    read(j, "rerank_score", r.rerank_score);
    read(j, "page", r.page);
    read(j, "bbox", r.bbox);
    read(j, "block_type", r.block_type);
    read(j, "section_title", r.section_title);
    read(j, "quality_flags", r.quality_flags);
    read(j, "quality_reasons", r.quality_reasons);
  });
}

runtime::Result<Chunk> chunk_from_json(const Json& json) {
  return decode_object<Chunk>(json, "chunk", [](const Json& j, Chunk& c) {
    read(j, "id", c.id);
    read(j, "content", c.content);
    read(j, "page", c.page);
    read(j, "bbox", c.bbox);
    read(j, "block_type", c.block_type);
    read(j, "section_title", c.section_title);
    read(j, "quality_flags", c.quality_flags);
    read(j, "quality_reasons", c.quality_reasons);
  });
}

runtime::Result<Paper> paper_from_json(const Json& json) {
  return decode_object<Paper>(json, "paper", [](const Json& j, Paper& p) {
    read(j, "paper_id", p.paper_id);
    read(j, "title", p.title);
    read(j, "authors", p.authors);
    read(j, "abstract", p.abstract);
    read(j, "keywords", p.keywords);
    read(j, "year", p.year);
    read(j, "total_pages", p.total_pages);
    read(j, "status", p.status);
    read(j, "metadata_confidence", p.metadata_confidence);
    read(j, "metadata_source", p.metadata_source);
    read(j, "metadata_completion", p.metadata_completion);
    read(j, "file_path", p.file_path);
  });
}

OrderedJson paper_to_json(const Paper& p) {
  OrderedJson j = OrderedJson::object();
  j["paper_id"] = p.paper_id;
  j["title"] = p.title;
  j["authors"] = p.authors;
  j["abstract"] = p.abstract;
  // Empty keywords are written as null, not [], which the stub lines of the selected-papers block
  // rely on.
  j["keywords"] = p.keywords.empty() ? OrderedJson(nullptr) : OrderedJson(p.keywords);
  j["year"] = p.year;
  j["total_pages"] = p.total_pages;
  j["status"] = p.status;
  // Goes through json_number, so a confidence of 0 is written 0 and 0.5 stays 0.5.
  j["metadata_confidence"] = json_number(p.metadata_confidence);
  j["metadata_source"] = p.metadata_source;
  j["metadata_completion"] = p.metadata_completion;
  j["file_path"] = p.file_path;
  return j;
}

OrderedJson chunk_to_json(const Chunk& c) {
  OrderedJson j = OrderedJson::object();
  j["id"] = c.id;
  j["content"] = c.content;
  j["page"] = c.page;
  // Optional keys are left out when empty, unlike paper_to_json, which writes every key.
  if (!c.bbox.empty()) j["bbox"] = number_list(c.bbox);
  if (!c.block_type.empty()) j["block_type"] = c.block_type;
  if (!c.section_title.empty()) j["section_title"] = c.section_title;
  if (!c.quality_flags.empty()) j["quality_flags"] = c.quality_flags;
  if (!c.quality_reasons.empty()) j["quality_reasons"] = c.quality_reasons;
  return j;
}

OrderedJson result_to_json(const Result& r) {
  OrderedJson j = OrderedJson::object();
  j["chunk_id"] = r.chunk_id;
  j["paper_id"] = r.paper_id;
  j["content"] = r.content;
  j["score"] = json_number(r.score);
  // Written whenever set, so a reranker score of 0 still appears, while an unset one leaves the
  // key out.
  if (r.rerank_score) j["rerank_score"] = json_number(*r.rerank_score);
  j["page"] = r.page;
  if (!r.bbox.empty()) j["bbox"] = number_list(r.bbox);
  if (!r.block_type.empty()) j["block_type"] = r.block_type;
  if (!r.section_title.empty()) j["section_title"] = r.section_title;
  if (!r.quality_flags.empty()) j["quality_flags"] = r.quality_flags;
  if (!r.quality_reasons.empty()) j["quality_reasons"] = r.quality_reasons;
  return j;
}

runtime::Result<std::vector<Result>> decode_search_answer(std::string_view body) {
  auto json = parse_object_body(body);
  if (!json) return std::unexpected(json.error());
  // A body without "results", or a null body, gives an empty list rather than an error.
  return decode_list<Result>(member(*json, "results"), "results", &result_from_json);
}

runtime::Result<std::vector<Chunk>> decode_chunks_answer(std::string_view body) {
  auto json = parse_object_body(body);
  if (!json) return std::unexpected(json.error());
  return decode_list<Chunk>(member(*json, "chunks"), "chunks", &chunk_from_json);
}

runtime::Result<ChunkPage> decode_chunk_page_answer(std::string_view body) {
  auto json = parse_object_body(body);
  if (!json) return std::unexpected(json.error());
  ChunkPage page;
  auto chunks = decode_list<Chunk>(member(*json, "chunks"), "chunks", &chunk_from_json);
  if (!chunks) return std::unexpected(chunks.error());
  page.chunks = std::move(*chunks);
  // Counts are read only from an object body, so a null body keeps them at 0. A count of the wrong
  // type fails with a "chunk page: " error even after the chunks have decoded.
  try {
    if (json->is_object()) {
      read(*json, "total", page.total);
      read(*json, "available_total", page.available_total);
      read(*json, "disabled_total", page.disabled_total);
    }
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("chunk page: ") + e.what());
  }
  return page;
}

runtime::Result<std::vector<Paper>> decode_paper_list_answer(std::string_view body) {
  // The paper list is a top-level array, so parse_object_body is not used here; a null body gives
  // an empty list and an object body an error.
  auto json = runtime::parse_json(body);
  if (!json) return std::unexpected(json.error());
  return decode_list<Paper>(*json, "papers", &paper_from_json);
}

runtime::Result<Paper> decode_paper_answer(std::string_view body) {
  auto json = runtime::parse_json(body);
  if (!json) return std::unexpected(json.error());
  // A null body gives a default Paper; any other non-object fails with "paper: not a JSON object".
  return paper_from_json(*json);
}

runtime::Result<int> decode_deleted_count_answer(std::string_view body) {
  auto json = parse_object_body(body);
  if (!json) return std::unexpected(json.error());
  int count = 0;
  try {
    // A null body or a missing key means 0 deleted.
    if (json->is_object()) read(*json, "deleted_count", count);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("deleted_count: ") + e.what());
  }
  return count;
}

}  // namespace quillary::rag
