/*
 * Each test works in a temp folder named by process id and test name, builds a jsaddons folder
 * and, where needed, a data tree, runs Clean and checks the returned counts and the files left on
 * disk.
 */
#include "wps/clean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "runtime/file.h"

namespace quillary::wps {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class CleanTest : public ::testing::Test {
 protected:
  // Removing first keeps leftovers under the same folder name from reaching this test.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wps_clean_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "jsaddons");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string jsaddons() const { return (dir_ / "jsaddons").string(); }
  // Parent folders are created so deep cache paths can be written in one call.
  void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path dir_;
};

// Neither an auth file nor a cache root exists, so every count stays zero and no error is
// returned.
TEST_F(CleanTest, NothingToDo) {
  auto [done, err] = Clean(jsaddons(), (dir_ / "data").string(), "Solvantis");
  EXPECT_EQ(done, Cleaned{});
  EXPECT_FALSE(err);
}

// Expected: k1 and "unlisted" are removed (2); k3's name differs in case and stays; "missing"
// drops out of the namelist; u1 has both cache subfolders (2); u2 lacks the "cef" level and is
// untouched; the ini is removed.
TEST_F(CleanTest, RemovesOwnAddinObjectsAndFixesNamelist) {
  json auth = {
      {"wps", {{"namelist", "k1;missing;k2"}, {"k1", {{"name", "Solvantis"}}}, {"k2", {{"name", "Other"}}},
               {"unlisted", {{"name", "Solvantis"}}}}},
      {"et", {{"k3", {{"name", "solvantis"}}}}},
      {"version", 3},
  };
  write(dir_ / "jsaddons" / "authaddin.json", auth.dump());
  write(dir_ / "jsaddons" / "jsaddinblockhost.ini", "[x]");
  write(dir_ / "data" / "u1" / "cef" / "p" / "jsapi" / "cache" / "Cache" / "f", "x");
  write(dir_ / "data" / "u1" / "cef" / "p" / "jsapi" / "cache" / "Code Cache" / "f", "x");
  write(dir_ / "data" / "u2" / "other" / "p" / "jsapi" / "cache" / "Cache" / "f", "x");

  auto [done, err] = Clean(jsaddons(), (dir_ / "data").string(), "Solvantis");
  EXPECT_FALSE(err) << err->message();
  EXPECT_EQ(done, (Cleaned{2, false, 2, true}));
  json after = json::parse(*runtime::read_file(dir_ / "jsaddons" / "authaddin.json"));
  EXPECT_EQ(after["wps"], (json{{"namelist", "k2"}, {"k2", {{"name", "Other"}}}}));
  EXPECT_EQ(after["et"], auth["et"]);
  EXPECT_FALSE(fs::exists(dir_ / "jsaddons" / "jsaddinblockhost.ini"));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "u2" / "other" / "p" / "jsapi" / "cache" / "Cache"));
}

// First half: with no own objects the file must match byte for byte. Second half: a broken file is
// renamed, not rewritten.
TEST_F(CleanTest, UntouchedWithoutOwnObjectsAndDetachedWhenBroken) {
  std::string other = R"({"wps": {"namelist": "k", "k": {"name": "Other"}}})";
  write(dir_ / "jsaddons" / "authaddin.json", other);
  auto [done, err] = Clean(jsaddons(), "", "Solvantis");
  EXPECT_EQ(done.AuthRemoved, 0);
  EXPECT_EQ(*runtime::read_file(dir_ / "jsaddons" / "authaddin.json"), other);

  write(dir_ / "jsaddons" / "authaddin.json", "{broken");
  auto [broken, err2] = Clean(jsaddons(), "", "Solvantis");
  EXPECT_FALSE(err2);
  EXPECT_TRUE(broken.AuthDetached);
  EXPECT_EQ(broken.AuthRemoved, 0);
  EXPECT_FALSE(fs::exists(dir_ / "jsaddons" / "authaddin.json"));
  int backups = 0;
  // A backup counts only when its name is the prefix followed by exactly 14 timestamp digits.
  for (const auto& e : fs::directory_iterator(dir_ / "jsaddons"))
    backups += e.path().filename().string().starts_with("authaddin.json.bak-") &&
               e.path().filename().string().size() == std::string("authaddin.json.bak-").size() + 14;
  EXPECT_EQ(backups, 1);
}

}  // namespace
}  // namespace quillary::wps
