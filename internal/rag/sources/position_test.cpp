/*
 * Checks Resolve and position_to_json on a full chunk whose paper id holds a slash, and on empty
 * records, where only the five fixed keys are written.
 */
#include "rag/sources/position.h"

#include <gtest/gtest.h>

namespace quillary::rag::sources {
namespace {

TEST(Resolve, PositionFromChunkAndPaper) {
  // Brace order follows Chunk's members: id, content, page, bbox, block type, section, flags,
  // reasons.
  Chunk c{"p/1:3", "text", 4, {0.5, 1, 2, 3}, "table", "Results", {"table_suspect"}, {"ragged"}};
  Paper p;
  p.paper_id = "p/1";
  p.title = "Title";
  auto pos = Resolve(c, p);
  EXPECT_EQ(pos.file_url, "/api/papers/p%2F1/file");
  EXPECT_EQ(runtime::to_api_json(position_to_json(pos)),
            R"({"chunk_id":"p/1:3","paper_id":"p/1","paper_title":"Title","file_url":"/api/papers/p%2F1/file",)"
            R"("page":4,"bbox":[0.5,1,2,3],"block_type":"table","section_title":"Results",)"
            R"("quality_flags":["table_suspect"],"quality_reasons":["ragged"]})");
  EXPECT_EQ(runtime::to_api_json(position_to_json(Resolve(Chunk{.id = "c"}, Paper{.paper_id = "p"}))),
            R"({"chunk_id":"c","paper_id":"p","paper_title":"","file_url":"/api/papers/p/file","page":0})");
}

}  // namespace
}  // namespace quillary::rag::sources
