/*
 * Pins the exact store line that marshal_message writes and checks that parse_message reads it
 * back to an equal Message that re-marshals byte for byte. Further tests cover lenient reading and
 * the rejection of bad input, plus how a tool schema is embedded.
 */
#include "provider/message_json.h"

#include <gtest/gtest.h>

namespace quillary::provider {
namespace {

using namespace std::chrono_literals;

// Builds a UTC time point from whole seconds since the epoch plus extra nanoseconds.
std::chrono::system_clock::time_point utc(long long seconds, long long nanos = 0) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

// 1700000000 s is 2023-11-14T22:13:20Z; adding 8h moves it to 06:13:20 on the next day. The
// 120000000 ns fraction is written as ".12", with trailing zeros dropped. In the second case a
// zero offset gives "Z", and the empty role is still written.
TEST(MessageJson, RoleAndTimestampOnlyGiveTwoMembers) {
  Message m;
  m.role = "user";
  m.timestamp = utc(1700000000, 120000000);
  m.timestamp_offset = 8h;
  EXPECT_EQ(marshal_message(m), R"({"role":"user","timestamp":"2023-11-15T06:13:20.12+08:00"})");

  Message summary;
  summary.timestamp = utc(0);
  summary.timestamp_offset = 0s;
  EXPECT_EQ(marshal_message(summary), R"({"role":"","timestamp":"1970-01-01T00:00:00Z"})");
}

// The expected line shows several rules at once. 5 ns is written as ".000000005", and the -5:30
// offset is kept. A percent of 40.0 is written as 40. A zero context_window, cache_hit_rate and
// asset size are omitted, as are zero cite members. Meta keys come out sorted, and "<b>" is
// escaped.
TEST(MessageJson, FullMessageKeepsKeyOrderAndRoundTrips) {
  Message m;
  m.role = "assistant";
  m.content = "答案 <b>";
  m.thinking = "think";
  m.tool_calls = {{"call_1", "rag_search", R"({"query":"x"})"}};
  m.tool_call_id = "tc";
  m.name = "n";
  m.timestamp = utc(1700000000, 5);
  m.timestamp_offset = -std::chrono::seconds(5 * 3600 + 30 * 60);
  m.model = "gpt-5";
  m.usage = Usage{10, 20, 3, 7};
  m.context_stats = ContextStats{100, 0, {{"system", "系统", 40, 40.0}, {"history", "历史", 60, 12.5}}, 0};
  m.images = {"img1"};
  m.image_refs = {"/tmp/p1.png"};
  m.assets = {{"file", "a.txt", "assets/a.txt", 0}};
  m.id = "0123456789abcdef";
  m.parent_id = "fedcba9876543210";
  m.kind = "msg";
  m.first_kept_id = "k";
  rag::sources::Source s;
  s.chunk_id = "p1:3";
  s.paper_id = "p1";
  s.page = 2;
  s.bbox = {1, 2.5};
  s.score = 0.75;
  s.rerank_score = 0;
  s.cite_index = 1;
  s.snippet = "snip";
  m.sources = {s};
  m.cite = CiteStats{2, 0, 0, true, false};
  m.artifacts = {{"a1", "docx", "out.docx", "artifacts/out.docx", 42, {{"z", "1"}, {"a", "2"}}}};
  m.ref_checks = {{"Smith 2020", "mismatch", {{"year", "mismatch", "2020", "2019"}, {"title", "missing", "", ""}}}};

  std::string line = marshal_message(m);
  EXPECT_EQ(line,
            R"({"role":"assistant","content":"答案 \u003cb\u003e","thinking":"think",)"
            R"("tool_calls":[{"id":"call_1","name":"rag_search","arguments":"{\"query\":\"x\"}"}],)"
            R"("tool_call_id":"tc","name":"n","timestamp":"2023-11-14T16:43:20.000000005-05:30","model":"gpt-5",)"
            R"("usage":{"prompt_tokens":10,"completion_tokens":20,"cache_hit_tokens":3,"cache_miss_tokens":7},)"
            R"("context_stats":{"total_tokens":100,"segments":[{"key":"system","label":"系统","tokens":40,"percent":40},)"
            R"({"key":"history","label":"历史","tokens":60,"percent":12.5}]},)"
            R"("images":["img1"],"image_refs":["/tmp/p1.png"],"assets":[{"kind":"file","name":"a.txt","path":"assets/a.txt"}],)"
            R"("id":"0123456789abcdef","parent_id":"fedcba9876543210","kind":"msg","first_kept_id":"k",)"
            R"("sources":[{"chunk_id":"p1:3","paper_id":"p1","page":2,"bbox":[1,2.5],"score":0.75,"rerank_score":0,)"
            R"("cite_index":1,"snippet":"snip"}],"cite":{"normalized":2,"zero_cite":true},)"
            R"("artifacts":[{"id":"a1","kind":"docx","name":"out.docx","path":"artifacts/out.docx","size":42,)"
            R"("meta":{"a":"2","z":"1"}}],"ref_checks":[{"excerpt":"Smith 2020","status":"mismatch","fields":[)"
            R"({"field":"year","status":"mismatch","out_value":"2020","lib_value":"2019"},)"
            R"({"field":"title","status":"missing"}]}]})");

  // Comparing equal also proves that timestamp_offset and every optional section survived the
  // round trip.
  auto back = parse_message(line);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(marshal_message(*back), line);
}

TEST(MessageJson, ReadingToleratesUnknownAndNullButRejectsWrongTypes) {
  // A null content reads as empty, the unknown "extra" key is ignored, and "Z" yields offset 0, so
  // the time is formatted back with "Z".
  auto ok = parse_message(R"({"role":"user","content":null,"extra":{"x":1},"timestamp":"2024-01-02T03:04:05Z"})");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->role, "user");
  EXPECT_EQ(ok->content, "");
  EXPECT_EQ(format_timestamp(*ok), "2024-01-02T03:04:05Z");

  // In order, these fail because of: a non-string role, an unparsable timestamp, tool_calls as an
  // object instead of an array, a top-level array, and truncated JSON.
  for (const char* bad : {R"({"role":5})", R"({"role":"user","timestamp":"yesterday"})",
                          R"({"role":"user","tool_calls":{"id":"x"}})", R"([1,2])", R"({"role":"user")"}) {
    EXPECT_FALSE(parse_message(bad)) << bad;
  }
}

// The schema must be embedded as a JSON object, not as a quoted string, and text that is not valid
// JSON makes the whole definition fail.
TEST(ToolDefJson, SchemaIsInsertedAsJson) {
  ToolDef def{"function", {"rag_search", "搜索", R"({"type":"object","properties":{"q":{"type":"string"}}})"}};
  auto j = tool_def_to_json(def);
  ASSERT_TRUE(j);
  EXPECT_EQ(runtime::to_api_json(*j),
            R"({"type":"function","function":{"name":"rag_search","description":"搜索",)"
            R"("parameters":{"type":"object","properties":{"q":{"type":"string"}}}}})");

  def.function.parameters = "{not json";
  EXPECT_FALSE(tool_def_to_json(def));
}

}  // namespace
}  // namespace quillary::provider
