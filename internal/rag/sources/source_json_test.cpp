/*
 * Pins the exact encoded text of a fully populated Source, including key order and the trimmed
 * integral doubles. It checks that parsing that text gives back an equal Source. It also checks
 * that a default Source encodes only its required keys, and that a wrong-typed member makes
 * decoding fail.
 */
#include "rag/sources/source_json.h"

#include <gtest/gtest.h>

namespace quillary::rag::sources {
namespace {

TEST(SourceJson, AllMembersInDeclarationOrderAndRoundTrip) {
  Source s{"p:1", "p", "Title", "paper", 3, {0.5, 1, 2, 3.25}, "table", "Intro", {"table_suspect"}, {"why"},
           1.5, 0.25, 2, "snip", "full"};
  std::string text = runtime::to_api_json(source_to_json(s));
  EXPECT_EQ(text,
            R"({"chunk_id":"p:1","paper_id":"p","paper_title":"Title","level":"paper","page":3,)"
            R"("bbox":[0.5,1,2,3.25],"block_type":"table","section_title":"Intro","quality_flags":["table_suspect"],)"
            R"("quality_reasons":["why"],"score":1.5,"rerank_score":0.25,"cite_index":2,"snippet":"snip","content":"full"})");
  auto back = source_from_json(*runtime::parse_json(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(SourceJson, EmptyOptionalsLeftOutAndRequiredKept) {
  EXPECT_EQ(runtime::to_api_json(source_to_json(Source{})),
            R"({"chunk_id":"","paper_id":"","page":0,"score":0,"cite_index":0,"snippet":""})");
  // A string where page expects a number makes get<T> throw, so the Result is an error rather than
  // a partial Source.
  EXPECT_FALSE(source_from_json(*runtime::parse_json(R"({"page":"three"})")));
}

}  // namespace
}  // namespace quillary::rag::sources
