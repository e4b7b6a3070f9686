/*
 * Converts a Source to an ordered JSON object and back. source_to_json always writes the required
 * members and writes each optional one only when it is non-empty or set. Doubles go through
 * number() so that integral values print without a fraction. source_from_json fills a default
 * Source key by key through read(), and turns any nlohmann exception into a failed Result that
 * carries the library's message.
 */
#include "rag/sources/source_json.h"

#include <cmath>

namespace quillary::rag::sources {
namespace {

// Integral floats are written without a fraction ("3", not "3.0"), as the peers expect.
runtime::OrderedJson number(double v) {
  // A finite whole value below 1e15 in magnitude becomes an integer, so 3.0 is written as 3. A
  // value such as 3.25, 1e20, NaN or infinity stays a double.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return static_cast<long long>(v);
  return v;
}

template <class T>
void read(const runtime::Json& json, const char* key, T& out) {
  // A missing or null key returns early and leaves `out` at its prior value, which is the Source's
  // default here.
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return;
  // This throws a nlohmann exception when the stored type does not convert to T. source_from_json
  // catches it and turns it into a failure.
  out = it->get<T>();
}

}  // namespace

runtime::OrderedJson source_to_json(const Source& s) {
  runtime::OrderedJson j = runtime::OrderedJson::object();
  j["chunk_id"] = s.chunk_id;
  j["paper_id"] = s.paper_id;
  if (!s.paper_title.empty()) j["paper_title"] = s.paper_title;
  if (!s.level.empty()) j["level"] = s.level;
  j["page"] = s.page;
  // With bbox {0.5, 1, 2, 3.25}, this writes [0.5,1,2,3.25], because each coordinate goes through
  // number().
  if (!s.bbox.empty()) {
    auto& box = j["bbox"] = runtime::OrderedJson::array();
    for (double v : s.bbox) box.push_back(number(v));
  }
  if (!s.block_type.empty()) j["block_type"] = s.block_type;
  if (!s.section_title.empty()) j["section_title"] = s.section_title;
  if (!s.quality_flags.empty()) j["quality_flags"] = s.quality_flags;
  if (!s.quality_reasons.empty()) j["quality_reasons"] = s.quality_reasons;
  // score, page, cite_index and snippet are written even when they are zero or empty. Only the
  // other members are optional.
  j["score"] = number(s.score);
  // Whether this is written depends on the optional being engaged, not on its value, so an engaged
  // 0.0 is still written as 0.
  if (s.rerank_score) j["rerank_score"] = number(*s.rerank_score);
  j["cite_index"] = s.cite_index;
  j["snippet"] = s.snippet;
  if (!s.content.empty()) j["content"] = s.content;
  return j;
}

runtime::Result<Source> source_from_json(const runtime::Json& json) {
  // An array or scalar input fails here before any member is read.
  if (!json.is_object()) return runtime::fail("source: not a JSON object");
  Source s;
  try {
    read(json, "chunk_id", s.chunk_id);
    read(json, "paper_id", s.paper_id);
    read(json, "paper_title", s.paper_title);
    read(json, "level", s.level);
    read(json, "page", s.page);
    read(json, "bbox", s.bbox);
    read(json, "block_type", s.block_type);
    read(json, "section_title", s.section_title);
    read(json, "quality_flags", s.quality_flags);
    read(json, "quality_reasons", s.quality_reasons);
    read(json, "score", s.score);
    // rerank_score is read by hand into the optional: a present number engages it, and an absent
    // or null key leaves it empty.
    if (auto it = json.find("rerank_score"); it != json.end() && !it->is_null()) {
      s.rerank_score = it->get<double>();
    }
    read(json, "cite_index", s.cite_index);
    read(json, "snippet", s.snippet);
    read(json, "content", s.content);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("source: ") + e.what());
  }
  return s;
}

}  // namespace quillary::rag::sources
