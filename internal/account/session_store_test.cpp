// The session file: owner-only, survives a restart, and never makes a caller fail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "account/session_store.h"
#include "runtime/log.h"

namespace quillary::account {
namespace {
namespace fs = std::filesystem;

class LogCapture {
 public:
  // Swaps the global logger for a capturing sink and restores the saved logger on destruction.
  LogCapture() : saved_(runtime::logger()), sink_(std::make_shared<runtime::CaptureSink>()) {
    runtime::set_logger(runtime::Logger(sink_));
  }
  ~LogCapture() { runtime::set_logger(saved_); }
  std::string text() const {
    std::string all;
    for (const auto& l : sink_->lines()) all += l;
    return all;
  }

 private:
  runtime::Logger saved_;
  std::shared_ptr<runtime::CaptureSink> sink_;
};

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep directories apart across runs; the directory is removed
    // before and after each test.
    dir_ = fs::temp_directory_path() / ("session_store_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SessionStoreTest, SaveWritesOwnerOnlyFileThatLoadReads) {
  // The "data" directory does not exist yet, so Save must create it.
  auto path = dir_ / "data" / "cloud_session.json";
  SessionStore store(path);
  store.Save("tok", "ann");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  SessionStore again(path);
  again.Load();
  EXPECT_EQ(again.Token(), (std::pair<std::string, std::string>{"tok", "ann"}));
  again.Clear();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(again.Token(), (std::pair<std::string, std::string>{"", ""}));
  again.Clear();  // a missing file is fine
}

TEST_F(SessionStoreTest, BrokenOrUnreadableFilesLoadAsLoggedOut) {
  LogCapture sink;
  fs::create_directories(dir_);
  std::ofstream(dir_ / "bad.json") << "{not json";
  SessionStore bad(dir_ / "bad.json");
  bad.Load();
  EXPECT_EQ(bad.Token().first, "");
  // Broken JSON is silently treated as signed out; only read failures log.
  EXPECT_EQ(sink.text().find("read cloud session"), std::string::npos);

  // Reading a directory fails with an error other than not found, so a warning is logged.
  SessionStore folder(dir_);  // a folder is not a readable file
  folder.Load();
  EXPECT_EQ(folder.Token().first, "");
  EXPECT_NE(sink.text().find("read cloud session"), std::string::npos);
}

TEST_F(SessionStoreTest, WriteFailureKeepsMemoryState) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  // The parent path exists but is a file, so no directory is made and the write fails; the token
  // must stay in memory anyway.
  SessionStore store(dir_ / "file" / "session.json");  // parent is a file
  store.Save("tok", "u");
  EXPECT_EQ(store.Token().first, "tok");
}

}  // namespace
}  // namespace quillary::account
