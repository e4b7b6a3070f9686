// The program as `cmake --install` lays it out, run from a folder outside the build tree: the
// folder holds everything it looks for beside itself.

#include <spawn.h>
#include <sys/wait.h>

#include "cmd/quillary/program_fixture.h"

extern char** environ;

namespace quillary::cmd::testing {
namespace {

// Exit status of `cmake --install` of quillary's component into `prefix`; its output goes to
// the test's log.
int installQuillary(const fs::path& prefix) {
  std::vector<std::string> args{CMAKE_COMMAND, "--install", QUILLARY_BUILD_TREE, "--component", "quillary",
                                "--prefix", prefix.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ProgramTest, TheInstalledFolderRunsOnItsOwn) {
  const fs::path folder = dir_ / "prefix" / "quillary";
  ASSERT_EQ(installQuillary(dir_ / "prefix"), 0);
  for (const char* file : {"quillary", "quillary-desktop.so", "quillary-launcher", "config/settings.seed.toml", "rag/rag-service", "config/system_prompt.md",
                           "config/prompts/compact_user.md", "icons/hicolor/48x48/apps/solvantis-tray.png"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  }
  // A smoke run needs the seed settings and the retrieval service beside the program.
  Program program({"-smoke"}, env_, dir_ / "work", folder / "quillary");
  EXPECT_EQ(program.wait(), 0) << program.log();
  EXPECT_NE(program.log().find("SMOKE OK"), std::string::npos) << program.log();
  EXPECT_NE(program.log().find("RAG 子进程已启动"), std::string::npos) << program.log();
}

}  // namespace
}  // namespace quillary::cmd::testing
