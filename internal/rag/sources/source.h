#pragma once
// A cited passage: made by the paper tools, stored with the assistant message that cites it and
// sent to the user interface.

#include <optional>
#include <string>
#include <vector>

namespace quillary::rag::sources {

// Members are declared in the order of their JSON keys.
struct Source {
  std::string chunk_id;
  std::string paper_id;
  std::string paper_title;  // filled by the chat route, empty from the tools
  std::string level;        // "" for a passage, "paper" for a whole paper
  int page = 0;             // 0 or less when the service gives none
  std::vector<double> bbox;
  std::string block_type;
  std::string section_title;
  std::vector<std::string> quality_flags;
  std::vector<std::string> quality_reasons;
  double score = 0;
  std::optional<double> rerank_score;
  int cite_index = 0;  // from 1, unique within a turn
  std::string snippet;
  std::string content;

  bool operator==(const Source&) const = default;
};

}  // namespace quillary::rag::sources
