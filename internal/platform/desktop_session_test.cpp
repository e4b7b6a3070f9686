#include "platform/desktop_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quillary::platform {
namespace {

namespace fs = std::filesystem;

// Children of this process (of any of its threads) whose command name is `name`.
int childrenNamed(const std::string& name) {
  int found = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string command;
      std::getline(comm, command);
      found += command == name;
    }
  }
  return found;
}

TEST(StartProgram, AMissingProgramIsAnError) {
  auto started = startProgram({"quillary-no-such-program-here", "x"});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message().find("quillary-no-such-program-here"), std::string::npos);
  EXPECT_FALSE(startProgram({}));
}

TEST(StartProgram, RunsWithItsArgumentsAndLeavesNoChildBehind) {
  const fs::path fifo = fs::temp_directory_path() / ("quillary_start_program_" + std::to_string(::getpid()));
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // tee opens the named pipe for writing: the open below returns only once it runs with that
  // argument, and reads end of file when it has gone.
  ASSERT_TRUE(startProgram({"tee", fifo.string()}));
  int fd = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 0);
  ::close(fd);
  fs::remove(fifo);
  // The program was handed to the system: it is no child of this process, not even a zombie.
  EXPECT_EQ(childrenNamed("tee"), 0);
}

TEST(FindProgram, LooksOnPath) {
  EXPECT_TRUE(findProgram("tee"));
  EXPECT_FALSE(findProgram("quillary-no-such-program-here"));
  EXPECT_FALSE(findProgram(""));
}

}  // namespace
}  // namespace quillary::platform
