// The HTTP transport: request heads and chunked bodies as parsed, and a live listener driven
// over raw loopback sockets: body limits, slow and idle clients, the connection cap and hang-ups.

#include "httpd/transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "httpd/chunked_body.h"
#include "httpd/json_writer.h"
#include "httpd/request_head.h"
#include "loopback/raw_http.h"
#include "runtime/json.h"

namespace quillary::httpd {
namespace {

using namespace std::chrono_literals;
using testsupport::RawHttp;

// Each case is parsed on its own: a refused head must fail with exactly the status in `refused`
// (400 for ambiguous framing or a malformed line, 501 for any transfer coding but a lone chunked,
// 505 for another version, 414 for the long target), while a parsed one must report its framing,
// length and keep-alive as listed.
TEST(RequestHead, ParsesTheRequestLineAndRefusesAmbiguousFraming) {
  struct Case {
    std::string head;
    int refused;  // 0: parsed
    RequestHead::Body body = RequestHead::Body::None;
    std::uint64_t length = 0;
    // Defaults to true, so only HTTP/1.0 without Keep-Alive and an explicit Connection: close list
    // false.
    bool keep_alive = true;
  } cases[] = {
      {"GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n", 0},
      {"GET / HTTP/1.0\r\n\r\n", 0, RequestHead::Body::None, 0, false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 0, RequestHead::Body::None, 0, false},
      {"POST / HTTP/1.1\nHost: x\nContent-Length: 5\n\n", 0, RequestHead::Body::Length, 5},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0, RequestHead::Body::Length, 5},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n", 0, RequestHead::Body::Chunked},
      // HTTP/1.1 names its server once; HTTP/1.0 may leave it out.
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n", 400},
      // Framing a proxy in front and this server could read two ways.
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n folded\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n", 400},
      {std::string("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 37), 400},
      {"GET http://attacker.example/api/config HTTP/1.1\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / FTP\r\n\r\n", 400},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const auto& c : cases) {
    auto head = parse_request_head(c.head);
    if (c.refused) {
      ASSERT_FALSE(head.has_value()) << c.head;
      EXPECT_EQ(head.error().status, c.refused) << c.head;
      continue;
    }
    // The streamed message is built only when the assertion fails, so head.error() is read only
    // for a head that was refused.
    ASSERT_TRUE(head.has_value()) << c.head << " " << head.error().message;
    EXPECT_EQ(head->body, c.body) << c.head;
    EXPECT_EQ(head->content_length, c.length) << c.head;
    EXPECT_EQ(head->keep_alive, c.keep_alive) << c.head;
  }
  // Host plus X-0 through X-100 make 102 fields, which must be refused with 431.
  std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i <= 100; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(parse_request_head(many + "\r\n").error().status, 431);
  // An Expect: 100-continue field is reported in expects_continue rather than refused.
  auto expect = parse_request_head("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
  EXPECT_TRUE(expect->expects_continue);
}

// After each miss `scanned` is set two bytes short of the end, as settle does in the poller, so a
// terminator split across reads is still found; the end returned is the offset just past the blank
// line, where the pipelined next request starts.
TEST(RequestHead, FindsTheEndOfAHeadThatArrivesByteByByte) {
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /next";
  std::string buffer;
  std::size_t scanned = 0;
  std::size_t end = std::string::npos;
  for (char c : head) {
    buffer.push_back(c);
    end = find_head_end(buffer, scanned);
    if (end != std::string::npos) break;
    scanned = buffer.size() >= 2 ? buffer.size() - 2 : 0;
  }
  EXPECT_EQ(end, head.find("GET /next"));
  // A bare LF ends lines too: 15 bytes of request line, 8 of Host and 1 blank make 24.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\nHost: x\n\n"), 24u);
  // No blank line yet, so the head is incomplete.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n"), std::string::npos);
  // Two empty CRLF lines before a request take 4 bytes, which settle erases before it looks for a
  // head.
  EXPECT_EQ(skip_blank_lines("\r\n\r\nGET"), 4u);
}

// Each wire is fed whole and then one byte at a time; `used` counts the bytes the decoder took, so
// after Done the rest must be exactly "NEXT", proving that the decoder stops after the trailers
// without eating the next request. "A " is hex 10 with trailing space.
TEST(ChunkedBody, DecodesWholeOrByteByByteAndRefusesBrokenFraming) {
  struct Case {
    std::string wire;
    std::optional<std::string> body;  // none: malformed
  } cases[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", "hello world"},
      {"5;ext=1\nhello\n0\nTrailer: x\n\nNEXT", "hello"},
      {"A \r\n0123456789\r\n0\r\n\r\nNEXT", "0123456789"},
      {"0\r\n\r\nNEXT", ""},
      {"5\r\nhelloX\r\n0\r\n\r\n", std::nullopt},
      {"g\r\n", std::nullopt},
      {";x\r\n", std::nullopt},
      {"1000000000000000\r\n", std::nullopt},
      {"5" + std::string(5000, ' ') + "\r\n", std::nullopt},
      {"0\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      ChunkedDecoder decoder;
      std::string out;
      auto sink = [&](std::string_view piece) {
        out.append(piece);
        return true;
      };
      std::string_view wire = c.wire;
      ChunkedDecoder::Status status = ChunkedDecoder::Status::NeedMore;
      std::size_t at = 0;
      // Feeding stops once the status leaves NeedMore or the input runs out, so a malformed wire
      // must be detected within its own bytes.
      while (at < wire.size() && status == ChunkedDecoder::Status::NeedMore) {
        std::size_t used = 0;
        status = decoder.feed(wire.substr(at, bytewise ? 1 : std::string_view::npos), used, sink);
        at += used;
      }
      if (!c.body) {
        // Only the first 40 bytes are printed, since some wires are thousands of bytes long.
        EXPECT_EQ(status, ChunkedDecoder::Status::Malformed) << c.wire.substr(0, 40);
        continue;
      }
      EXPECT_EQ(status, ChunkedDecoder::Status::Done) << c.wire;
      EXPECT_EQ(out, *c.body) << c.wire;
      EXPECT_EQ(wire.substr(at), "NEXT") << c.wire;
    }
  }
}

// A listener on an ephemeral port serving one handler.
struct Live {
  // Default options bind port 0, so each Live gets its own ephemeral port and tests do not
  // collide.
  explicit Live(Handler handler, ListenerOptions options = {}) {
    auto bound = Listener::Bind(options);
    EXPECT_TRUE(bound.has_value());
    listener = std::move(*bound);
    listener->Serve(std::move(handler));
  }
  // Stop cancels held requests and joins every worker, and because Live is declared after the
  // state its handler captures, that state outlives the workers.
  ~Live() { listener->Stop(); }
  int port() const { return listener->port(); }
  std::unique_ptr<Listener> listener;
};

// Takes a body of at most `limit` bytes and says how long it was.
Handler bodySize(std::size_t limit) {
  // The refusal for an over-long or broken body comes from writeBodyRefusal; an accepted body is
  // answered as {"bytes":N} plus a newline.
  return [limit](Request& req, Response& res) {
    auto body = req.read_body(limit);
    if (!body) return writeBodyRefusal(res, body.error());
    writeJSON(res, 200, runtime::Json{{"bytes", body->size()}});
  };
}

Handler answersOk() {
  return [](Request&, Response& res) { writeJSON(res, 200, runtime::Json{{"ok", true}}); };
}

// Each line in `fields` must end in CRLF; the empty line closing the head is added here.
std::string post(std::string_view path, std::string_view fields) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(fields) + "\r\n";
}

// A 10 MiB length against a 1024-byte limit; the client then sends 64 KiB that the lingering
// connection must read and drop, so the client sees the whole answer and then an orderly close
// after finish_sending.
TEST(Transport, ABodyOverTheLimitIsRefusedFromItsLengthBeforeAnyOfItArrives) {
  Live live(bodySize(1024));
  RawHttp client(live.port());
  // The body never comes: an answer can only be the refusal made from the length.
  ASSERT_TRUE(client.send(post("/x", "Content-Length: 10485760\r\n")));
  std::string answer = client.read_answer();
  EXPECT_EQ(RawHttp::status(answer), 413) << answer;
  EXPECT_EQ(RawHttp::body(answer), "{\"error\":\"request body too large\"}\n");
  EXPECT_EQ(RawHttp::field(answer, "Content-Type"), "application/json");
  EXPECT_EQ(RawHttp::field(answer, "Connection"), "close");
  // What the client still sends is read and dropped until it stops, then the connection ends.
  ASSERT_TRUE(client.send(std::string(64 * 1024, 'x')));
  client.finish_sending();
  EXPECT_TRUE(client.read_until_closed().has_value());
}

// Hex 400 is 1024 bytes and hex 10 adds 16 more, 1040 in all, so the limit is crossed before any
// last chunk; the second client sends exactly 1024 with a last chunk and is accepted.
TEST(Transport, AChunkedBodyIsCutOffAtTheLimit) {
  Live live(bodySize(1024));
  RawHttp client(live.port());
  // More than the limit, and no last chunk: only a reader that stops at the limit can answer.
  std::string wire = post("/x", "Transfer-Encoding: chunked\r\n") + "400\r\n" + std::string(1024, 'a') + "\r\n" +
                     "10\r\n" + std::string(16, 'b') + "\r\n";
  ASSERT_TRUE(client.send(wire));
  std::string answer = client.read_answer();
  EXPECT_EQ(RawHttp::status(answer), 413) << answer;
  EXPECT_EQ(RawHttp::field(answer, "Connection"), "close");

  RawHttp fits(live.port());
  ASSERT_TRUE(fits.send(post("/x", "Transfer-Encoding: chunked\r\n") + "400\r\n" + std::string(1024, 'a') + "\r\n0\r\n\r\n"));
  answer = fits.read_answer();
  EXPECT_EQ(RawHttp::status(answer), 200) << answer;
  EXPECT_EQ(RawHttp::body(answer), "{\"bytes\":1024}\n");
}

// The handler never reads the 10-byte body, so the transport must skip it to find the HEAD request
// behind it.
TEST(Transport, AConnectionServesPipelinedRequestsAndSkipsASmallUnreadBody) {
  Live live([](Request& req, Response& res) { writeJSON(res, 200, runtime::Json{{"path", req.path}}); });
  RawHttp client(live.port());
  ASSERT_TRUE(client.send(post("/first", "Content-Length: 10\r\n") + "0123456789" +
                          "HEAD /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                          "GET /third HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string first = client.read_answer();
  EXPECT_EQ(RawHttp::body(first), "{\"path\":\"/first\"}\n") << first;
  std::string second = client.read_answer();
  EXPECT_EQ(RawHttp::status(second), 200) << second;
  // The HEAD answer reports the length a GET would get: {"path":"/second"} plus a newline is 19
  // bytes.
  EXPECT_EQ(RawHttp::field(second, "Content-Length"), "19");
  // A HEAD answer has no body: the next bytes are the third answer.
  std::string third = client.read_answer();
  EXPECT_EQ(RawHttp::body(third), "{\"path\":\"/third\"}\n") << third;
}

// With 2048 bytes against a 1024 limit the refusal comes straight from the length, with no 100
// before it; a 3-byte body first gets the interim 100, and only then is the body sent.
TEST(Transport, ContinueIsSentOnlyForABodyTheRouteTakes) {
  Live live(bodySize(1024));
  RawHttp big(live.port());
  ASSERT_TRUE(big.send(post("/x", "Expect: 100-continue\r\nContent-Length: 2048\r\n")));
  std::string answer = big.read_answer();
  EXPECT_EQ(RawHttp::status(answer), 413) << answer;

  RawHttp small(live.port());
  ASSERT_TRUE(small.send(post("/x", "Expect: 100-continue\r\nContent-Length: 3\r\n")));
  EXPECT_EQ(RawHttp::status(small.read_answer()), 100);
  ASSERT_TRUE(small.send("abc"));
  EXPECT_EQ(RawHttp::body(small.read_answer()), "{\"bytes\":3}\n");
}

// Twenty unfinished heads and twenty silent connections sit with the poller, well under the
// default cap of 256, while ten requests in turn and then one more are all served by the single
// worker; the 60-second limits keep every waiting connection open for the whole test.
TEST(Transport, SlowHeadsAndIdleConnectionsHoldNoWorker) {
  ListenerOptions options;
  options.max_workers = 1;
  options.head_deadline = 60s;
  options.idle_limit = 60s;
  Live live(answersOk(), options);
  std::vector<std::unique_ptr<RawHttp>> others;
  for (int i = 0; i < 20; ++i) {
    others.push_back(std::make_unique<RawHttp>(live.port()));
    ASSERT_TRUE(others.back()->send("GET / HTTP/1.1\r\nX-Slow: 1\r\n"));
  }
  for (int i = 0; i < 20; ++i) others.push_back(std::make_unique<RawHttp>(live.port()));
  for (int i = 0; i < 10; ++i) {
    others.push_back(std::make_unique<RawHttp>(live.port()));
    ASSERT_TRUE(others.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(RawHttp::status(others.back()->read_answer()), 200);
  }
  // The one worker is free: a new request is answered although 50 clients hold connections.
  RawHttp fresh(live.port());
  ASSERT_TRUE(fresh.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(RawHttp::status(fresh.read_answer()), 200);
}

// With 50 ms limits a partial head is answered 408 and closed, while an idle connection after its
// answer is closed with no bytes at all, because expire writes a refusal only for a connection in
// the middle of a head.
TEST(Transport, AHeadPastItsDeadlineAndAnIdleConnectionAreClosed) {
  ListenerOptions options;
  options.head_deadline = 50ms;
  options.idle_limit = 50ms;
  Live live(answersOk(), options);
  RawHttp slow(live.port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  auto cut = slow.read_until_closed();
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(RawHttp::status(*cut), 408) << *cut;

  RawHttp idle(live.port());
  ASSERT_TRUE(idle.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(RawHttp::status(idle.read_answer()), 200);
  auto rest = idle.read_until_closed();
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(*rest, "");

  RawHttp huge(live.port());
  // One more byte than kMaxHeadBytes with no blank line trips the size check in settle, giving 431
  // before any deadline.
  huge.send("GET / HTTP/1.1\r\nX-Big: " + std::string(kMaxHeadBytes, 'a'));
  auto refused = huge.read_until_closed();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(RawHttp::status(*refused), 431) << refused->substr(0, 80);
}

// With a cap of 4, first and second wait as kept-alive connections and the two slow ones wait
// mid-head, so the fifth arrival finds 4 open; evict_one ranks kept-alive connections lowest and
// takes the oldest of them, which is first.
TEST(Transport, AtTheConnectionCapTheLongestWaitingConnectionMakesRoom) {
  ListenerOptions options;
  options.max_connections = 4;
  options.max_workers = 1;
  options.head_deadline = 60s;
  options.idle_limit = 60s;
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    Live live(answersOk(), options);
    RawHttp first(live.port());
    ASSERT_TRUE(first.send(get));
    ASSERT_EQ(RawHttp::status(first.read_answer()), 200);
    // Served by the same single worker, so `first` was handed back before this answer left.
    RawHttp second(live.port());
    ASSERT_TRUE(second.send(get));
    ASSERT_EQ(RawHttp::status(second.read_answer()), 200);
    // A request line with no blank line leaves these connections waiting mid-head, the highest
    // rank evict_one spares.
    RawHttp slow1(live.port()), slow2(live.port());
    ASSERT_TRUE(slow1.send("GET / HTTP/1.1\r\n"));
    ASSERT_TRUE(slow2.send("GET / HTTP/1.1\r\n"));
    // At the cap a new client is served, and the connection kept alive longest is closed for it.
    RawHttp fifth(live.port());
    ASSERT_TRUE(fifth.send(get));
    EXPECT_EQ(RawHttp::status(fifth.read_answer()), 200);
    // evict_one writes nothing to a parked connection it drops, so first only sees its connection
    // end.
    EXPECT_TRUE(first.read_until_closed().has_value());
  }
  options.max_connections = 2;
  Live live(answersOk(), options);
  RawHttp slow1(live.port()), slow2(live.port());
  ASSERT_TRUE(slow1.send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(slow2.send("GET / HTTP/1.1\r\n"));
  // With only heads in progress, the one that started first makes room.
  RawHttp third(live.port());
  ASSERT_TRUE(third.send(get));
  EXPECT_EQ(RawHttp::status(third.read_answer()), 200);
  // Both slow connections have the same rank, so the one parked earlier, slow1, is evicted for
  // third.
  EXPECT_TRUE(slow1.read_until_closed().has_value());
}

// Time for body deadlines that moves only when the test says so.
struct ManualClock {
  // Atomic because the test thread advances the ticks while a worker reads them through reader().
  std::atomic<std::chrono::steady_clock::rep> ticks{0};
  std::function<std::chrono::steady_clock::time_point()> reader() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); };
  }
  void advance(std::chrono::steady_clock::duration d) { ticks += d.count(); }
};

// With a 1 s grace and 1024 bytes a second, a 100-byte body earns no extra second, so its deadline
// is about 1 s after the route first reads it; io_timeout is set high so only this deadline can
// end the body.
TEST(Transport, ABodyIsCutOffAtItsDeadlineHoweverOftenItsBytesCome) {
  ManualClock clock;
  ListenerOptions options;
  options.body_grace = 1s;
  options.body_min_rate = 1024;
  // A wait for the next bytes alone would keep the body going for minutes.
  options.io_timeout = 120s;
  options.clock = clock.reader();
  std::promise<void> reading;
  std::atomic<bool> told{false};
  Live live(
      [&](Request& req, Response& res) {
        auto body = req.read_body(1024, [&](std::string_view) {
          // The exchange sets the promise only once; the clock is advanced only after the route
          // has started reading, so the deadline is already running.
          if (!told.exchange(true)) reading.set_value();
          return true;
        });
        if (!body) return writeBodyRefusal(res, body.error());
        writeJSON(res, 200, runtime::Json{{"bytes", body->size()}});
      },
      options);
  RawHttp client(live.port());
  ASSERT_TRUE(client.send(post("/x", "Content-Length: 100\r\n") + "abc"));
  ASSERT_EQ(reading.get_future().wait_for(10s), std::future_status::ready);
  // Far past the deadline of a 100-byte body; a byte that comes now buys no more time.
  clock.advance(1h);
  ASSERT_TRUE(client.send("d"));
  std::string answer = client.read_answer();
  // The byte that arrives after the jump is late, so the body is reported broken with 400 and the
  // connection closes.
  EXPECT_EQ(RawHttp::status(answer), 400) << answer;
  EXPECT_EQ(RawHttp::field(answer, "Connection"), "close");

  // Within its time a body that comes in pieces is taken whole.
  RawHttp steady(live.port());
  ASSERT_TRUE(steady.send(post("/x", "Content-Length: 6\r\n") + "abc"));
  ASSERT_TRUE(steady.send("def"));
  EXPECT_EQ(RawHttp::body(steady.read_answer()), "{\"bytes\":6}\n");
}

// A handler that holds every request to "/hold" until released, and counts them.
struct Holder {
  std::mutex mu;
  std::condition_variable cv;
  int held = 0;
  bool released = false;
  Handler handler() {
    return [this](Request& req, Response& res) {
      if (req.path == "/hold") {
        // A listener that stops cancels the request: a failed test does not hang.
        auto wake = req.ctx.on_cancel([this] {
          std::lock_guard lock(mu);
          cv.notify_all();
        });
        std::unique_lock lock(mu);
        ++held;
        cv.notify_all();
        cv.wait(lock, [&] { return released || req.ctx.done(); });
      }
      writeJSON(res, 200, runtime::Json{{"path", req.path}});
    };
  }
  // False after 10 s, so a test that never reaches `n` held requests fails instead of hanging.
  bool wait_held(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return held >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// Two held requests take both ordinary workers; then the general pool can take nothing (no idle
// worker, no room for a thread), so each request that control_request picks, with its body already
// here, goes to the single reserved worker.
TEST(Transport, ControlRequestsGetThroughWhileEveryWorkerIsHeld) {
  Holder holder;
  ListenerOptions options;
  options.max_workers = 2;
  options.control_workers = 1;
  options.control_request = [](std::string_view method, std::string_view path) {
    return (method == "GET" && (path == "/api/health" || path == "/api/config")) ||
           (method == "POST" && path == "/api/app/quit");
  };
  Live live(holder.handler(), options);
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  RawHttp first(live.port()), second(live.port());
  ASSERT_TRUE(first.send(hold));
  ASSERT_TRUE(second.send(hold));
  ASSERT_TRUE(holder.wait_held(2));
  // Neither a third long request nor a control request still waiting for its body may take
  // the reserved worker.
  RawHttp third(live.port()), quit_without_body(live.port());
  ASSERT_TRUE(third.send(hold));
  // Its 5-byte body never comes, so is_control refuses it and it queues with the ordinary
  // requests; the listener's Stop later cancels it.
  ASSERT_TRUE(quit_without_body.send(post("/api/app/quit", "Content-Length: 5\r\n")));
  for (const char* request : {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                              "GET /api/config?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                              "POST /api/app/quit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}"}) {
    RawHttp control(live.port());
    ASSERT_TRUE(control.send(request));
    EXPECT_EQ(RawHttp::status(control.read_answer()), 200) << request;
  }
  holder.release();
  EXPECT_EQ(RawHttp::status(first.read_answer()), 200);
  // Third waited in the ordinary queue and is answered only once a released worker takes it.
  EXPECT_EQ(RawHttp::status(third.read_answer()), 200);
}

// Each held request finds no idle worker, so three threads start; after release, each worker idles
// 20 ms, hands itself to the poller to join, and the count falls to 0, after which a new request
// starts a fresh worker.
TEST(Transport, IdleWorkersEndAndNewOnesStartOnDemand) {
  Holder holder;
  std::mutex mu;
  std::condition_variable changed;
  int threads = 0;
  ListenerOptions options;
  options.worker_idle_limit = 20ms;
  // The callback runs under the listener's lock, so it takes only its own mutex and never calls
  // back into the listener.
  options.on_worker_threads = [&](int n) {
    std::lock_guard lock(mu);
    threads = n;
    changed.notify_all();
  };
  auto wait_threads = [&](int n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 10s, [&] { return threads == n; });
  };
  Live live(holder.handler(), options);
  std::vector<std::unique_ptr<RawHttp>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawHttp>(live.port()));
    ASSERT_TRUE(clients.back()->send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  ASSERT_TRUE(holder.wait_held(3));
  EXPECT_TRUE(wait_threads(3));
  holder.release();
  for (auto& c : clients) EXPECT_EQ(RawHttp::status(c->read_answer()), 200);
  EXPECT_TRUE(wait_threads(0));
  RawHttp later(live.port());
  ASSERT_TRUE(later.send("GET /later HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(RawHttp::status(later.read_answer()), 200);
}

TEST(Transport, AClientThatHangsUpCancelsItsRequestAtOnce) {
  std::promise<void> cancelled;
  Live live([&](Request& req, Response& res) {
    res.set_header("Content-Type", "text/event-stream");
    // The stream writes one event and then only waits, so the cancel can come only from the poller
    // seeing POLLRDHUP on the served connection; without it the wait would run 60 s and the 5 s
    // check would fail.
    res.stream = [&, ctx = req.ctx](StreamWriter& writer) {
      writer.write("event: start\n\n");
      if (ctx.wait_for(60s)) cancelled.set_value();
    };
  });
  RawHttp client(live.port());
  ASSERT_TRUE(client.send("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(client.wait_for_text("event: start"));
  client.close();
  // Nothing is written to the stream meanwhile: only watching the socket can notice.
  EXPECT_EQ(cancelled.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace quillary::httpd
