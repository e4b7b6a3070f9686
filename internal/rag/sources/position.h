#pragma once
// Where a cited passage sits, as the user interface needs it to show the passage.

#include <string>
#include <vector>

#include "rag/records.h"
#include "runtime/json.h"

namespace quillary::rag::sources {

struct Position {
  std::string chunk_id;
  std::string paper_id;
  std::string paper_title;
  std::string file_url;  // the local API's route of the paper's file
  int page = 0;
  std::vector<double> bbox;
  std::string block_type;
  std::string section_title;
  std::vector<std::string> quality_flags;
  std::vector<std::string> quality_reasons;

  bool operator==(const Position&) const = default;
};

Position Resolve(const Chunk& chunk, const Paper& paper);

// Keys in member order; the optional ones left out when empty.
runtime::OrderedJson position_to_json(const Position& position);

}  // namespace quillary::rag::sources
