#pragma once
// JSON forms of the retrieval service's records. Unknown keys are ignored, missing or null keys
// keep their zero value, and a key of the wrong type is an error.

#include <string_view>
#include <vector>

#include "rag/records.h"
#include "runtime/json.h"

namespace quillary::rag {

runtime::Result<Result> result_from_json(const runtime::Json& json);
runtime::Result<Chunk> chunk_from_json(const runtime::Json& json);
runtime::Result<Paper> paper_from_json(const runtime::Json& json);

// Every key, in the record's order; "keywords" is null when there are none.
runtime::OrderedJson paper_to_json(const Paper& paper);
runtime::OrderedJson chunk_to_json(const Chunk& chunk);
runtime::OrderedJson result_to_json(const Result& result);

// Answer bodies of the routes the client uses.
runtime::Result<std::vector<Result>> decode_search_answer(std::string_view body);    // {"results": [...]}
runtime::Result<std::vector<Chunk>> decode_chunks_answer(std::string_view body);     // {"chunks": [...]}
runtime::Result<ChunkPage> decode_chunk_page_answer(std::string_view body);
runtime::Result<std::vector<Paper>> decode_paper_list_answer(std::string_view body);  // [...]
runtime::Result<Paper> decode_paper_answer(std::string_view body);
runtime::Result<int> decode_deleted_count_answer(std::string_view body);  // {"deleted_count": n}

// A number as the service's peers write it: integral values without a fraction.
runtime::OrderedJson json_number(double value);

}  // namespace quillary::rag
