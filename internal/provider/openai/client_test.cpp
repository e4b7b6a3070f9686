/*
 * Drives Client against a local fake OpenAI server that replays scripted responses and records
 * each request it gets. The tests cover decoding a body cut at awkward places, the exact headers
 * and JSON body sent, URL joining, and how error statuses map to StatusError. They also cover
 * transport and URL failures, cancellation, the idle limit, oversized lines and image attachments.
 * Each test queues responses on the server first, then streams and drains the queue until it
 * closes.
 */
#include "provider/openai/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_openai/fake_openai.h"
#include "provider/errors.h"
#include "provider/openai/sse_reader.h"
#include "runtime/json.h"

namespace quillary::provider::openai {
namespace {

using testsupport::FakeOpenAI;
using testsupport::ScriptedResponse;
using testsupport::sse_data;
using namespace std::chrono_literals;

// Several tests search error messages for this key to check that it never appears in them.
constexpr const char* kKey = "sk-secret-key-123";

class ClientTest : public ::testing::Test {
 protected:
  // Lets the client reach the local fake server directly rather than through any proxy set in the
  // environment.
  void SetUp() override { ::setenv("NO_PROXY", "127.0.0.1", 1); }

  // Points the client at the fake server, with "default-model" as the fallback model, so tests can
  // vary only the key and the idle limit.
  Client client(std::string key = kKey, std::chrono::milliseconds idle = 600s) {
    return Client(Config{std::move(key), server.base_url(), "default-model", idle});
  }

  // The smallest valid request: a single user message "hi" and no model, so the configured model
  // applies.
  static Request hello() {
    Request r;
    Message m;
    m.role = "user";
    m.content = "hi";
    r.messages = {m};
    return r;
  }

  // Everything the queue gives until it is closed.
  static std::vector<Chunk> drain(const std::shared_ptr<ChunkQueue>& q) {
    // The loop ends only when Receive yields nothing, which these tests treat as the queue having
    // closed; a stream that never closes would hang the test.
    std::vector<Chunk> out;
    while (auto c = q->Receive()) out.push_back(std::move(*c));
    return out;
  }

  // Drains a stream that started; false when it did not.
  static bool completes(const runtime::Result<std::shared_ptr<ChunkQueue>>& q) {
    // An error result counts as a stream that did not start, and its error is dropped.
    if (!q) return false;
    drain(*q);
    return true;
  }

  FakeOpenAI server;
};

// Expects four chunks: the thinking, the content, the usage, and then the tool calls. The calls
// come in the order their indexes first appeared (2 before 0), with c0's two argument pieces
// joined into one.
TEST_F(ClientTest, StreamsAwkwardlySplitTranscript) {
  using namespace testsupport;
  std::string body = ": hello\r\n" + sse_reasoning("想一想") + sse_content("答案") + sse_tool_call(2, "c2", "b", "{}") +
                     sse_tool_call(0, "c0", "a", "{\"x\"") + sse_tool_call(0, "", "", ":1}") + sse_usage(7, 3, 5) +
                     "data: [DONE]\r\n\r\n";
  // Cuts inside "data:", inside a multi-byte character and between CR and LF.
  // Cuts inside "data:", between CR and LF, inside a multi-byte character and inside "[DONE]".
  std::vector<size_t> cuts = {3, body.find("\r\n") + 1, body.find("想") + 1, body.find("答") + 2,
                              body.find("[DONE]") + 2, body.size() - 1};
  // Sorted so the cut offsets run in ascending order.
  std::sort(cuts.begin(), cuts.end());
  server.enqueue(ScriptedResponse::sse(split_at(body, cuts)));
  auto q = client().Stream(runtime::Context(), hello());
  ASSERT_TRUE(q) << q.error().message();
  auto chunks = drain(*q);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, ChunkThinking);
  EXPECT_EQ(chunks[0].thinking, "想一想");
  EXPECT_EQ(chunks[1].content, "答案");
  EXPECT_EQ(chunks[2].type, ChunkUsage);
  EXPECT_EQ(*chunks[2].usage, (Usage{7, 3, 5, 0}));
  EXPECT_EQ(chunks[3].type, ChunkToolCalls);
  EXPECT_EQ(chunks[3].tool_calls, (std::vector<ToolCall>{{"c2", "b", "{}"}, {"c0", "a", "{\"x\":1}"}}));
}

// Checks two requests. The first has max_tokens 0, which is left out, and temperature 0, which is
// sent. Its assistant thinking is never sent, and its tool message goes out with empty content and
// no name. The second uses an empty key and must carry no Authorization header.
TEST_F(ClientTest, SendsStandardHeadersAndBody) {
  server.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
  server.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
  Request r = hello();
  r.max_tokens = 0;
  r.temperature = 0;
  r.reasoning_effort = "high";
  Message assistant;
  assistant.role = "assistant";
  assistant.thinking = "never sent";
  assistant.tool_calls = {{"c1", "rag_search", R"({"q":"x"})"}};
  Message tool;
  tool.role = "tool";
  tool.tool_call_id = "c1";
  tool.name = "rag_search";
  r.messages.push_back(assistant);
  r.messages.push_back(tool);
  r.tools = {ToolDef{"function", {"rag_search", "搜索", R"({"type":"object"})"}}};
  ASSERT_TRUE(completes(client().Stream(runtime::Context(), r)));
  ASSERT_TRUE(completes(client("").Stream(runtime::Context(), hello())));

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(reqs[0].body,
            R"({"model":"default-model","messages":[{"role":"user","content":"hi"},)"
            R"({"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"rag_search","arguments":"{\"q\":\"x\"}"}}]},)"
            R"({"role":"tool","content":"","tool_call_id":"c1"}],"stream":true,"stream_options":{"include_usage":true},)"
            R"("temperature":0,"reasoning_effort":"high","tools":[{"type":"function","function":{"name":"rag_search",)"
            R"("description":"搜索","parameters":{"type":"object"}}}]})");
  EXPECT_FALSE(reqs[1].has_header("Authorization"));
}

// A base ending in "/" joins cleanly. One ending in "//" loses only one slash, so the recorded
// path keeps a double slash.
TEST_F(ClientTest, BaseUrlLosesOneTrailingSlash) {
  for (const char* suffix : {"/", "//"}) {
    server.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
    Client c(Config{"", server.base_url() + suffix, "m", 600s});
    ASSERT_TRUE(completes(c.Stream(runtime::Context(), hello())));
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[1].path, "/v1//chat/completions");
}

// Each case maps a status and body to code, message and upstream code. A JSON error with a message
// and string code splits into both, and plain text is trimmed. A numeric code or an all-empty
// error keeps the whole body as the message. A 201 is still an error, and a 10000-byte body is cut
// to kMaxErrorBodyBytes.
TEST_F(ClientTest, ErrorStatusesBecomeStatusErrors) {
  struct Case {
    int status;
    std::string body;
    int want_code;
    std::string want_msg;
    std::string want_upstream;
  };
  const Case cases[] = {
      {401, R"({"error":{"message":"Incorrect API key","code":"invalid_api_key"}})", 401, "Incorrect API key",
       "invalid_api_key"},
      {403, R"({"error":{"message":"","code":"insufficient_user_quota"}})", 403, "", "insufficient_user_quota"},
      {500, "  upstream exploded \n", 500, "upstream exploded", ""},
      {400, R"({"error":{"message":"bad","code":400}})", 400, R"({"error":{"message":"bad","code":400}})", ""},
      {429, R"({"error":{"message":"","code":""}})", 429, R"({"error":{"message":"","code":""}})", ""},
      {201, "created?", 201, "created?", ""},
      {502, std::string(10000, 'e'), 502, std::string(kMaxErrorBodyBytes, 'e'), ""},
  };
  for (const auto& c : cases) {
    server.enqueue(ScriptedResponse::error(c.status, c.body));
    auto q = client().Stream(runtime::Context(), hello());
    ASSERT_FALSE(q) << c.status;
    const StatusError* e = q.error().as<StatusError>();
    ASSERT_NE(e, nullptr) << q.error().message();
    EXPECT_EQ(e->code, c.want_code);
    EXPECT_EQ(e->msg, c.want_msg);
    EXPECT_EQ(e->upstream_code, c.want_upstream);
    // No error message may carry the API key.
    EXPECT_EQ(q.error().message().find(kKey), std::string::npos);
  }
}

// A server built and destroyed in the block below leaves its port with no listener, so the
// connection fails before any status.
TEST_F(ClientTest, TransportFailureAndBadUrlBeforeTheStream) {
  int closed_port;
  {
    FakeOpenAI gone;
    closed_port = gone.port();
  }
  Client c(Config{kKey, "http://user:pw@127.0.0.1:" + std::to_string(closed_port) + "/v1?token=abc", "m", 600s});
  auto q = c.Stream(runtime::Context(), hello());
  ASSERT_FALSE(q);
  // The message names the request with the user info and query stripped from the URL.
  EXPECT_TRUE(q.error().message().starts_with("openai: Post \"http://127.0.0.1:")) << q.error().message();
  EXPECT_TRUE(q.error().is(kTransportCode));
  EXPECT_EQ(q.error().as<StatusError>(), nullptr);
  // None of the key, the URL password or the query token may leak into the message.
  for (const char* secret : {kKey, "pw", "token=abc"}) {
    EXPECT_EQ(q.error().message().find(secret), std::string::npos) << q.error().message();
  }

  // An unparsable base URL fails before the stream, so it carries neither the transport code nor
  // the "openai:" prefix.
  Client bad(Config{"", "::not a url", "m", 600s});
  auto b = bad.Stream(runtime::Context(), hello());
  ASSERT_FALSE(b);
  EXPECT_FALSE(b.error().message().starts_with("openai:")) << b.error().message();
  EXPECT_FALSE(b.error().is(kTransportCode));
}

// The server sends one content chunk and then holds the connection open. Cancelling the context
// must still end the reader and close the queue, or the final drain loop would never return.
TEST_F(ClientTest, CancellingAStalledStreamEndsTheReader) {
  server.enqueue(ScriptedResponse::sse({sse_data(R"({"choices":[{"delta":{"content":"a"}}]})")}, /*stall=*/true));
  runtime::Context ctx = runtime::Context().with_cancel();
  auto q = client().Stream(ctx, hello());
  ASSERT_TRUE(q);
  auto first = (*q)->Receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, "a");
  ctx.cancel();
  // The reader drops what it cannot hand over after the cancel and closes the queue.
  while ((*q)->Receive()) {
  }
}

// With a 1000 ms idle limit, the stalled stream yields its one content chunk and then an error
// chunk. That error counts as a broken stream, carries the transport code, and names the silence
// as "no data for 1s".
TEST_F(ClientTest, SilentStreamHitsTheIdleLimitButSteadyOneDoesNot) {
  server.enqueue(ScriptedResponse::sse({sse_data(R"({"choices":[{"delta":{"content":"a"}}]})")}, /*stall=*/true));
  auto q = client(kKey, 1000ms).Stream(runtime::Context(), hello());
  ASSERT_TRUE(q);
  auto chunks = drain(*q);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].type, ChunkError);
  EXPECT_TRUE(is_stream_broken(chunks[1].err));
  EXPECT_TRUE(chunks[1].err.is(kTransportCode));
  EXPECT_TRUE(chunks[1].err.message().starts_with("openai: read stream: Post")) << chunks[1].err.message();
  EXPECT_NE(chunks[1].err.message().find("no data for 1s"), std::string::npos) << chunks[1].err.message();

  // Pieces 100 ms apart outlast the limit as a whole but never fall silent for that long; the
  // tenfold margin keeps a loaded machine from turning a pause into silence.
  std::vector<std::string> pieces;
  for (int i = 0; i < 12; ++i) pieces.push_back(sse_data(R"({"choices":[{"delta":{"content":"x"}}]})"));
  pieces.push_back(testsupport::sse_done());
  auto steady = ScriptedResponse::sse(pieces);
  steady.piece_interval = 100ms;
  server.enqueue(steady);
  auto start = std::chrono::steady_clock::now();
  auto q2 = client(kKey, 1000ms).Stream(runtime::Context(), hello());
  ASSERT_TRUE(q2);
  auto all = drain(*q2);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1000ms);
  // The [DONE] marker adds no chunk, so twelve content pieces give exactly twelve content chunks.
  ASSERT_EQ(all.size(), 12u);
  for (const auto& c : all) EXPECT_EQ(c.type, ChunkContent);
}

// A line past kMaxLineBytes ends the stream. The content chunk read before it is still delivered,
// followed by a read-error chunk.
TEST_F(ClientTest, LineOverTheCapEndsTheStreamWithReadError) {
  server.enqueue(ScriptedResponse::sse(
      {testsupport::sse_content("a"), testsupport::oversized_line(kMaxLineBytes + 100), "\n", testsupport::sse_done()}));
  auto q = client().Stream(runtime::Context(), hello());
  ASSERT_TRUE(q);
  auto chunks = drain(*q);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].content, "a");
  EXPECT_EQ(chunks[1].err.message(), "openai: read stream: line longer than 4194303 bytes");
}

TEST_F(ClientTest, ImagesGoAsDataUrlsAndUnreadableOnesAreSkipped) {
  // The process id keeps this scratch directory apart from other runs.
  auto dir = std::filesystem::temp_directory_path() / ("quillary_img_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "page.PNG";
  std::ofstream(png, std::ios::binary) << "abcd";
  std::ofstream(dir / "x.gif", std::ios::binary) << "GIF89a";
  server.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
  Request r;
  Message with_text;
  with_text.role = "user";
  with_text.content = "看图";
  with_text.image_refs = {png.string(), (dir / "x.gif").string()};
  Message only_missing;
  only_missing.role = "user";
  only_missing.image_refs = {(dir / "missing.jpg").string()};
  r.messages = {with_text, only_missing};
  // Only the request body matters here, so the files are removed as soon as the stream completes.
  ASSERT_TRUE(completes(client().Stream(runtime::Context(), r)));
  std::filesystem::remove_all(dir);

  auto body = runtime::parse_ordered_json(server.requests().at(0).body);
  ASSERT_TRUE(body);
  const auto& msgs = (*body)["messages"];
  // The text becomes a text part and the .PNG file a PNG data URL with the base64 of its four
  // bytes. The .gif reference does not appear.
  EXPECT_EQ(msgs[0]["content"].dump(),
            R"([{"type":"text","text":"看图"},{"type":"image_url","image_url":{"url":"data:image/png;base64,YWJjZA=="}}])");
  // A message whose only image is missing, and which has no text, is sent with no content member
  // at all.
  EXPECT_FALSE(msgs[1].contains("content"));
}

}  // namespace
}  // namespace quillary::provider::openai
