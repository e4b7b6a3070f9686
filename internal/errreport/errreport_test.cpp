/*
 * Exercises the error-report pipeline against a fake HTTP endpoint: Report building and sending
 * events, redaction, log-tail and trail limits, pending files saved and flushed, crash capture,
 * the terminate handler and batch gzip. Most tests build a Wired fixture whose callbacks read its
 * mutable fields, so a test changes the token or log lines before acting. Report submits on a
 * background thread, so tests call Drain before reading what the endpoint received.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "errreport/crash.h"
#include "errreport/redact.h"
#include "errreport/reporter.h"
#include "errreport/submit.h"
#include "fake_errreport/fake_errreport.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "temp_dir/temp_dir.h"

namespace quillary::errreport {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parent directories are created first so a test can place a file at any depth in its temp dir.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every submission in these tests carries one event; an unparsable body yields an empty Json so
// the caller's checks fail instead of crashing.
runtime::Json batchEvent(const testsupport::ReceivedBatch& b) {
  auto j = runtime::parse_json(b.json);
  EXPECT_TRUE(j.has_value()) << b.json;
  if (!j) return {};
  EXPECT_EQ((*j)["events"].size(), 1u);
  return (*j)["events"][0];
}

// A reporter wired to the fake endpoint as the shell wires it to the account client.
struct Wired {
  testsupport::FakeErrReport endpoint;
  runtime::FakeClock clock;
  std::shared_ptr<Reporter> reporter = std::make_shared<Reporter>();
  std::string token = "tok-1";
  std::vector<std::string> log;

  // The Token and LogTail lambdas capture this and read the fields at call time, so the fixture
  // must stay at one address and not be copied.
  Wired() {
    reporter->clock = &clock;
    reporter->AppVersion = "v0.16.6";
    reporter->Token = [this] { return token; };
    reporter->LogTail = [this] { return log; };
    reporter->Trail = std::make_shared<Trail>(50, &clock);
    reporter->Submit = [this](const runtime::Context& ctx, const std::string& tok, const Event& e) {
      return SubmitErrors(ctx, endpoint.base_url(), tok, e);
    };
  }
};

TEST(ReportTest, SendsOneGzipBatchWithTheEventBuiltAtTheCall) {
  Wired w;
  w.log = {"first line", "second line"};
  w.reporter->Trail->Add("chat_send", "session", true, 1500ms);
  std::string code;
  // 200 copies of a three-byte character; the event keeps 128, so the cut counts code points
  // rather than bytes.
  for (int i = 0; i < 200; ++i) code += "错";
  w.reporter->Report(code, "rag: boom", "p1", "1.2.3");
  // Pushed after Report returns and absent from log_tail, which shows the tail is read
  // synchronously inside Report.
  w.log.push_back("added after the call");
  // Joins the sending thread so the endpoint has the batch before the checks.
  w.reporter->Drain();

  auto got = w.endpoint.batches();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].authorization, "Bearer tok-1");
  EXPECT_EQ(got[0].content_type, "application/json");
  EXPECT_EQ(got[0].content_encoding, "gzip");
  auto e = batchEvent(got[0]);
  std::string cut;
  for (int i = 0; i < 128; ++i) cut += "错";
  EXPECT_EQ(e["error_code"], cut);
  EXPECT_EQ(e["error_chain"], "rag: boom");
  EXPECT_EQ(e["paper_id"], "p1");
  EXPECT_EQ(e["app_version"], "v0.16.6");
  EXPECT_EQ(e["rag_version"], "1.2.3");
  EXPECT_EQ(e["log_tail"], "first line\nsecond line");
  EXPECT_EQ(e["client_time"], utcSeconds(w.clock.now()));
  ASSERT_EQ(e["breadcrumbs"].size(), 1u);
  EXPECT_EQ(e["breadcrumbs"][0]["action"], "chat_send");
  EXPECT_EQ(e["breadcrumbs"][0]["duration_ms"], 1500);
  // Report never sets a fingerprint, and an unset one is left out of the JSON.
  EXPECT_FALSE(e.contains("file_fingerprint"));
}

TEST(ReportTest, SignedOutSendsNothing) {
  Wired w;
  // An empty token makes Report return before building anything and makes FlushPending return 0
  // without reading the directory.
  w.token = "";
  w.reporter->Report("rag_giveup", "x", "", "");
  w.reporter->Drain();
  EXPECT_TRUE(w.endpoint.batches().empty());
  testsupport::TempDir temp("errreport-signed-out");
  EXPECT_EQ(w.reporter->FlushPending(runtime::Context::background(), temp.path()), 0);
}

TEST(ReportTest, CredentialsInTheChainAndTheLogTailAreRedacted) {
  Wired w;
  w.log = {R"(level=WARN msg=x api_key=sk-abcdefghijklmnop url=https://h/v1?token=zzz&x=1)"};
  w.reporter->Report("web_update_failed", R"(1.0.0: POST failed {"password": "hunter2"} Authorization: Bearer abc.def.ghi)", "", "");
  w.reporter->Drain();
  ASSERT_EQ(w.endpoint.batches().size(), 1u);
  auto e = batchEvent(w.endpoint.batches()[0]);
  std::string all = e.dump();
  for (const char* secret : {"sk-abcdefghijklmnop", "zzz", "hunter2", "abc.def.ghi"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
  }
  // The ampersand ends the bare token value, so the query pair after it survives redaction.
  EXPECT_NE(e["log_tail"].get<std::string>().find("x=1"), std::string::npos);
}

TEST(ReportTest, AFailedSubmissionIsLoggedAndDropped) {
  auto sink = std::make_shared<runtime::CaptureSink>();
  runtime::set_logger(runtime::Logger(sink));
  Wired w;
  w.endpoint.set_status(500);
  w.reporter->Report("rag_giveup", "gave up", "", "");
  w.reporter->Drain();
  // Restored before the assertions so a failing ASSERT cannot leave the capture sink as the global
  // logger.
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("errreport: 上报失败(静默放弃,不重试)"), std::string::npos);
  EXPECT_NE(lines[0].find("code=rag_giveup"), std::string::npos);
}

// The last case stays unchanged because a secret name must be followed directly by optional blanks
// and ":" or "="; in "max_tokens" the letter s follows "token".
TEST(RedactTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"api_key=abc123 next=1", "api_key=[redacted] next=1"},
      {R"(token="a b c" ok)", R"(token="[redacted]" ok)"},
      {R"({"api_key":"k1","model":"m"})", R"({"api_key":"[redacted]","model":"m"})"},
      {"Authorization: Bearer abcdef123", "Authorization: Bearer [redacted]"},
      {"GET /v1?access_token=xyz&page=2", "GET /v1?access_token=[redacted]&page=2"},
      {"key sk-0123456789abcdef leaked", "key [redacted] leaked"},
      {"max_tokens=100 prompt_tokens=5", "max_tokens=100 prompt_tokens=5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.in), c.out) << c.in;
}

TEST(LogTailTest, KeepsTheLast500LinesWithin512KiB) {
  std::vector<std::string> lines;
  for (int i = 0; i < 700; ++i) lines.push_back("l" + std::to_string(i));
  // 700 lines, last 500 kept: l200 through l699, all well inside the byte limit.
  std::string tail = buildLogTail(std::vector<std::string>(lines.end() - 500, lines.end()));
  EXPECT_TRUE(tail.starts_with("l200\nl201\n"));
  EXPECT_TRUE(tail.ends_with("\nl699"));

  Reporter r;
  r.LogTail = [&] { return lines; };
  // tailText receives all 700 lines and trims them to the same newest 500 itself.
  EXPECT_EQ(r.tailText(), tail);

  std::string big(200 * 1024, 'x');
  // Three of these pass 512 KiB: the oldest two lines are left out.
  EXPECT_TRUE(buildLogTail({"oldest", big, big, big, "newest"}) == big + "\n" + big + "\nnewest");
  // The newest line alone exceeds kTailBytes, so nothing is kept, not even the small older "a":
  // the walk stops at the first line that does not fit.
  EXPECT_EQ(buildLogTail({"a", std::string(kTailBytes + 1, 'y')}), "");
  std::string exact(kTailBytes - 2, 'z');
  // exact plus "\n" and "c" totals kTailBytes exactly, which is allowed; "b" would add two more
  // bytes and is dropped.
  EXPECT_TRUE(buildLogTail({"b", "c", exact}) == "c\n" + exact);
}

TEST(TrailTest, KeepsTheLast50OldestFirstAndCutsTexts) {
  runtime::FakeClock clock;
  Trail trail(50, &clock);
  // 51 adds into a trail of 50 drop a0; each step advances the clock one second.
  for (int i = 0; i < 51; ++i) {
    trail.Add("a" + std::to_string(i), "o", i % 2 == 0, std::chrono::microseconds(2500));
    clock.advance(1s);
  }
  auto snap = trail.Snapshot();
  ASSERT_EQ(snap.size(), 50u);
  EXPECT_EQ(snap.front().action, "a1");
  EXPECT_EQ(snap.back().action, "a50");
  // 2500 microseconds become 2 ms: the duration is truncated, not rounded.
  EXPECT_EQ(snap.back().duration_ms, 2);

  // A 40-character action is cut to 32; an object of 18 code points is cut to 16.
  trail.Add(std::string(40, 'x'), "导入导入导入导入导入导入导入导入导入", true, 0ns);
  EXPECT_EQ(trail.Snapshot().back().action, std::string(32, 'x'));
  EXPECT_EQ(trail.Snapshot().back().object, "导入导入导入导入导入导入导入导入");

  // The free functions accept a null trail: Snapshot gives an empty list and Add does nothing.
  EXPECT_TRUE(Snapshot(nullptr).empty());
  Add(nullptr, "x", "", true, 0ns);  // an absent trail records nothing and does not fail
}

TEST(PendingTest, SameNanosecondGivesNamesDifferingByOneAndPrivateModes) {
  testsupport::TempDir temp("errreport-same_ns");
  auto dir = temp.path() / "errreport";
  Event e;
  e.error_code = "panic";
  // Both saves ask for nanosecond 1000; the second finds 1000.json taken and moves to 1001.json.
  ASSERT_TRUE(SavePending(dir, e, 1000).has_value());
  ASSERT_TRUE(SavePending(dir, e, 1000).has_value());
  EXPECT_EQ(names(dir), (std::vector<std::string>{"1000.json", "1001.json"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "1000.json").c_str(), &st), 0);
  // Pending files are owner read/write only and their directory owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// notes.txt lacks the suffix and old.json is a directory, so both stay; 0500.json decodes with an
// empty error_code and 0600.json fails to decode, so both are deleted without sending.
TEST(PendingTest, FlushSendsInOrderSkipsForeignFilesAndDeletesUnusableOnes) {
  Wired w;
  testsupport::TempDir temp("errreport-flush");
  auto dir = temp.path();
  writeFile(dir / "notes.txt", "hello");
  fs::create_directories(dir / "old.json");
  writeFile(dir / "0500.json", "{}");
  writeFile(dir / "0600.json", "not json");
  Event a, b;
  a.error_code = "first";
  b.error_code = "second";
  b.file_fingerprint = Fingerprint{true, 3, std::nullopt, "%PDF"};
  ASSERT_TRUE(SavePending(dir, a, 2000).has_value());
  ASSERT_TRUE(SavePending(dir, b, 3000).has_value());

  // Names sort as text, so 0500, 0600, 2000 and 3000 come in that order and the two saved events
  // are sent first to second.
  EXPECT_EQ(w.reporter->FlushPending(runtime::Context::background(), dir), 2);
  EXPECT_EQ(names(dir), (std::vector<std::string>{"notes.txt", "old.json"}));
  auto got = w.endpoint.batches();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(batchEvent(got[0])["error_code"], "first");
  auto second = batchEvent(got[1]);
  EXPECT_EQ(second["error_code"], "second");
  // The fingerprint's unset size is left out of the JSON.
  EXPECT_EQ(second["file_fingerprint"], (runtime::Json{{"is_encrypted", true}, {"page_count", 3}, {"magic", "%PDF"}}));
}

TEST(PendingTest, FlushStopsAtTheFirstFailedSubmission) {
  Wired w;
  testsupport::TempDir temp("errreport-flush_stop");
  auto dir = temp.path();
  for (int i = 1; i <= 3; ++i) {
    Event e;
    e.error_code = "c" + std::to_string(i);
    ASSERT_TRUE(SavePending(dir, e, i * 100).has_value());
  }
  w.endpoint.set_status(503, 1);
  // Only 100.json goes through; the failed submission of 200.json stops the loop, leaving it and
  // 300.json for a later start.
  EXPECT_EQ(w.reporter->FlushPending(runtime::Context::background(), dir), 1);
  EXPECT_EQ(names(dir), (std::vector<std::string>{"200.json", "300.json"}));
}

TEST(CrashTest, CaptureSavesAPanicEventThatAFlushDelivers) {
  Wired w;
  w.log = {"before the crash"};
  testsupport::TempDir temp("errreport-capture");
  auto dir = temp.path();
  // With a reporter the event gains app_version and the redacted log tail; the chain is the
  // redacted value, a newline, then the stack.
  ASSERT_TRUE(CaptureCrash(dir, w.reporter.get(), "boom password=pw1", "frame 1\nframe 2").has_value());
  // With no reporter the event still gets client_time from the real clock, but no app_version.
  ASSERT_TRUE(CaptureCrash(dir, nullptr, "second", "").has_value());
  EXPECT_EQ(w.reporter->FlushPending(runtime::Context::background(), dir), 2);
  auto got = w.endpoint.batches();
  ASSERT_EQ(got.size(), 2u);
  auto first = batchEvent(got[0]);
  EXPECT_EQ(first["error_code"], "panic");
  EXPECT_EQ(first["error_chain"], "boom password=[redacted]\nframe 1\nframe 2");
  EXPECT_EQ(first["app_version"], "v0.16.6");
  EXPECT_EQ(first["log_tail"], "before the crash");
  // CaptureCrash never snapshots the trail, so crash events carry no breadcrumbs.
  EXPECT_FALSE(first.contains("breadcrumbs"));
  auto second = batchEvent(got[1]);
  EXPECT_FALSE(second.contains("app_version"));
  EXPECT_TRUE(second.contains("client_time"));
}

TEST(CrashDeathTest, AnEscapedExceptionIsSavedAndEndsWithCode2) {
  testsupport::TempDir temp("errreport-death");
  auto dir = temp.path();
  // EXPECT_EXIT runs the block in a child process; the exception escapes the thread,
  // std::terminate runs the installed handler, and the parent then reads the file the child saved.
  EXPECT_EXIT(
      {
        InstallCrashHandler(dir, std::make_shared<ReporterCell>());
        std::thread([] { throw std::runtime_error("escaped boom"); }).join();
      },
      ::testing::ExitedWithCode(2), "");
  auto files = names(dir);
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(dir / files[0]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto e = DecodeEvent(text);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->error_code, "panic");
  // The chain is the exception text, a newline, then the captured stack.
  EXPECT_TRUE(e->error_chain.starts_with("escaped boom\n"));
}

TEST(BatchTest, GzipHoldsTheEventsJson) {
  Event e;
  e.error_code = "c";
  auto gz = Batch{{e, e}}.Gzip();
  ASSERT_TRUE(gz.has_value());
  auto json = runtime::parse_json(testsupport::gunzip(*gz));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ((*json)["events"].size(), 2u);
  // An event with only error_code set encodes as that single key.
  EXPECT_EQ((*json)["events"][0], (runtime::Json{{"error_code", "c"}}));
}

}  // namespace
}  // namespace quillary::errreport
