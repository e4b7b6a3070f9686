/*
 * Tests the add-in registry code against a real temporary folder: each test gets its own
 * directory, writes or omits a publish.xml, then runs Install, Uninstall and Query and compares
 * the file text byte for byte. The expectations pin down several behaviours. Argument checks fail
 * before anything is created. Every entry with the exact name is replaced at any depth, while
 * comments and other entries are kept. Rootless or malformed files are left untouched. An external
 * entity's file contents never reach the output.
 */
#include "wps/publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/file.h"

namespace quillary::wps {
namespace {

namespace fs = std::filesystem;

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and sibling tests apart; remove_all
    // clears whatever an earlier interrupted run left behind.
    dir_ = fs::temp_directory_path() / ("wps_publish_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string jsaddons() const { return (dir_ / "jsaddons").string(); }
  // The read result is dereferenced unchecked, so this helper is only called where the file must
  // exist.
  std::string publish() const { return *runtime::read_file(dir_ / "jsaddons" / "publish.xml"); }
  void writePublish(std::string_view text) {
    fs::create_directories(dir_ / "jsaddons");
    std::ofstream(dir_ / "jsaddons" / "publish.xml") << text;
  }
  fs::path dir_;
};

// Each case fails on one argument alone; the uppercase scheme case shows the scheme check is
// case-sensitive, and the final check shows no failing call creates the jsaddons folder.
TEST_F(PublishTest, InstallChecksItsArguments) {
  struct Case {
    std::string name, url, error;
  } cases[] = {
      {"", "http://h/", "wps: 加载项名为空"},
      {"S", "ftp://h/", "wps: url 须为 http(s) 地址: \"ftp://h/\""},
      {"S", "HTTP://h/", "wps: url 须为 http(s) 地址: \"HTTP://h/\""},
      {"S", "http://h/x", "wps: url 须以 / 结尾指向加载项目录: \"http://h/x\""},
  };
  for (const auto& c : cases) {
    auto r = Install(jsaddons(), c.name, c.url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_FALSE(fs::exists(jsaddons()));
}

TEST_F(PublishTest, InstallWithoutFileCreatesFolderAndDocument) {
  ASSERT_TRUE(Install(jsaddons(), "Solvantis", "http://127.0.0.1:8080/wps-addon/"));
  EXPECT_EQ(publish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins><jspluginonline name=\"Solvantis\" type=\"wps\" "
            "url=\"http://127.0.0.1:8080/wps-addon/\" enable=\"true\"></jspluginonline></jsplugins>\n");
  auto q = Query(jsaddons(), "Solvantis");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (std::pair<std::string, bool>{"http://127.0.0.1:8080/wps-addon/", true}));
}

// The file holds an exact-name entry with children, a lowercase-name entry, a nested exact-name
// entry and an unrelated one. After Install every exact-name entry is gone wherever it was,
// leaving its surrounding whitespace behind. The case-different entry stays, self-closing elements
// come back as open and close tags, the escaped ampersand survives, and the new entry sits just
// before the root's end tag.
TEST_F(PublishTest, ReplacesEveryOwnEntryAndKeepsTheRest) {
  writePublish(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<jsplugins>\n"
      "  <!-- keep me -->\n"
      "  <jspluginonline name=\"Solvantis\" type=\"wps\" url=\"http://old/\" enable=\"true\"><x><y/></x></jspluginonline>\n"
      "  <jspluginonline name=\"Other\" type=\"et\" url=\"http://o/?a=1&amp;b=2\" enable=\"false\"/>\n"
      "  <jspluginonline name=\"solvantis\" url=\"http://case/\"/>\n"
      "  <group><jspluginonline name=\"Solvantis\" url=\"http://nested/\"/></group>\n"
      "</jsplugins>\n");
  ASSERT_TRUE(Install(jsaddons(), "Solvantis", "http://new/"));
  EXPECT_EQ(publish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<jsplugins>\n"
            "  <!-- keep me -->\n"
            "  \n"
            "  <jspluginonline name=\"Other\" type=\"et\" url=\"http://o/?a=1&amp;b=2\" enable=\"false\"></jspluginonline>\n"
            "  <jspluginonline name=\"solvantis\" url=\"http://case/\"></jspluginonline>\n"
            "  <group></group>\n"
            "<jspluginonline name=\"Solvantis\" type=\"wps\" url=\"http://new/\" enable=\"true\"></jspluginonline>"
            "</jsplugins>\n");

  // Uninstall removes the appended entry again, so Query reports none while the other add-in's
  // entry survives.
  ASSERT_TRUE(Uninstall(jsaddons(), "Solvantis"));
  auto q = Query(jsaddons(), "Solvantis");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->second);
  EXPECT_NE(publish().find("name=\"Other\""), std::string::npos);
}

// Query searches at any depth and under any root element, and an entry without a url still counts
// as present, with an empty URL.
TEST_F(PublishTest, QueryFindsNestedEntryWithoutUrl) {
  writePublish("<a><b><jspluginonline name=\"Solvantis\"/></b></a>");
  auto q = Query(jsaddons(), "Solvantis");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (std::pair<std::string, bool>{"", true}));
}

// A root other than jsplugins and an unclosed element both fail with a publish.xml error and leave
// the file byte-identical; after the loop the file still holds the malformed text, which gives the
// exact parse message.
TEST_F(PublishTest, BrokenOrRootlessDocumentsStayUntouched) {
  for (std::string doc : {std::string("<other></other>"), std::string("<jsplugins><a></jsplugins>")}) {
    writePublish(doc);
    auto r = Install(jsaddons(), "Solvantis", "http://new/");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("wps: publish.xml")) << r.error().message();
    EXPECT_EQ(publish(), doc);
  }
  EXPECT_EQ(Install(jsaddons(), "Solvantis", "http://new/").error().message(), "wps: publish.xml 解析失败: malformed document");
}

// Uninstall of a missing file succeeds without creating the folder, and Query of a missing file
// reports no entry rather than an error.
TEST_F(PublishTest, UninstallWithoutFileCreatesNothing) {
  ASSERT_TRUE(Uninstall(jsaddons(), "Solvantis"));
  EXPECT_FALSE(fs::exists(jsaddons()));
  auto q = Query(jsaddons(), "Solvantis");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->second);
}

// The document declares an external entity naming a file beside the folder; Install may fail or
// succeed, and only on success is the written file checked for that file's text.
TEST_F(PublishTest, ExternalEntitiesAreNotRead) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "secret.txt") << "SECRET";
  writePublish("<?xml version=\"1.0\"?><!DOCTYPE jsplugins [<!ENTITY s SYSTEM \"file://" + (dir_ / "secret.txt").string() +
               "\">]><jsplugins>&s;</jsplugins>");
  auto r = Install(jsaddons(), "Solvantis", "http://new/");
  if (r) EXPECT_EQ(publish().find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace quillary::wps
