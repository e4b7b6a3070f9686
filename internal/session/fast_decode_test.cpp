// The fast line reader must give exactly what the general decoder gives, or decline.
#include "provider/message_json.h"
#include "session/fast_decode.h"
#include "session/message_log.h"
#include "session/test_helpers.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

// Fills every member with awkward values: quotes, backslashes, U+2028, non-ASCII text, a negative
// and a 1e20 bbox entry, and empty strings. Each member type thus passes through the fast reader
// at least once.
Message everything() {
  Message m = msg("assistant", "答案 <b>[1]</b> \"q\" \\ \u2028 end", "0011223344556677", "8899aabbccddeeff");
  m.thinking = "think\n\ttab";
  m.tool_calls = {{"c1", "rag_search", R"({"q":"x\u00e9"})"}, {"c2", "mcp", ""}};
  m.tool_call_id = "call";
  m.name = "tool";
  m.model = "model";
  m.usage = provider::Usage{100, 20, 30, 70};
  m.context_stats = provider::ContextStats{
      .total_tokens = 5, .context_window = 128000, .segments = {{"system", "系统", 3, 60.5}, {"rest", "其他", 2, 40}},
      .cache_hit_rate = 0.457};
  m.images = {"images/a.png", "b.png"};
  m.image_refs = {"/tmp/p1.png"};
  m.assets = {{"file", "a.pdf", "assets/a.pdf", 1234}, {"file", "b", "assets/b", 0}};
  m.kind = "msg";
  m.first_kept_id = "first";
  rag::sources::Source s;
  s.chunk_id = "c";
  s.paper_id = "p";
  s.paper_title = "Title";
  s.level = "paper";
  s.page = 3;
  s.bbox = {1, 2.5, -3, 1e20};
  s.block_type = "text";
  s.section_title = "Intro";
  s.quality_flags = {"table_suspect"};
  s.quality_reasons = {"why"};
  s.score = 0.75;
  s.rerank_score = 2;
  s.cite_index = 1;
  s.snippet = "snip";
  s.content = "content";
  m.sources = {s, rag::sources::Source{.chunk_id = "d", .paper_id = "q", .cite_index = 2}};
  m.cite = provider::CiteStats{1, 2, 3, true, true};
  m.artifacts = {{"a1", "chart", "c.png", "artifacts/c.png", 99, {{"k", "v"}, {"a", "b"}}}};
  m.ref_checks = {{"excerpt", "mismatch", {{"year", "mismatch", "2020", "2021"}, {"title", "missing", "", ""}}}};
  return m;
}

// For each message, the fast reader must accept the marshalled line and agree with parse_message.
// The result must also marshal back to the identical bytes, so the written form round-trips
// exactly.
TEST(FastDecode, MatchesTheGeneralDecoderOnWhatWeWrite) {
  Message minimal;
  // A near-empty record with role explicitly empty and only kind set checks that members left at
  // their defaults still decode identically.
  minimal.role = "";
  minimal.kind = "summary";
  Message zone = msg("user", "x");
  // A negative offset of 330 minutes is not a whole number of hours, so the timestamp's zone must
  // carry minutes through both readers.
  zone.timestamp_offset = std::chrono::minutes(-330);
  for (const Message& m : {everything(), minimal, zone}) {
    std::string line = provider::marshal_message(m);
    FastMessageDecoder fast;
    // readable_after is 0 because the std::string holds nothing past the line that the parser may
    // look at.
    auto quick = fast.decode(line, 0);
    ASSERT_TRUE(quick) << line;
    auto general = provider::parse_message(line);
    ASSERT_TRUE(general);
    EXPECT_EQ(*quick, *general) << line;
    EXPECT_EQ(provider::marshal_message(*quick), line);
  }
}

// Each line breaks the canonical form in one way: null, wrong type, a fraction, an out-of-range
// integer, a timestamp without a zone, a non-object, a control byte or invalid UTF-8.
TEST(FastDecode, DeclinesAnythingOutOfTheOrdinary) {
  // Each of these goes to the general decoder, which reads or refuses it in its own way.
  const char* lines[] = {
      R"({"role":null})",
      R"({"role":5})",
      R"({"usage":{"prompt_tokens":1.5}})",
      R"({"usage":7})",
      R"({"sources":[{"page":"3"}]})",
      R"({"sources":[{"page":99999999999}]})",
      R"({"images":[null]})",
      R"({"timestamp":"yesterday"})",
      R"({"timestamp":"2026-01-01T00:00:00"})",
      R"({"ref_checks":[{"fields":{}}]})",
      R"({"cite":{"zero_cite":1}})",
      R"([1,2])",
      R"("text")",
      "{\"role\":\"a\x01\"}",
      "{\"role\":\"\xff\"}",
      R"({"size":18446744073709551615,"usage":{"prompt_tokens":18446744073709551615}})",
  };
  for (const char* line : lines) {
    FastMessageDecoder fast;
    // The fast reader declines each line; the general decoder may still accept or reject it.
    EXPECT_FALSE(fast.decode(line, 0)) << line;
    // Through the log reader the general decoder's verdict stands.
    auto log = decode_log(std::string(line) + "\n");
    auto general = provider::parse_message(line);
    // decode_log must give one message when the general decoder accepts the line and one skipped
    // record when it refuses it, never both.
    ASSERT_EQ(log.messages.size(), general.has_value() ? 1u : 0u) << line;
    EXPECT_EQ(log.skipped_count, general.has_value() ? 0u : 1u) << line;
    if (general) {
      EXPECT_EQ(log.messages[0], *general) << line;
    }
  }
}

// Duplicate keys are legal JSON. Whether the second usage object replaces the first or merges with
// it, the fast reader must give what the general decoder gives.
TEST(FastDecode, LaterDuplicateMembersWin) {
  std::string line = R"({"role":"user","role":"assistant","usage":{"prompt_tokens":1},"usage":{"completion_tokens":2}})";
  FastMessageDecoder fast;
  auto quick = fast.decode(line, 0);
  ASSERT_TRUE(quick);
  EXPECT_EQ(*quick, provider::parse_message(line).value());
}

}  // namespace
}  // namespace quillary::session
