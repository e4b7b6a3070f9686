/*
 * Tests the lookup and writing of the state folder. StateRoot takes the override variable first,
 * then a pointer file inside the default root, then the default root under the profile folder.
 * StatePath joins names onto that root, WriteStateRootPointer replaces the pointer file, and
 * SeedFile copies a seed into a missing target. Each test gets a fresh temporary folder from the
 * fixture. EnvVar guards put the process environment back after every case, so cases in one loop
 * do not see each other's variables.
 */
#include "statepath/statepath.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/file.h"

namespace quillary::statepath {
namespace {
namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Only a variable that is set is recorded; an unset one leaves old_ empty, so the destructor
    // unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // Guards made inside a loop body are destroyed at the end of each pass, so every case starts
  // from the environment the test began with.
  ~EnvVar() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    // nullopt unsets the variable while an empty string sets it to empty; the "empty override is
    // no override" case depends on this difference.
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name passed in must outlive the guard.
  const char* name_;
  std::optional<std::string> old_;
};

class StatePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of tmpl,
    // which afterwards holds the created folder's name.
    std::string tmpl = (fs::temp_directory_path() / "statepath-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
    home_ = tmp_ / "home";
    fs::create_directories(home_);
    moved_ = tmp_ / "moved";
    fs::create_directories(moved_);
    plain_file_ = tmp_ / "plain.txt";
    // A regular file placed where a folder is expected, for the cases that must reject a
    // non-folder.
    std::ofstream(plain_file_) << "x";
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // Only computes the expected path; the folder itself is created by write_pointer or by the code
  // under test.
  fs::path default_root() const { return home_ / ".quillary"; }

  void write_pointer(const std::string& content) {
    fs::create_directories(default_root());
    // Binary mode writes the content byte for byte, including the "\r\n" of the white-space case.
    std::ofstream(default_root() / "state_root", std::ios::binary) << content;
  }

  fs::path tmp_, home_, moved_, plain_file_;
};

TEST_F(StatePathTest, StateRootFollowsOverrideThenPointerThenDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> state_root_env;
    bool has_home;
    std::optional<std::string> pointer;  // "{moved}" and "{file}" stand for the fixtures
    std::string want;                    // "{default}", "{moved}", "" or a literal path
  };
  const Case cases[] = {
      {"default without pointer", std::nullopt, true, std::nullopt, "{default}"},
      {"pointer to an absolute folder", std::nullopt, true, "{moved}", "{moved}"},
      {"pointer with white space around it", std::nullopt, true, "  {moved}\r\n", "{moved}"},
      {"pointer relative", std::nullopt, true, "moved", "{default}"},
      {"pointer to a file", std::nullopt, true, "{file}", "{default}"},
      {"pointer to a missing folder", std::nullopt, true, "{moved}/gone", "{default}"},
      {"pointer only white space", std::nullopt, true, " \n\t", "{default}"},
      {"override wins and is unchecked", "relative/missing", true, "{moved}", "relative/missing"},
      {"empty override is no override", "", true, "{moved}", "{moved}"},
      {"override without profile", "/srv/state", false, std::nullopt, "/srv/state"},
      {"nothing known", std::nullopt, false, std::nullopt, ""},
  };
  // Replaces the first occurrence of each placeholder, so "{moved}/gone" becomes the moved folder
  // plus "/gone". A want of "" stays empty and compares against an empty path.
  auto fill = [&](std::string text) {
    for (auto [key, value] : {std::pair{"{moved}", moved_.string()}, std::pair{"{file}", plain_file_.string()},
                              std::pair{"{default}", default_root().string()}}) {
      if (auto at = text.find(key); at != std::string::npos) text.replace(at, std::string(key).size(), value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any pointer left by the previous case, so a case without a pointer really has no
    // state_root file.
    fs::remove_all(default_root());
    if (c.pointer) write_pointer(fill(*c.pointer));
    EnvVar root(kStateRootEnv, c.state_root_env);
    // With has_home false the profile variable is unset, so there is no default root; the "nothing
    // known" case then expects an empty path.
    EnvVar home(kProfileEnv, c.has_home ? std::optional(home_.string()) : std::nullopt);
    EXPECT_EQ(StateRoot(), fs::path(fill(c.want)));
  }
}

TEST_F(StatePathTest, DefaultRootIsNotCreatedByLookup) {
  EnvVar root(kStateRootEnv, std::nullopt);
  EnvVar home(kProfileEnv, home_.string());
  EXPECT_EQ(DefaultStateRoot(), default_root());
  EXPECT_EQ(StateRoot(), default_root());
  // StateRoot returned the default path above without making the folder.
  EXPECT_FALSE(fs::exists(default_root()));
}

TEST_F(StatePathTest, StatePathJoinsAndCleansInsideTheRoot) {
  struct Case {
    bool root_known;
    std::string relative;
    std::string want;  // "{root}" stands for the state folder
  };
  const Case cases[] = {
      {true, "config/mcp.json", "{root}/config/mcp.json"},
      {true, "a/./b/../logs/", "{root}/a/logs"},
      {true, "errreport", "{root}/errreport"},
      {true, "", ""},
      {true, "/etc/quillary/settings.toml", "/etc/quillary/settings.toml"},
      {false, "config/mcp.json", "config/mcp.json"},
  };
  // With the profile unset, the override is the only source of a root; when it is also unset,
  // StatePath returns the relative name unchanged.
  EnvVar home(kProfileEnv, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EnvVar root(kStateRootEnv, c.root_known ? std::optional(moved_.string()) : std::nullopt);
    std::string want = c.want;
    // 6 is the length of "{root}".
    if (auto at = want.find("{root}"); at != std::string::npos) want.replace(at, 6, moved_.string());
    // Expected results: "a/./b/../logs/" becomes root/a/logs with dot segments folded and the
    // trailing separator dropped, an absolute name comes back as given, and an empty name gives an
    // empty path.
    EXPECT_EQ(StatePath(c.relative), fs::path(want));
  }
}

TEST_F(StatePathTest, WrittenPointerIsExactAndFollowedOnNextLookup) {
  EnvVar root(kStateRootEnv, std::nullopt);
  EnvVar home(kProfileEnv, home_.string());
  ASSERT_EQ(StateRoot(), default_root());

  // An older pointer is already present, so the check below proves the write replaces it
  // completely.
  write_pointer("/somewhere/older");
  auto written = WriteStateRootPointer(moved_);
  ASSERT_TRUE(written) << written.error().message();
  // The file holds exactly the path, with no newline or padding.
  EXPECT_EQ(runtime::read_file(default_root() / "state_root").value(), moved_.string());
  // Masking with perms::all keeps only the permission bits, which must be rw-r--r--.
  EXPECT_EQ(fs::status(default_root() / "state_root").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  // The next lookup follows the new pointer at once.
  EXPECT_EQ(StateRoot(), moved_);
  EXPECT_EQ(StatePath("sessions"), moved_ / "sessions");
}

TEST_F(StatePathTest, PointerWriteFailures) {
  EnvVar root(kStateRootEnv, std::nullopt);
  {
    // Without a profile folder there is no default root to hold the pointer.
    EnvVar home(kProfileEnv, std::nullopt);
    auto r = WriteStateRootPointer(moved_);
    ASSERT_FALSE(r);
    // The whole message is compared, so any change to its wording breaks this check.
    EXPECT_EQ(r.error().message(), "config: 默认状态根未定义(非 Windows 或无 USERPROFILE)");
  }
  {
    // A profile "folder" that is a file: the default root cannot be made.
    EnvVar home(kProfileEnv, plain_file_.string());
    auto r = WriteStateRootPointer(moved_);
    ASSERT_FALSE(r);
    // Only the prefix is fixed; the system's error text follows it.
    EXPECT_TRUE(r.error().message().starts_with("config: 建默认根: ")) << r.error().message();
  }
  {
    // The pointer's name is taken by a folder: the write fails and says so.
    EnvVar home(kProfileEnv, home_.string());
    // A child inside makes state_root a folder that is not empty.
    fs::create_directories(default_root() / "state_root" / "x");
    auto r = WriteStateRootPointer(moved_);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("config: 写状态根指针: ")) << r.error().message();
  }
}

TEST_F(StatePathTest, SeedFileCopiesOnlyIntoAMissingTarget) {
  fs::path seed = tmp_ / "settings.seed.toml";
  std::ofstream(seed, std::ios::binary) << "[server]\nport = 8080\n";

  struct Case {
    const char* name;
    std::optional<std::string> existing;  // content of the target before the call
    bool seed_exists;
    bool want_ok;
    bool want_copied;
    std::optional<std::string> want_content;  // the target afterwards; nullopt = absent
  };
  const Case cases[] = {
      {"missing target is seeded", std::nullopt, true, true, true, "[server]\nport = 8080\n"},
      {"existing target is untouched", "mine", true, true, false, "mine"},
      {"existing empty target is untouched", "", true, true, false, ""},
      {"unreadable seed writes nothing", std::nullopt, false, false, false, std::nullopt},
  };
  // Each case gets its own "caseN" folder, so targets from earlier cases cannot collide.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The config folder is not made for missing targets, so the first case also checks that
    // seeding creates parent folders.
    fs::path target = tmp_ / ("case" + std::to_string(n++)) / "config" / "settings.toml";
    if (c.existing) {
      fs::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary) << *c.existing;
    }
    auto r = SeedFile(target, c.seed_exists ? seed : tmp_ / "no-seed.toml");
    // ASSERT stops the case before *r is read on a failure.
    ASSERT_EQ(r.has_value(), c.want_ok);
    if (r) {
      // True only when a copy was actually written.
      EXPECT_EQ(*r, c.want_copied);
    }
    if (c.want_content) {
      EXPECT_EQ(runtime::read_file(target).value(), *c.want_content);
    } else {
      // A failed seed leaves no target file behind.
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

}  // namespace
}  // namespace quillary::statepath
