// Retries, warm waits, time-outs and cancellation.

#include <thread>

#include "rag/test_fixture.h"

namespace quillary::rag {
namespace {

using namespace std::chrono_literals;

// One on_retry call, with the error kept as its message text.
struct RetryNotice {
  std::string path;
  int next = 0;
  int max = 0;
  std::string err;
};

class RetryTest : public ClientTest {
 protected:
  // Records each retry notice into `retries`; other hooks are left unset.
  ClientHooks recording_hooks() {
    ClientHooks hooks;
    hooks.on_retry = [this](const std::string& path, int next, int max, const runtime::Error& err) {
      retries.push_back({path, next, max, err.message()});
    };
    return hooks;
  }

  // A port where nothing listens: the fake service, stopped.
  std::string down_url() {
    service.stop();
    return service.base_url();
  }

  std::vector<RetryNotice> retries;
};

// A 404 is below 500, so DoRequest returns it after one request, with no notice and no pause.
TEST_F(RetryTest, ClientErrorIsReturnedAtOnce) {
  auto client = make_client({}, recording_hooks());
  auto got = client.GetPaper(ctx, "nope");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "rag: /api/papers/nope 404 Not Found");
  EXPECT_EQ(status_of(got.error()), 404);
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(retries.empty());
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(RetryTest, ServerErrorIsTriedThreeTimesOneSecondApart) {
  // Three 503s use up kMaxAttempts: three requests, two 1s pauses, and notices for attempts 2 and
  // 3.
  service.fail_next(3, 503, "/api/papers");
  auto client = make_client({}, recording_hooks());
  auto got = client.GetSelectedPapers(ctx, {"a"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "rag: /api/papers 503 Service Unavailable");
  EXPECT_EQ(service.requests().size(), 3u);
  EXPECT_EQ(clock.sleeps(), sleeps_in_seconds({1, 1}));
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[0].path, "/api/papers");
  EXPECT_EQ(retries[0].next, 2);
  EXPECT_EQ(retries[1].next, 3);
  EXPECT_EQ(retries[1].max, 3);
  EXPECT_EQ(retries[1].err, "rag: /api/papers 503 Service Unavailable");
  // Each retry also writes a WARN line carrying the path and the attempt numbers.
  auto warnings = log_lines_with("msg=\"rag retry\"");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("level=WARN"), std::string::npos);
  EXPECT_NE(warnings[0].find("path=/api/papers attempt=2 max=3"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("attempt=3"), std::string::npos);
}

TEST_F(RetryTest, ServerErrorThenSuccess) {
  Paper p;
  p.paper_id = "p1";
  p.title = "One";
  service.add_paper(p);
  // Two failures and then a success on the third attempt: two notices and three requests.
  service.fail_next(2, 500);
  auto client = make_client({}, recording_hooks());
  auto got = client.GetPaper(ctx, "p1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->title, "One");
  EXPECT_EQ(retries.size(), 2u);
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(RetryTest, BodyIsSentAgainOnEveryAttempt) {
  service.fail_next(1, 502);
  auto client = make_client();
  // The body of the failed attempt is stored and sent again unchanged; top_k 3 with no paper ids
  // leaves the "paper_ids" key out.
  ASSERT_TRUE(client.Search(ctx, "q", {3, {}}));
  auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, reqs[1].body);
  EXPECT_EQ(reqs[1].body, R"({"query":"q","top_k":3})");
}

TEST_F(RetryTest, ServiceDownWithoutGraceWindow) {
  // Whether the grace_active hook is missing or returns false, Do returns DoRequest's bare
  // transport failure, and neither warm notice is given.
  for (bool with_grace_callback : {false, true}) {
    int warm_waits = 0, warm_timeouts = 0;
    ClientHooks hooks = recording_hooks();
    if (with_grace_callback) hooks.grace_active = [] { return false; };
    hooks.on_warm_wait = [&](const std::string&) { ++warm_waits; };
    hooks.on_warm_timeout = [&](const std::string&) { ++warm_timeouts; };
    Client client(down_url(), std::make_shared<HttpClient>(), hooks);
    // A fresh clock for each pass, so each pass counts only its own sleeps.
    runtime::FakeClock fresh;
    client.set_clock(fresh);
    client.set_logger(runtime::Logger(log));
    retries.clear();

    auto got = client.Search(ctx, "q", {});
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_transport_failure(got.error()));
    EXPECT_FALSE(is_warm_wait_timeout(got.error()));
    EXPECT_TRUE(got.error().message().starts_with("rag: call /search: ")) << got.error().message();
    EXPECT_EQ(fresh.sleeps(), sleeps_in_seconds({1, 1}));
    EXPECT_EQ(retries.size(), 2u);
    EXPECT_EQ(warm_waits, 0);
    EXPECT_EQ(warm_timeouts, 0);
  }
}

TEST_F(RetryTest, WarmWaitBacksOffUntilTheWindowCloses) {
  int grace_checks = 0, warm_waits = 0, warm_timeouts = 0;
  ClientHooks hooks;
  // Each transport failure in Do checks the window once; checks 1 to 6 are open and the 7th closes
  // it, giving six warm pauses (1, 2, 4, 5, 5, 5s), each followed by three attempts with two 1s
  // pauses, 20 sleeps in all.
  hooks.grace_active = [&] { return ++grace_checks <= 6; };  // open for six cycles
  hooks.on_warm_wait = [&](const std::string& path) {
    ++warm_waits;
    EXPECT_EQ(path, "/search");
  };
  hooks.on_warm_timeout = [&](const std::string&) { ++warm_timeouts; };
  Client client(down_url(), std::make_shared<HttpClient>(), hooks);
  client.set_clock(clock);
  client.set_logger(runtime::Logger(log));

  auto got = client.Search(ctx, "q", {});
  ASSERT_FALSE(got);
  // The result is a WarmWaitTimeout that wraps the last transport failure.
  EXPECT_TRUE(is_warm_wait_timeout(got.error()));
  EXPECT_TRUE(is_transport_failure(got.error())) << "the last failure stays reachable";
  EXPECT_TRUE(got.error().message().starts_with("rag: warm wait timed out: rag: call /search: "))
      << got.error().message();
  EXPECT_EQ(warm_waits, 1);
  EXPECT_EQ(warm_timeouts, 1);
  // Each run of three attempts pauses 1s twice; the warm pauses sit between the runs.
  EXPECT_EQ(clock.sleeps(), sleeps_in_seconds({1, 1, 1, 1, 1, 2, 1, 1, 4, 1, 1, 5, 1, 1, 5, 1, 1, 5, 1, 1}));
  auto warnings = log_lines_with("msg=\"rag warm wait\"");
  ASSERT_EQ(warnings.size(), 6u);
  // The third warm pause, at cycle 2, is 4s.
  EXPECT_NE(warnings[2].find("backoff=4s"), std::string::npos) << warnings[2];
}

TEST_F(RetryTest, WarmWaitEndsWhenTheServiceComesBack) {
  Paper p;
  p.paper_id = "p1";
  p.title = "Back";
  service.add_paper(p);
  int warm_waits = 0, warm_timeouts = 0;
  ClientHooks hooks;
  hooks.grace_active = [] { return true; };
  hooks.on_warm_wait = [&](const std::string&) { ++warm_waits; };
  hooks.on_warm_timeout = [&](const std::string&) { ++warm_timeouts; };
  Client client(down_url(), std::make_shared<HttpClient>(), hooks);
  client.set_clock(clock);
  client.set_logger(runtime::Logger(log));
  // The service is back during the second warm pause (the sixth sleep).
  clock.on_sleep = [&](int n) {
    if (n == 6) ASSERT_TRUE(service.start());
  };

  auto got = client.GetPaper(ctx, "p1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->title, "Back");
  // No sleep follows the sixth, because the next run succeeds on its first attempt; the window
  // never closes, so no timeout notice is given.
  EXPECT_EQ(clock.sleeps(), sleeps_in_seconds({1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(warm_waits, 1);
  EXPECT_EQ(warm_timeouts, 0);
}

TEST_F(RetryTest, WarmWaitReturnsOtherErrorsAsTheyAre) {
  ClientHooks hooks;
  hooks.grace_active = [] { return true; };
  auto client = make_client({}, hooks);
  // The window is open, but a 503 is not a transport failure, so Do returns DoRequest's error
  // after its two pauses, with no warm wait.
  service.fail_next(3, 503);
  auto got = client.GetPaper(ctx, "p1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "rag: /api/papers/p1 503 Service Unavailable");
  EXPECT_EQ(clock.sleeps(), sleeps_in_seconds({1, 1}));
}

TEST_F(RetryTest, ContextEndingDuringAPauseStopsAtOnce) {
  auto cancelled = ctx.with_cancel();
  ClientHooks hooks;
  // on_retry runs before the pause, so cancelling here makes the following sleep end the call.
  hooks.on_retry = [&](const std::string&, int, int, const runtime::Error&) { cancelled.cancel(); };
  auto client = make_client({}, hooks);
  service.fail_next(3, 503);
  auto got = client.GetPaper(cancelled, "p1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(runtime::kCanceledCode));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(RetryTest, UnansweredRequestTimesOutAsTransportFailure) {
  service.set_stalled(true);
  // The stalled service never answers, so each attempt times out and counts as a transport
  // failure.
  auto client = make_client({.timeout = 200ms});
  auto got = client.GetPaper(ctx, "p1");
  service.release_stalled();
  ASSERT_FALSE(got);
  EXPECT_TRUE(is_transport_failure(got.error())) << got.error().message();
  EXPECT_TRUE(got.error().message().starts_with("rag: call /api/papers/p1: ")) << got.error().message();
  // Three attempts, two pauses (under load a timed-out attempt may not have reached the handler).
  EXPECT_EQ(clock.sleeps(), sleeps_in_seconds({1, 1}));
}

TEST_F(RetryTest, CancellationAbandonsARequestInFlight) {
  service.set_stalled(true);
  auto client = make_client();
  auto cancelled = ctx.with_cancel();
  std::optional<runtime::Result<Paper>> got;
  // GetPaper blocks on the stalled service, so it runs on its own thread; wait_until_stalled makes
  // sure the request has arrived before the cancel.
  std::jthread caller([&] { got = client.GetPaper(cancelled, "p1"); });
  service.wait_until_stalled(1);
  cancelled.cancel();
  caller.join();
  service.release_stalled();
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(*got);
  EXPECT_TRUE(got->error().is(runtime::kCanceledCode)) << got->error().message();
  // One request only: cancellation is not a transport failure, so the call is not retried.
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(RetryTest, MalformedBaseUrlFailsBeforeSending) {
  // There is no scheme, so well_formed_base rejects the URL before any send or pause.
  Client client("localhost:1", std::make_shared<HttpClient>());
  client.set_clock(clock);
  auto got = client.GetPaper(ctx, "p1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("rag: new request: ")) << got.error().message();
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(RetryTest, TurnCopyKeepsSharedPartsAndReplacesWarmNotices) {
  int base_waits = 0, turn_waits = 0;
  ClientHooks hooks = recording_hooks();
  hooks.grace_active = [] { return true; };
  hooks.on_warm_wait = [&](const std::string&) { ++base_waits; };
  // The trailing slash is trimmed, as the check at 872 shows; no request is sent in this test.
  Client base("http://127.0.0.1:1/", std::make_shared<HttpClient>(), hooks);
  // Passing nullptr leaves on_warm_timeout empty in the copy, which 879 checks.
  Client turn = base.for_turn([&](const std::string&) { ++turn_waits; }, nullptr);
  EXPECT_EQ(turn.base_url(), "http://127.0.0.1:1");
  EXPECT_EQ(turn.http(), base.http());
  EXPECT_TRUE(turn.hooks().on_retry);
  EXPECT_TRUE(turn.hooks().grace_active());
  turn.hooks().on_warm_wait("/search");
  EXPECT_EQ(turn_waits, 1);
  EXPECT_EQ(base_waits, 0);
  EXPECT_FALSE(turn.hooks().on_warm_timeout);
}

}  // namespace
}  // namespace quillary::rag
