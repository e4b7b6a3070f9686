// Finding a running WPS by the process names in a process folder laid out like /proc.

#include "platform/wps_office.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace quillary::platform {
namespace {

namespace fs = std::filesystem;

TEST(WpsRunning, FindsAnyOfItsProcessNamesInProcessFolders) {
  std::random_device rd;
  fs::path proc = fs::temp_directory_path() / ("wps-proc-test-" + std::to_string(rd()) + std::to_string(rd()));
  auto add = [&](const std::string& pid, const std::string& comm) {
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "comm") << comm;
  };
  struct Case {
    std::string comm;
    bool running;
  } cases[] = {{"wps\n", true},       {"wpp\n", true},     {"et\n", true},     {"wpspdf\n", true},
               {"wpsoffice\n", true}, {"WPS.EXE\n", true}, {"Et.exe\n", true}, {" wpp.exe \n", true},
               {"bash\n", false},     {"wpsx\n", false},   {"etc\n", false},   {"wps.exe.exe\n", false},
               {".exe\n", false},     {"", false}};
  for (const auto& c : cases) {
    fs::remove_all(proc);
    add("self", "wps\n");  // a link folder, not a process
    add("1", "systemd\n");
    add("4242", c.comm);
    fs::create_directories(proc / "77");  // a process that left: no comm file
    auto running = WpsRunning(proc);
    ASSERT_TRUE(running) << running.error().message();
    EXPECT_EQ(*running, c.running) << c.comm;
  }
  fs::remove_all(proc);
  EXPECT_FALSE(WpsRunning(proc));
}

}  // namespace
}  // namespace quillary::platform
