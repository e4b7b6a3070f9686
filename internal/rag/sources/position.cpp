/*
 * Builds a Position from a chunk and its paper and writes it as JSON. Resolve copies the chunk's
 * location and quality fields and the paper's id and title, and derives file_url from the escaped
 * paper id.
 */
#include "rag/sources/position.h"

#include "rag/client.h"
#include "rag/records_json.h"

namespace quillary::rag::sources {

Position Resolve(const Chunk& chunk, const Paper& paper) {
  Position p;
  p.chunk_id = chunk.id;
  p.paper_id = paper.paper_id;
  p.paper_title = paper.title;
  // The id goes into a route of the local API, escaped like every identifier in a path.
  p.file_url = "/api/papers/" + escape_path_segment(paper.paper_id) + "/file";
  p.page = chunk.page;
  p.bbox = chunk.bbox;
  p.block_type = chunk.block_type;
  p.section_title = chunk.section_title;
  p.quality_flags = chunk.quality_flags;
  p.quality_reasons = chunk.quality_reasons;
  return p;
}

runtime::OrderedJson position_to_json(const Position& p) {
  runtime::OrderedJson j = runtime::OrderedJson::object();
  j["chunk_id"] = p.chunk_id;
  j["paper_id"] = p.paper_id;
  j["paper_title"] = p.paper_title;
  j["file_url"] = p.file_url;
  j["page"] = p.page;
  if (!p.bbox.empty()) {
    // Values go through json_number, so 1.0 is written 1 and 0.5 stays 0.5; an empty box leaves
    // the key out.
    auto& box = j["bbox"] = runtime::OrderedJson::array();
    for (double v : p.bbox) box.push_back(json_number(v));
  }
  if (!p.block_type.empty()) j["block_type"] = p.block_type;
  if (!p.section_title.empty()) j["section_title"] = p.section_title;
  if (!p.quality_flags.empty()) j["quality_flags"] = p.quality_flags;
  if (!p.quality_reasons.empty()) j["quality_reasons"] = p.quality_reasons;
  return j;
}

}  // namespace quillary::rag::sources
