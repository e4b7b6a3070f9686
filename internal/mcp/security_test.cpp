/*
 * Tests the address classifier, the plain-HTTP policy and the system resolver's behaviour under
 * cancellation. The policy table injects TableResolver, a map-backed resolver that counts lookups,
 * so each case also shows whether a host was resolved at all. The counter is reset before every
 * case, and each case also checks that the caller's record is left unchanged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "mcp/security.h"

namespace quillary::mcp {
namespace {

// Answers from a table and counts lookups; unknown names fail like the system resolver does.
struct TableResolver {
  std::map<std::string, std::vector<std::string>> table;
  // Held through a shared_ptr so the counter survives the copy into each returned lambda and the
  // test can read the increments.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Resolver resolver() const {
    // The table is copied into the lambda, so later edits to the struct do not affect a resolver
    // already handed out.
    return [table = table, calls = calls](const Context&, std::string_view host) -> Result<std::vector<std::string>> {
      ++*calls;
      auto it = table.find(std::string(host));
      if (it == table.end()) return runtime::fail("no such host");
      return it->second;
    };
  }
};

TEST(PrivateIP, Ranges) {
  struct Case {
    const char* address;
    bool is_private;
  } cases[] = {
      {"127.0.0.1", true},   {"10.1.2.3", true},     {"172.16.0.1", true},  {"172.32.0.1", false},
      {"192.168.1.1", true}, {"169.254.1.1", true},  {"224.0.0.5", true},   {"224.0.1.1", false},
      {"8.8.8.8", false},    {"0.0.0.0", false},     {"::1", true},         {"fd00::1", true},
      {"fe80::1", true},     {"ff02::1", true},      {"ff05::1", false},    {"::", false},
      {"2001:db8::1", false}, {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"nonsense", false},
  };
  for (const auto& c : cases) EXPECT_EQ(privateIP(c.address), c.is_private) << c.address;
}

TEST(ValidateServerSecurity, PlainHTTPPolicy) {
  // One all-private name, one mixing a private and a public address, and one with no addresses;
  // any other name fails to resolve.
  TableResolver dns{.table = {{"intranet.test", {"10.0.0.8"}},
                              {"mixed.test", {"10.0.0.8", "93.184.216.34"}},
                              {"empty.test", {}}}};
  Context ctx;
  struct Case {
    const char* label;
    std::string url;
    bool allow;
    bool confirmed;
    std::string code;  // empty: accepted
    int lookups;
  } cases[] = {
      {"https", "https://public.test/mcp", false, false, "", 0},
      {"plain without allowance", "http://localhost:8080/mcp", false, false, "insecure_http", 0},
      {"localhost", "http://localhost:8080/mcp", true, false, "", 0},
      {"dot local", "http://printer.local./mcp", true, false, "", 0},
      {"sub localhost", "http://a.localhost/mcp", true, false, "", 0},
      {"private literal", "http://192.168.1.5/mcp", true, false, "", 0},
      {"loopback literal", "http://127.0.0.9/mcp", true, false, "", 0},
      {"ipv6 loopback", "http://[::1]:9000/mcp", true, false, "", 0},
      {"public literal", "http://93.184.216.34/mcp", true, false, "insecure_public_confirmation", 0},
      {"public literal confirmed", "http://93.184.216.34/mcp", true, true, "", 0},
      {"private name", "http://intranet.test/mcp", true, false, "", 1},
      {"mixed name counts as public", "http://mixed.test/mcp", true, false, "insecure_public_confirmation", 1},
      {"unresolvable", "http://nowhere.test/mcp", true, false, "host_unresolved", 1},
      {"no addresses", "http://empty.test/mcp", true, false, "host_unresolved", 1},
  };
  // The expected lookups are 0 for special names and IP literals and 1 for each plain name, since
  // the resolver is consulted only after those shortcuts.
  for (const auto& c : cases) {
    dns.calls->store(0);
    // The sse transport sends the record through NormalizeServer's HTTP branch, so the URL reaches
    // the policy.
    MCPServerConfig s{.transport = "sse", .url = c.url, .allow_insecure_private_network = c.allow};
    auto r = ValidateServerSecurity(ctx, "srv", c.confirmed, s, dns.resolver());
    if (c.code.empty()) {
      EXPECT_TRUE(r) << c.label << ": " << (r ? "" : r.error().message());
    } else {
      ASSERT_FALSE(r) << c.label;
      ASSERT_NE(r.error().as<ServerValidationError>(), nullptr) << c.label;
      EXPECT_EQ(r.error().as<ServerValidationError>()->code, c.code) << c.label;
    }
    EXPECT_EQ(dns.calls->load(), c.lookups) << c.label;
    EXPECT_EQ(s.url, c.url);  // the caller's record is untouched
  }
  auto unresolved = ValidateServerSecurity(ctx, "srv", false,
                                           MCPServerConfig{.transport = "sse", .url = "http://nowhere.test/",
                                                           .allow_insecure_private_network = true},
                                           dns.resolver());
  // The message carries the url field prefix from ServerValidationError::text on top of the
  // host-prefixed resolver error.
  EXPECT_EQ(unresolved.error().message(), "url: 主机 \"nowhere.test\" 无法解析: no such host");
  auto empty = IsPrivateURLHost(ctx, "http://empty.test/", dns.resolver());
  EXPECT_EQ(empty.error().message(), "主机 \"empty.test\" 无解析结果");
  // A record with only a command is normalised as stdio and accepted before any URL is examined,
  // so no lookup happens.
  EXPECT_TRUE(ValidateServerSecurity(ctx, "srv", false, MCPServerConfig{.command = "c"}, dns.resolver()));
  // Validation runs first: a bad record fails with its own code, without a lookup.
  auto invalid = ValidateServerSecurity(ctx, "srv", false, MCPServerConfig{.transport = "sse"}, dns.resolver());
  EXPECT_EQ(invalid.error().as<ServerValidationError>()->code, "missing_url");
}

TEST(SystemResolver, GivesUpWhenTheContextEnds) {
  // The context is cancelled before the call, so the wait may end at once.
  Context ctx = Context().with_cancel();
  ctx.cancel();
  auto r = SystemResolver()(ctx, "localhost");
  // Either the lookup won the race or the cancellation did; a cancelled wait never hangs.
  if (!r) EXPECT_TRUE(r.error().is(runtime::kCanceledCode));
  // A fresh context lets the real lookup finish; localhost must resolve to at least one address on
  // the machine running the test.
  auto local = SystemResolver()(Context(), "localhost");
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_FALSE(local->empty());
}

}  // namespace
}  // namespace quillary::mcp
