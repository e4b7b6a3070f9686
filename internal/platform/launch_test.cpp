// Starting desktop programs: argv reaches the program as given, with no shell in between.

#include "platform/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

namespace quillary::platform {
namespace {

namespace fs = std::filesystem;

class Launch : public ::testing::Test {
 protected:
  Launch() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("launch-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Launch() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void executable(const fs::path& p, bool exec) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, exec ? fs::perms::owner_all : fs::perms::owner_read);
  }
  // What the started program writes into the FIFO, up to its end; gives up after 20 s.
  static std::string readAll(const fs::path& fifo) {
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "<open failed>";
    std::string out;
    char buf[256];
    // A FIFO reports no hang-up before its first writer came, so this waits for the program.
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        break;
      }
    }
    ::close(fd);
    return out;
  }
  fs::path dir;
};

TEST_F(Launch, ArgumentsArriveUnchangedWithoutAShell) {
  fs::path fifo = dir / "out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The arguments would be split or expanded by any shell that saw them as one command line.
  std::vector<std::string> args = {"-c", "printf '%s|' \"$@\" > \"$0\"", fifo.string(),
                                   "two words", "$HOME", "a;b", "'quoted'"};
  auto started = launchProgram("sh", args);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(readAll(fifo), "two words|$HOME|a;b|'quoted'|");
}

TEST_F(Launch, AProgramThatCannotStartIsAnError) {
  auto missing = launchProgram((dir / "no-such-program").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("no-such-program"), std::string::npos);
  EXPECT_FALSE(launchProgram("", {}));
}

TEST_F(Launch, FindOnPathTakesTheFirstExecutableInAnAbsoluteFolder) {
  executable(dir / "a" / "wps", false);
  executable(dir / "b" / "wps", true);
  executable(dir / "c" / "wps", true);
  fs::create_directories(dir / "d" / "wps");  // a folder of that name
  std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string(),
              d = (dir / "d").string();
  struct Case {
    std::string name;
    std::string path;
    std::optional<fs::path> found;
  } cases[] = {
      {"wps", a + ":" + b + ":" + c, dir / "b" / "wps"},
      {"wps", c + "::" + b, dir / "c" / "wps"},
      {"wps", d + ":" + a, std::nullopt},
      {"wps", "", std::nullopt},
      {"wps", "relative/b:" + c, dir / "c" / "wps"},
      {"b/wps", dir.string(), std::nullopt},
      {"", b, std::nullopt},
  };
  for (const auto& t : cases) EXPECT_EQ(findOnPath(t.name, t.path), t.found) << t.name << " in " << t.path;
}

}  // namespace
}  // namespace quillary::platform
