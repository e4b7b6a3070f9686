/*
 * Tests LoadOrRecover on files in a scratch folder with an empty environment. A broken file goes
 * to the .broken backup and the seed is loaded, while a missing file simply takes the seed with no
 * backup. Without a loadable seed, the user's text is kept. The last test checks that Load with
 * default options reads the real process environment and takes state paths from PAPER_STATE_ROOT.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "config/recover.h"
#include "config/test_files.h"

namespace quillary::config {
namespace {

using testing::env_of;
using testing::kMinimalSettings;
using testing::read_text;
using testing::ScratchDir;

// Options built from an empty environment map with testing::unanchored, so variables set on the
// test machine cannot change what these tests load.
const LoadOptions kNoEnv{env_of({}), testing::unanchored};

TEST(LoadOrRecover, BrokenFileIsKeptAndSeedLoaded) {
  ScratchDir dir;
  const std::string broken = "[server]\nport = 1\n[[llm.channels]]\nname = \"a\"\napi_key = \"sk-keep-me\"\n";
  std::string path = dir.write("settings.toml", broken);
  std::string seed = dir.write("settings.seed.toml", kMinimalSettings);

  auto cfg = LoadOrRecover(path, seed, kNoEnv);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->server.port, 8080);
  EXPECT_EQ(read_text(path), kMinimalSettings);
  EXPECT_EQ(read_text(path + ".broken"), broken);
}

TEST(LoadOrRecover, MissingFileTakesSeed) {
  ScratchDir dir;
  std::string path = (dir.path() / "settings.toml").string();
  std::string seed = dir.write("settings.seed.toml", kMinimalSettings);
  auto cfg = LoadOrRecover(path, seed, kNoEnv);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(read_text(path), kMinimalSettings);
  EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
}

TEST(LoadOrRecover, WithoutSeedOrWithBrokenSeedTheUserFileSurvives) {
  ScratchDir dir;
  const std::string broken = "[server\n";
  std::string path = dir.write("settings.toml", broken);

  auto no_seed = LoadOrRecover(path, (dir.path() / "absent.toml").string(), kNoEnv);
  ASSERT_FALSE(no_seed.has_value());
  EXPECT_EQ(no_seed.error().message().rfind("toml: line 1", 0), 0u);
  EXPECT_EQ(read_text(path), broken);

  // A seed that does not load either: the first start keeps the user's file aside, later
  // starts (now failing on the seed's own content) leave that backup alone.
  std::string seed = dir.write("settings.seed.toml", "[server]\nport = 0\n");
  // The first call renames the user's file to the backup and writes the seed, which then fails to
  // load. The second call finds the current file equal to the seed and returns early, so the
  // backup holds the original text after both.
  for (int start = 0; start < 2; ++start) {
    auto r = LoadOrRecover(path, seed, kNoEnv);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(read_text(path + ".broken"), broken);
  }
}

TEST(Load, DefaultOptionsReadTheProcessEnvironmentAndStateFolder) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  ::setenv("PAPER_LLM_MODEL", "from-process-env", 1);
  ::setenv("PAPER_STATE_ROOT", dir.path().c_str(), 1);
  // The variables are unset right after Load and before any assertion can return early, so they
  // never leak into other tests in the same process.
  auto cfg = Load(path);
  ::unsetenv("PAPER_LLM_MODEL");
  ::unsetenv("PAPER_STATE_ROOT");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->llm.model, "from-process-env");
  EXPECT_EQ(cfg->chat.sessions_dir, (dir.path() / "sessions").string());
  EXPECT_EQ(cfg->account.session_path, (dir.path() / "data" / "cloud_session.json").string());
}

}  // namespace
}  // namespace quillary::config
