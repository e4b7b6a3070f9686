#pragma once
// The records the retrieval service answers with: papers, stored chunks and search hits.

#include <optional>
#include <string>
#include <vector>

namespace quillary::rag {

// One search hit.
struct Result {
  std::string chunk_id;
  std::string paper_id;
  std::string content;
  double score = 0;
  std::optional<double> rerank_score;  // set only when the service's reranker ran
  int page = 0;
  std::vector<double> bbox;
  std::string block_type;
  std::string section_title;
  std::vector<std::string> quality_flags;
  std::vector<std::string> quality_reasons;

  bool operator==(const Result&) const = default;
};

// One stored chunk. The text of `id` before its last ":" is the id of its paper.
struct Chunk {
  std::string id;
  std::string content;
  int page = 0;
  std::vector<double> bbox;
  std::string block_type;
  std::string section_title;
  std::vector<std::string> quality_flags;
  std::vector<std::string> quality_reasons;

  bool operator==(const Chunk&) const = default;
};

// The readable chunks of one paper with the paper's counts.
struct ChunkPage {
  std::vector<Chunk> chunks;
  int total = 0;
  int available_total = 0;
  int disabled_total = 0;

  bool operator==(const ChunkPage&) const = default;
};

// Members in the order of their JSON keys; every key is written.
struct Paper {
  std::string paper_id;
  std::string title;
  std::string authors;
  std::string abstract;
  std::vector<std::string> keywords;  // written as null when empty
  int year = 0;                       // 0 when unknown
  int total_pages = 0;
  std::string status;
  double metadata_confidence = 0;
  std::string metadata_source;
  std::string metadata_completion;  // "missing" for a paper the library does not know
  std::string file_path;

  bool operator==(const Paper&) const = default;
};

// Search options.
struct Options {
  int top_k = 0;                    // left out of the request when 0
  std::vector<std::string> paper_ids;  // left out of the request when empty
};

// The paper id a chunk id belongs to: the text before its last ":", or the whole id when there
// is none or it is at the start.
std::string paper_id_of_chunk(const std::string& chunk_id);

}  // namespace quillary::rag
