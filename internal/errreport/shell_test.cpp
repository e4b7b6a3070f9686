/*
 * Checks the shell reporter end to end against a fake endpoint. A captured crash carries only the
 * newest 500 of 600 log lines. The start-up flush sends that event and empties the folder, and
 * exactly one completion line with count=1 is logged.
 */
#include "errreport/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "errreport/submit.h"
#include "fake_errreport/fake_errreport.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "temp_dir/temp_dir.h"

namespace quillary::errreport {
namespace {
namespace fs = std::filesystem;

TEST(ShellReporterTest, SendsTheLast500LogLinesAndFlushesPendingEventsAtStart) {
  testsupport::FakeErrReport endpoint;
  std::vector<std::size_t> asked;
  auto reporter = NewShellReporter(
      {"v0.16.6",
       [&](std::size_t n) {
         asked.push_back(n);
         std::vector<std::string> lines;
         for (int i = 0; i < 600; ++i) lines.push_back("line " + std::to_string(i));
         return lines;
       },
       [] { return std::string("tok"); },
       [&](const runtime::Context& ctx, const std::string& token, const Event& e) {
         return SubmitErrors(ctx, endpoint.base_url(), token, e);
       }});
  testsupport::TempDir temp("errreport-shell");
  const fs::path dir = temp.path();
  ASSERT_TRUE(CaptureCrash(dir, reporter.get(), "boom", "stack").has_value());
  // CaptureCrash reads the log tail while building the crash event, so by now the tail function
  // has been asked once, for 500.
  EXPECT_EQ(asked, std::vector<std::size_t>{500});

  auto sink = std::make_shared<runtime::CaptureSink>();
  // The logger is swapped to a capture sink for the flush and restored afterwards, so only the
  // flush's own line is counted.
  runtime::set_logger(runtime::Logger(sink));
  StartPendingFlush(reporter, dir);
  reporter->Drain();
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));

  ASSERT_EQ(endpoint.batches().size(), 1u);
  auto e = (*runtime::parse_json(endpoint.batches()[0].json))["events"][0];
  EXPECT_EQ(e["error_code"], "panic");
  EXPECT_EQ(e["app_version"], "v0.16.6");
  EXPECT_TRUE(e["log_tail"].get<std::string>().starts_with("line 100\n"));
  EXPECT_TRUE(fs::is_empty(dir));
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("崩溃事件补报完成"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("count=1"), std::string::npos);

  reporter->Trail->Add("login", "account", true, std::chrono::milliseconds(5));
  EXPECT_EQ(reporter->Trail->Snapshot().size(), 1u);
}

}  // namespace
}  // namespace quillary::errreport
