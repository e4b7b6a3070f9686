#pragma once
// Shared set-up of the client tests: a fake service, a fake clock and a client with a captured log.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_rag/fake_rag.h"
#include "rag/client.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace quillary::rag {

// A fake clock that can act when something sleeps on it (the n-th sleep, from 1).
class ScriptedClock : public runtime::FakeClock {
 public:
  std::function<void(int n)> on_sleep;
  bool sleep(const runtime::Context& ctx, std::chrono::nanoseconds d) override {
    bool ok = FakeClock::sleep(ctx, d);
    ++count_;
    if (on_sleep) on_sleep(count_);
    return ok;
  }

 private:
  int count_ = 0;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  Client make_client(HttpClient::Options http = {}, ClientHooks hooks = {}) {
    Client client(service.base_url() + "//", std::make_shared<HttpClient>(http), std::move(hooks));
    client.set_clock(clock);
    client.set_logger(runtime::Logger(log));
    return client;
  }

  std::vector<std::string> log_lines_with(std::string_view msg) const {
    std::vector<std::string> out;
    for (auto& line : log->lines()) {
      if (line.find(msg) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::vector<std::chrono::nanoseconds> sleeps_in_seconds(std::initializer_list<int> seconds) const {
    std::vector<std::chrono::nanoseconds> out;
    for (int s : seconds) out.push_back(std::chrono::seconds(s));
    return out;
  }

  fake_rag::FakeRagService service;
  ScriptedClock clock;
  std::shared_ptr<runtime::CaptureSink> log = std::make_shared<runtime::CaptureSink>();
  runtime::Context ctx;
};

}  // namespace quillary::rag
