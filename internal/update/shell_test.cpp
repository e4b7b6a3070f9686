/*
 * Walks StartUpdater through the cases that decide whether a manager exists. Recovery clears the
 * .old leftover and the stale staging folder even when no manager is returned. PAPER_UPDATE_FORCE
 * gives a manager only as "1"; "yes" does not, and "0" refuses one even to a copy holding
 * rag/rag-service. checkSoon is false, so no check is started.
 */
#include "update/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir/temp_dir.h"
#include "update/test_tree.h"

namespace quillary::update {
namespace {
using namespace testing;

TEST(StartUpdaterTest, RecoversFirstAndBuildsAManagerOnlyForAnInstalledCopy) {
  ::unsetenv("PAPER_UPDATE_FORCE");
  testsupport::TempDir temp("update-test");
  const fs::path root = temp.path();
  UpdaterSetup setup;
  setup.appManifest = "https://example.invalid/ql/app.json";
  setup.version = "v0.16.6";
  setup.appDir = root / "app";
  setup.stateDir = root / "state";
  setup.systemPromptPath = (root / "state" / "config" / "custom.md").string();
  setup.checkSoon = false;

  writeFile(root / "app" / "quillary.old", "left over");
  writeFile(root / "state" / "update" / "staging" / "app-line-web" / "index.html", "stale");
  // Neither the bundled service nor the seed settings exist yet, so this copy counts as a
  // developer build.
  EXPECT_EQ(StartUpdater(setup), nullptr);  // a developer build: no bundled service, no seed
  EXPECT_FALSE(fs::exists(root / "app" / "quillary.old"));
  EXPECT_FALSE(fs::exists(root / "state" / "update" / "staging"));

  ::setenv("PAPER_UPDATE_FORCE", "1", 1);
  EXPECT_NE(StartUpdater(setup), nullptr);
  ::setenv("PAPER_UPDATE_FORCE", "yes", 1);
  EXPECT_EQ(StartUpdater(setup), nullptr);
  ::unsetenv("PAPER_UPDATE_FORCE");

  writeFile(root / "app" / "rag" / "rag-service", "svc", 0755);
  ::setenv("PAPER_UPDATE_FORCE", "0", 1);
  EXPECT_EQ(StartUpdater(setup), nullptr);  // switched off even for an installed copy
  ::unsetenv("PAPER_UPDATE_FORCE");
  auto m = StartUpdater(setup);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->AppManifestURL, setup.appManifest);
  EXPECT_EQ(m->Current, "v0.16.6");
  // tuningTarget follows systemPromptPath when it is set.
  EXPECT_EQ(m->tuningTarget(), root / "state" / "config" / "custom.md");
  // A line starts as "idle" before the first check.
  EXPECT_EQ(m->Status().app.state, "idle");
}

}  // namespace
}  // namespace quillary::update
