#pragma once
// Shared by the session package's tests: a temporary sessions folder, a fixed clock and a
// predictable random source.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "provider/message.h"
#include "runtime/clock.h"
#include "runtime/format.h"
#include "session/manager.h"
#include "temp_dir/temp_dir.h"

namespace quillary::session::testing {

// A sessions folder that goes with the test.
struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("session-test") {}
};

inline runtime::Clock::TimePoint at(const char* rfc3339) { return *runtime::parse_rfc3339(rfc3339); }

// Bytes 0, 1, 2, ... across calls, so ids come out as "0001020304050607", "08090a0b0c0d0e0f".
inline RandomSource counting_random() {
  auto next = std::make_shared<std::uint8_t>(0);
  return [next](std::span<std::uint8_t> out) -> runtime::Result<void> {
    for (auto& b : out) b = (*next)++;
    return {};
  };
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline provider::Message msg(std::string role, std::string content, std::string id = "", std::string parent = "") {
  provider::Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.id = std::move(id);
  m.parent_id = std::move(parent);
  m.timestamp = at("2026-03-01T16:00:00.5+08:00");
  m.timestamp_offset = std::chrono::hours(8);
  return m;
}

// A manager over a fresh folder with a fixed clock and predictable ids.
struct StoreFixture : ::testing::Test {
  TempDir tmp;
  runtime::FakeClock clock{at("2026-03-01T08:00:00.5Z")};
  SessionManager manager{SessionManagerOptions{
      .dir = tmp.path() / "sessions",
      .providers = {},
      .env = SessionEnv{.clock = &clock, .random = counting_random(), .anchorify = {}, .strip_selected_papers = {}}}};

  std::filesystem::path folder(const std::string& id) const { return tmp.path() / "sessions" / id; }
};

}  // namespace quillary::session::testing
