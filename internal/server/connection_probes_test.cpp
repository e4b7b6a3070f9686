// Connection tests and model listing against a fake OpenAI-compatible endpoint on 127.0.0.1:
// what each probe sends, how it judges the answer, and the routes around them.

#include "fake_openai/fake_openai.h"
#include "server/account_test_support.h"
#include "server/connection_probes.h"
#include "server/upstream_models.h"

namespace quillary::server {
namespace {

using runtime::Json;
using testsupport::FakeOpenAI;
using testsupport::ScriptedResponse;

// Builds a one-piece JSON answer for the fake endpoint. Status defaults to 200, so error cases
// only pass their code, and the probes treat any status as an answer to judge.
ScriptedResponse jsonAnswer(std::string body, int status = 200) {
  ScriptedResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.pieces = {std::move(body)};
  return r;
}

// Traces snippet's byte rule. 80 bytes pass unchanged, and 81 are cut to 80 plus the ellipsis. The
// expected value for the 90-byte Chinese text is exactly substr(0, 80), so the cut counts bytes
// and can end partway through a character. The last case shows line feeds become blanks before the
// cut: 79 x plus two blanks is 81 bytes, cut to 79 x, one blank and the ellipsis.
TEST(Snippet, CutsAfterEightyBytesAndFlattensLines) {
  std::string eighty(80, 'a');
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "中";  // 90 bytes; byte 80 falls inside the 27th character
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"short\nreply", "short reply"},
      {eighty, eighty},
      {eighty + "b", eighty + "…"},
      {chinese, chinese.substr(0, 80) + "…"},
      {std::string(79, 'x') + "\n\n", std::string(79, 'x') + " …"},
  };
  // Streams the input into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(snippet(c.in), c.want) << c.in;
}

// Each test gets a fresh Context and a fresh fake with an empty request log and answer queue. It
// also gets the same upstream client the routes use, so probes here go over the real transport to
// 127.0.0.1.
class ProbeTest : public ::testing::Test {
 protected:
  runtime::Context ctx_;
  FakeOpenAI fake_;
  std::shared_ptr<const rag::HttpClient> http_ = upstreamHttpClient();
};

// The base URL is given with a trailing slash. The recorded path has no doubled slash, so the
// slash is dropped before the endpoint path is joined. The line feed in the reply reaches the
// detail as a blank, through snippet.
TEST_F(ProbeTest, ChatProbeSendsOneShortMessageAndReadsTheReply) {
  fake_.enqueue(jsonAnswer(R"({"choices":[{"message":{"role":"assistant","content":"hi\nthere"}}]})"));
  auto out = probeLLM(ctx_, *http_, fake_.base_url() + "/", "sk-1", "m1");
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.detail, "回复: hi there");
  EXPECT_EQ(out.error, "");
  auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // Compared as parsed JSON, so key order does not matter. The chat probe sends one user message
  // and caps the reply at 64 tokens.
  EXPECT_EQ(Json::parse(reqs[0].body), (Json{{"model", "m1"},
                                            {"messages", {{{"role", "user"}, {"content", "say hi"}}}},
                                            {"max_tokens", 64}}));
}

// Runs all three probes against one fake, queuing one answer before each call, and checks the
// verdict and the path each call hit. Non-2xx answers become "status N: " plus the snippet of the
// body, with the probe's own key masked as *** (the 401 case) and line feeds flattened (the 503
// case). Rerank detail gives the result count and the first result's score to three decimals:
// 0.98765 shows as 0.988.
TEST_F(ProbeTest, ProbesJudgeTheAnswer) {
  config::EmbeddingConfig emb{"sk-emb", fake_.base_url(), "emb-1", 0};
  // enabled is false in this config, yet the rerank cases still expect a request to reach the
  // fake.
  config::RerankConfig rr{false, "sk-rr", fake_.base_url(), "rr-1"};
  auto chat = [&] { return probeLLM(ctx_, *http_, fake_.base_url(), "sk-chat", "m1"); };
  auto embed = [&] { return probeEmbedding(ctx_, *http_, emb); };
  auto rerank = [&] { return probeRerank(ctx_, *http_, rr); };
  struct Case {
    const char* name;
    std::function<ProbeOutcome()> probe;
    ScriptedResponse answer;
    bool ok;
    std::string text;  // detail on success, error otherwise
    const char* path;
  } cases[] = {
      {"chat without choices", chat, jsonAnswer(R"({"choices":[]})"), false, "空补全(无 choices/content)", "/v1/chat/completions"},
      {"chat with empty content", chat, jsonAnswer(R"({"choices":[{"message":{"content":""}}]})"), false,
       "空补全(无 choices/content)", "/v1/chat/completions"},
      {"chat long reply", chat, jsonAnswer(R"({"choices":[{"message":{"content":")" + std::string(100, 'r') + R"("}}]})"),
       true, "回复: " + std::string(80, 'r') + "…", "/v1/chat/completions"},
      {"chat not json", chat, jsonAnswer("<html>"), false, "", "/v1/chat/completions"},
      {"chat refused", chat, jsonAnswer(R"({"error":"bad key sk-chat"})", 401), false,
       R"(status 401: {"error":"bad key ***"})", "/v1/chat/completions"},
      {"embedding", embed, jsonAnswer(R"({"data":[{"embedding":[0.1,0.2,0.3]}]})"), true, "向量维度 3", "/v1/embeddings"},
      {"embedding empty", embed, jsonAnswer(R"({"data":[{"embedding":[]}]})"), false, "空 embedding", "/v1/embeddings"},
      {"embedding no data", embed, jsonAnswer(R"({})"), false, "空 embedding", "/v1/embeddings"},
      {"embedding server error", embed, jsonAnswer("overloaded\ntry later", 503), false, "status 503: overloaded try later",
       "/v1/embeddings"},
      // A switched-off rerank is still tested.
      {"rerank", rerank, jsonAnswer(R"({"results":[{"index":1,"relevance_score":0.98765},{"index":0,"relevance_score":0.1}]})"),
       true, "重排 2 条(top 0.988)", "/v1/rerank"},
      {"rerank empty", rerank, jsonAnswer(R"({"results":[]})"), false, "空 results", "/v1/rerank"},
  };
  // The fake keeps every request, so after the n-th case its log must hold exactly n entries. This
  // proves each probe sent one request, with no retry after a bad answer.
  std::size_t seen = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.enqueue(c.answer);
    auto out = c.probe();
    EXPECT_EQ(out.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(out.detail, c.text);
      EXPECT_EQ(out.error, "");
    } else if (c.text.empty()) {
      EXPECT_TRUE(out.error.starts_with("decode: ")) << out.error;
    } else {
      EXPECT_EQ(out.error, c.text);
      EXPECT_EQ(out.detail, "");
    }
    auto reqs = fake_.requests();
    ASSERT_EQ(reqs.size(), ++seen);
    EXPECT_EQ(reqs.back().path, c.path);
  }
  auto reqs = fake_.requests();
  // These indexes follow the case table: request 5 is the first embedding case and request 9 the
  // successful rerank case. Reordering the table moves what these checks look at.
  EXPECT_EQ(Json::parse(reqs[5].body), (Json{{"input", "test"}, {"model", "emb-1"}}));
  EXPECT_EQ(reqs[5].header("Authorization"), "Bearer sk-emb");
  // The rerank probe sends a fixed query and two fixed documents. The success case's answer ranks
  // index 1 first.
  EXPECT_EQ(Json::parse(reqs[9].body), (Json{{"model", "rr-1"},
                                            {"query", "transformer attention"},
                                            {"documents", {"self-attention paper", "convolutional networks"}}}));
}

// Each probe runs while the table is built, before any answer is queued. The empty log at the end
// proves the settings checks and the scheme check all happen before anything is sent. An empty LLM
// key counts as unconfigured, while the embedding probe reports a missing key with its own text.
TEST_F(ProbeTest, MissingSettingsOrForeignSchemesSendNothing) {
  struct Case {
    ProbeOutcome out;
    const char* error;
  } cases[] = {
      {probeLLM(ctx_, *http_, fake_.base_url(), "", "m"), "llm 未配置(base_url/api_key/model)"},
      {probeLLM(ctx_, *http_, "", "k", "m"), "llm 未配置(base_url/api_key/model)"},
      {probeEmbedding(ctx_, *http_, {"k", fake_.base_url(), "", 0}), "embedding 未配置(base_url/model)"},
      {probeEmbedding(ctx_, *http_, {"", fake_.base_url(), "e", 0}), "embedding.api_key 未配置"},
      {probeRerank(ctx_, *http_, {true, "k", "", "r"}), "rerank 未配置(api_key/base_url/model)"},
      {probeLLM(ctx_, *http_, "file:///etc", "k", "m"), "base_url 仅支持 http:// 或 https:// 地址"},
      {probeEmbedding(ctx_, *http_, {"k", "ftp://127.0.0.1/v1", "e", 0}), "base_url 仅支持 http:// 或 https:// 地址"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.out.ok);
    EXPECT_EQ(c.out.error, c.error);
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// The routes, with the fake as a configured channel and as the account relay.
class ConnectionRoutesTest : public AccountServerTest {
 protected:
  // Makes the fake a channel named "fake" with one model, and also the embedding and rerank
  // endpoints. Embedding's base gets "/local" added so its requests can be told apart by path, and
  // rerank stays switched off.
  void SetUp() override {
    AccountServerTest::SetUp();
    config::ChannelConfig ch{"fake", openai_.base_url(), "sk-fake", {}};
    ch.models.push_back(config::ChannelModelConfig{.id = "m-fake"});
    cfg_->llm.channels.push_back(ch);
    cfg_->embedding = {"emb-local", openai_.base_url() + "/local", "local-emb", 0};
    cfg_->rerank = {false, "rr-local", openai_.base_url(), "local-rr"};
  }

  // Both helpers call the handler in-process. listModels builds the GET by hand because it needs a
  // query string, and a body that is not JSON comes back as a null Json.
  Answer test(httpd::Handler& h, const std::string& body) { return call(h, "POST", "/api/config/test", body); }
  Answer listModels(httpd::Handler& h, const std::string& channel) {
    httpd::Request req;
    req.method = "GET";
    req.path = req.raw_path = "/api/config/models";
    // An empty channel sends no query at all, which is how the missing-parameter case is reached.
    req.query = channel.empty() ? "" : "channel=" + channel;
    httpd::Response res;
    h(req, res);
    auto parsed = runtime::parse_json(res.body);
    return {res.status, parsed ? *parsed : Json()};
  }

  FakeOpenAI openai_;
};

// The default model m-fake is resolved across channels, so the probe uses that channel's base URL
// and key (sk-fake). latency_ms is only checked to be an integer, since its value depends on
// timing.
TEST_F(ConnectionRoutesTest, ChatTestResolvesTheDefaultModel) {
  cfg_->llm.model = "m-fake";
  auto h = start();
  openai_.enqueue(jsonAnswer(R"({"choices":[{"message":{"content":"hello"}}]})"));
  auto a = test(h, R"({"target":"llm"})");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["ok"], true);
  EXPECT_EQ(a.body["detail"], "回复: hello");
  EXPECT_EQ(a.body["error"], "");
  EXPECT_TRUE(a.body["latency_ms"].is_number_integer());
  auto reqs = openai_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-fake");
  EXPECT_EQ(Json::parse(reqs[0].body)["model"], "m-fake");
}

// Probe failures still answer 200 with ok false. An unknown target, a body that is not JSON and an
// empty body all answer 400. None of them reach the fake, not even the unresolvable model.
TEST_F(ConnectionRoutesTest, TestFailuresAreAnswersAndUnknownTargetsAreNot) {
  cfg_->llm.model = "m-nowhere";
  auto h = start();
  auto a = test(h, R"({"target":"llm"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["ok"], false);
  EXPECT_EQ(a.body["detail"], "");
  EXPECT_EQ(a.body["error"], R"(默认模型不可解析: 任何渠道下都无模型 "m-nowhere")");
  for (const char* body : {R"({"target":"chat"})", "not json", ""}) {
    auto b = test(h, body);
    EXPECT_EQ(b.status, 400) << body;
    EXPECT_EQ(b.body, (Json{{"error", "unknown target"}})) << body;
  }
  EXPECT_TRUE(openai_.requests().empty());
}

// With no configured channel and no login, the llm test fails before model resolution, with the
// not-logged-in text.
TEST_F(ConnectionRoutesTest, NoChannelAtAllIsReported) {
  cfg_->llm.channels.clear();
  auto h = start();
  auto a = test(h, R"({"target":"llm"})");
  EXPECT_EQ(a.body["ok"], false);
  EXPECT_EQ(a.body["error"], "未登录且未配置渠道(登录后自动接入中转,或 dev 设 PAPER_LLM_BASE_URL)");
}

// Without relay credentials, the saved settings are tested as they are. The "/local" suffix
// appears in the embedding path, and rerank runs although enabled is false.
TEST_F(ConnectionRoutesTest, LocalEmbeddingAndSwitchedOffRerankAreTested) {
  auto h = start();
  openai_.enqueue(jsonAnswer(R"({"data":[{"embedding":[1,2]}]})"));
  openai_.enqueue(jsonAnswer(R"({"results":[{"index":0,"relevance_score":0.5}]})"));
  EXPECT_EQ(test(h, R"({"target":"embedding"})").body["detail"], "向量维度 2");
  EXPECT_EQ(test(h, R"({"target":"rerank"})").body["detail"], "重排 1 条(top 0.500)");
  auto reqs = openai_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/local/embeddings");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer emb-local");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer rr-local");
}

// After a scripted login, the relay's token and models replace the saved embedding and rerank
// settings. The relay base carries a trailing slash, yet requests land on /v1/embeddings and
// /v1/rerank. The configured fake receives nothing.
TEST_F(ConnectionRoutesTest, RelayCredentialsSteerEmbeddingAndRerankTests) {
  FakeOpenAI relay;
  scriptLogin(R"("relay_base_url":"http://127.0.0.1:)" + std::to_string(relay.port()) +
              R"(/","api_token":"sk-relay","embedding_model":"emb-1","rerank_model":"rr-1",)");
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  relay.enqueue(jsonAnswer(R"({"data":[{"embedding":[1,2,3,4]}]})"));
  relay.enqueue(jsonAnswer(R"({"results":[{"index":0,"relevance_score":0.25}]})"));
  auto emb = test(h, R"({"target":"embedding"})");
  EXPECT_EQ(emb.body["ok"], true) << emb.body.dump();
  EXPECT_EQ(emb.body["detail"], "向量维度 4");
  EXPECT_EQ(test(h, R"({"target":"rerank"})").body["detail"], "重排 1 条(top 0.250)");
  auto reqs = relay.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/embeddings");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-relay");
  EXPECT_EQ(Json::parse(reqs[0].body)["model"], "emb-1");
  EXPECT_EQ(reqs[1].path, "/v1/rerank");
  EXPECT_EQ(Json::parse(reqs[1].body)["model"], "rr-1");
  EXPECT_TRUE(openai_.requests().empty());
}

// efforts comes from reasoning.supported_efforts and is left out for a model without it. An empty
// data array gives an empty list, and an upstream 500 becomes 502 naming that status. A missing
// channel parameter gives 400 and an unknown channel 404.
TEST_F(ConnectionRoutesTest, ModelListOfAConfiguredChannel) {
  auto h = start();
  openai_.enqueue(jsonAnswer(R"({"data":[{"id":"a","reasoning":{"supported_efforts":["low","high"]}},{"id":"b"}]})"));
  auto a = listModels(h, "fake");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, (Json{{"models", {{{"id", "a"}, {"efforts", {"low", "high"}}}, {{"id", "b"}}}}}));
  auto reqs = openai_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/v1/models");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-fake");

  openai_.enqueue(jsonAnswer(R"({"data":[]})"));
  EXPECT_EQ(listModels(h, "fake").body, (Json{{"models", Json::array()}}));
  openai_.enqueue(jsonAnswer(R"({"error":{"message":"no"}})", 500));
  auto failed = listModels(h, "fake");
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.body, (Json{{"error", "upstream status 500"}}));

  auto missing = listModels(h, "");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, (Json{{"error", "channel 参数必填"}}));
  auto unknown = listModels(h, "nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, (Json{{"error", "channel 不存在: nope"}}));
}

// A typed base URL and key are queried directly, without being saved. A base_url of the wrong JSON
// type counts as invalid json, and an address without a scheme is refused like a foreign scheme.
// Every refusal answers 400 before any request, so the fake's log stays at the one successful
// call.
TEST_F(ConnectionRoutesTest, ProbeTakesOnlyWebAddresses) {
  auto h = start();
  openai_.enqueue(jsonAnswer(R"({"data":[{"id":"typed"}]})"));
  auto ok = call(h, "POST", "/api/config/models/probe", Json{{"base_url", openai_.base_url()}, {"api_key", "sk-typed"}}.dump());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, (Json{{"models", {{{"id", "typed"}}}}}));
  ASSERT_EQ(openai_.requests().size(), 1u);
  EXPECT_EQ(openai_.requests()[0].header("Authorization"), "Bearer sk-typed");

  struct Case {
    std::string body;
    const char* error;
  } cases[] = {
      {"{", "invalid json"},
      {R"({"base_url":7})", "invalid json"},
      {R"({"api_key":"k"})", "base_url 必填"},
      {R"({"base_url":"file:///etc/passwd"})", "base_url 仅支持 http:// 或 https:// 地址"},
      {R"({"base_url":"gopher://127.0.0.1:70"})", "base_url 仅支持 http:// 或 https:// 地址"},
      {R"({"base_url":"127.0.0.1:8080/v1"})", "base_url 仅支持 http:// 或 https:// 地址"},
  };
  for (const auto& c : cases) {
    auto a = call(h, "POST", "/api/config/models/probe", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.body, (Json{{"error", c.error}})) << c.body;
  }
  EXPECT_EQ(openai_.requests().size(), 1u);
}

}  // namespace
}  // namespace quillary::server
