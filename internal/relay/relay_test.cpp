// The relay's pure rules: its API base, which models make chat entries, failure classes.

#include <gtest/gtest.h>

#include "relay/relay.h"

namespace quillary::relay {
namespace {

// Covers a bare host, a base already ending in /v1, a trailing slash after /v1, an empty base, and
// a double slash of which only one slash is removed.
TEST(RelayAPIBase, OneSlashDroppedAndV1Ensured) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"https://r.example.com/", "https://r.example.com/v1"}, {"https://r.example.com/v1", "https://r.example.com/v1"},
               {"https://r.example.com/v1/", "https://r.example.com/v1"}, {"", "/v1"},
               {"https://r.example.com//", "https://r.example.com//v1"}};
  for (const auto& c : cases) EXPECT_EQ(relayAPIBase(c.in), c.want) << c.in;
}

// The creds name "my-emb" and "my-rr" as their embedding and rerank models, so those ids are
// dropped by exact match even though no name pattern catches them. The other cases probe the
// case-insensitive patterns and the '-' or '/' that must follow "bge".
TEST(ChatCapable, EmbeddingRerankOcrAndRelayModelsAreLeftOut) {
  RelayCreds creds{"b", "k", "my-emb", "my-rr"};
  struct Case {
    const char* id;
    bool want;
  } cases[] = {{"deepseek-v4-pro", true}, {"Text-EMBEDDING-3", false}, {"ReRanker", false}, {"paddle-OCR", false},
               {"bge-m3", false},         {"BAAI/bge_x", true},       {"bge/m3", false},   {"bgex", true},
               {"my-emb", false},         {"my-rr", false}};
  for (const auto& c : cases) EXPECT_EQ(chatCapable(c.id, &creds), c.want) << c.id;
}

// Builds one error per class. The HTTP error is checked after wrapping, to show that its payload
// is found beneath the wrap.
TEST(ClassifyRelayModelsFailure, Classes) {
  auto deadline = runtime::Error::coded(std::string(runtime::kDeadlineCode), "context deadline exceeded");
  auto banned = runtime::Error::coded(std::string(kRelayUserBannedCode), "status 403");
  auto http = runtime::Error::with_payload(RelayHTTPStatus{502}, "status 502");
  auto canceled = runtime::Error::coded(std::string(runtime::kCanceledCode), "context canceled");
  auto empty = relayListEmptyError();
  auto refused = runtime::Error("connection refused");
  EXPECT_EQ(classifyRelayModelsFailure(nullptr), "");
  EXPECT_EQ(classifyRelayModelsFailure(&deadline), "timeout");
  EXPECT_EQ(classifyRelayModelsFailure(&banned), "relay_user_banned");
  auto wrapped = http.wrap("fetch");
  EXPECT_EQ(classifyRelayModelsFailure(&wrapped), "http_502");
  EXPECT_EQ(classifyRelayModelsFailure(&empty), "empty");
  EXPECT_EQ(classifyRelayModelsFailure(&canceled), "canceled");
  EXPECT_EQ(classifyRelayModelsFailure(&refused), "network");
}

// Checks the joined hint text, the empty-list case, and the fallback for an unknown blocked code.
TEST(RelayProxyTexts, JoinNames) {
  EXPECT_EQ(relayProxyHint({}), "");
  EXPECT_EQ(relayProxyHint({"HTTP_PROXY", "ALL_PROXY"}), "检测到系统代理（HTTP_PROXY / ALL_PROXY），可能劫持中转入口。");
  EXPECT_EQ(relayUserBlockedMessage("other"), "账号中转不可用，请联系管理员");
}

}  // namespace
}  // namespace quillary::relay
