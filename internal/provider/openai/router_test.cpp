/*
 * Checks Router against two fake servers, reporting for each request which server got it, with
 * what model and Authorization header. The tests cover routing by a named channel and by the first
 * channel declaring a model, and the default model. They also cover the errors for an undeclared
 * model and an unknown channel, duplicate channel names, and specs built from channel settings.
 */
#include "provider/openai/router.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_openai/fake_openai.h"
#include "provider/openai/channels.h"
#include "runtime/json.h"

namespace quillary::provider::openai {
namespace {

using testsupport::FakeOpenAI;
using testsupport::ScriptedResponse;
using testsupport::sse_data;

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("NO_PROXY", "127.0.0.1", 1); }

  // Sends one request and says which server got it, with which model.
  std::string send(const Router& router, Request r) {
    // A response is queued on both servers each time, so whichever one the router picks can
    // answer.
    first.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
    second.enqueue(ScriptedResponse::sse({sse_data("[DONE]")}));
    auto q = router.Stream(runtime::Context(), r);
    if (!q) return "error: " + q.error().message();
    while ((*q)->Receive()) {
    }
    // seen holds each server's request count from the previous call; the server whose count grew
    // is the one that got this request.
    for (auto* s : {&first, &second}) {
      auto reqs = s->requests();
      if (reqs.size() > seen[s]) {
        seen[s] = reqs.size();
        // The model is read back from the JSON body the server received, so the test checks what
        // was sent rather than what was asked.
        auto body = runtime::parse_json(reqs.back().body);
        return std::string(s == &first ? "first" : "second") + ":" + (*body)["model"].get<std::string>() + ":" +
               reqs.back().header("Authorization");
      }
    }
    return "nobody";
  }

  static Request for_model(std::string model, std::string channel = "") {
    Request r;
    r.model = std::move(model);
    r.channel = std::move(channel);
    return r;
  }

  FakeOpenAI first, second;
  std::map<FakeOpenAI*, size_t> seen;
};

// The default model "only-b" stands in for an empty model. "shared" goes to "a", the first channel
// declaring it, unless "b" is named. An undeclared model and an unknown channel each fail before
// any request is sent.
TEST_F(RouterTest, RoutesByChosenChannelElseFirstDeclaringChannel) {
  auto router = NewRouter({{"a", first.base_url(), "key-a", {"shared", "only-a"}},
                           {"b", second.base_url(), "key-b", {"shared", "only-b"}}},
                          "only-b");
  ASSERT_TRUE(router);
  const Router& r = **router;
  EXPECT_EQ(r.Name(), "openai");
  EXPECT_EQ(send(r, for_model("shared")), "first:shared:Bearer key-a");
  EXPECT_EQ(send(r, for_model("only-b")), "second:only-b:Bearer key-b");
  EXPECT_EQ(send(r, for_model("")), "second:only-b:Bearer key-b");
  // Model resolution picked channel b for a model both declare.
  EXPECT_EQ(send(r, for_model("shared", "b")), "second:shared:Bearer key-b");
  EXPECT_EQ(send(r, for_model("unknown")), "error: router: 模型 \"unknown\" 未声明于任何渠道");
  EXPECT_EQ(send(r, for_model("shared", "c")), "error: router: 渠道 \"c\" 不存在");
}

// Both specs are named "a", so the client comes from the second spec. Yet "m1" keeps its first
// owner, "a", and both models reach the second server with key k2.
TEST_F(RouterTest, LaterSpecWithSameNameReplacesClientButNotOwnership) {
  Router r({{"a", first.base_url(), "k1", {"m1"}}, {"a", second.base_url(), "k2", {"m2"}}}, "");
  EXPECT_EQ(send(r, for_model("m1")), "second:m1:Bearer k2");
  EXPECT_EQ(send(r, for_model("m2")), "second:m2:Bearer k2");
}

TEST_F(RouterTest, ResolvedChannelFromSettingsIsHonoured) {
  config::ChannelModelConfig gpt5;
  gpt5.id = "gpt-5";
  std::vector<config::ChannelConfig> channels(2);
  channels[0].name = "relay";
  channels[0].base_url = first.base_url();
  channels[0].api_key = "key-relay";
  channels[0].models.push_back(gpt5);
  channels[1].name = "own";
  channels[1].base_url = second.base_url();
  channels[1].api_key = "key-own";
  channels[1].models.push_back(gpt5);
  // ChannelSpecs turns each channel's model entries into the list of model ids.
  auto specs = ChannelSpecs(channels);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[1].models, std::vector<std::string>{"gpt-5"});
  Router router(specs, "gpt-5");

  config::ResolvedModel resolved;
  resolved.channel = channels[1];
  resolved.entry = channels[1].models[0];
  Request r;
  // The request takes what UseResolved copies from the resolution, including the "own" channel, so
  // routing follows it although "relay" declares gpt-5 first.
  UseResolved(r, resolved);
  EXPECT_EQ(send(router, r), "second:gpt-5:Bearer key-own");
  // An empty request falls back to the default gpt-5 and to "relay", the first channel that
  // declares it.
  EXPECT_EQ(send(router, Request{}), "first:gpt-5:Bearer key-relay");
}

}  // namespace
}  // namespace quillary::provider::openai
