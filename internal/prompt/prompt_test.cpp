/*
 * Tests the prompt package. The carried copies must match the files in prompts/config byte for
 * byte, and a file on disk must take precedence over a carried copy. Load must read relative to
 * the working folder, and TrimSpace must handle Unicode white space and invalid bytes. A
 * prompt-file section must read its file again on each call and fall back to the carried copy.
 * joinSections must join non-empty contents with a blank line.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "prompt/embedded.h"
#include "prompt/load.h"
#include "prompt/section.h"
#include "runtime/file.h"
#include "temp_dir/temp_dir.h"

namespace quillary::prompt {
namespace {
namespace fs = std::filesystem;

// The names that must be carried; each one is compared with its file on disk.
const char* const kCarriedNames[] = {
    "system_prompt.md",
    "prompts/compact_system.md",
    "prompts/compact_user.md",
    "prompts/metadata_extract_en.md",
    "prompts/metadata_extract_zh.md",
    "prompts/year_verify_en.md",
    "prompts/year_verify_zh.md",
};

// A temporary folder with a helper that writes a file at a relative path, creating its parent
// folders first.
struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("prompt") {}

  void write(const fs::path& relative, const std::string& content) const {
    fs::create_directories((path() / relative).parent_path());
    // Binary mode writes the bytes exactly as given, with no newline translation.
    std::ofstream(path() / relative, std::ios::binary) << content;
  }
};

TEST(Embedded, CarriesEveryPromptFileByteForByte) {
  // Tests run in this package's source folder; the originals sit in prompts/config at the root.
  const fs::path originals = fs::path("..") / ".." / "prompts" / "config";
  // The path is relative to the test's working folder; on failure the message shows that folder.
  ASSERT_TRUE(fs::is_directory(originals)) << fs::current_path();
  size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(originals)) {
    if (entry.is_regular_file()) ++on_disk;
  }
  // Matching counts catch a file on disk that is not carried, which the name list alone would
  // miss.
  EXPECT_EQ(EmbeddedFiles().size(), on_disk);
  for (const char* name : kCarriedNames) {
    SCOPED_TRACE(name);
    auto carried = Embedded(name);
    ASSERT_TRUE(carried);
    EXPECT_EQ(std::string(*carried), runtime::read_file(originals / name).value());
    // No carried prompt may be blank once trimmed.
    EXPECT_FALSE(TrimSpace(*carried).empty());
  }
  EXPECT_FALSE(Embedded("missing.md"));
  // A folder name is not a carried file.
  EXPECT_FALSE(Embedded("prompts"));
}

TEST(Load, FileOnDiskTakesPrecedenceOverCarriedCopy) {
  // The value expected whenever loading falls back to the carried copy.
  const std::string carried_compact_user(TrimSpace(*Embedded("prompts/compact_user.md")));
  struct Case {
    const char* name;
    const char* load;
    std::optional<std::string> on_disk;  // written at config/<load>
    bool on_disk_is_folder;
    std::string want;
  };
  // An empty or white-space file still counts as present, so it gives empty and not the carried
  // copy. A file of kMaxPromptBytes + 1 bytes (1048577) is not read and falls back to the carried
  // copy.
  const Case cases[] = {
      {"override is trimmed", "prompts/compact_user.md", "\n  自定义压缩指令\n\n", false, "自定义压缩指令"},
      {"empty override gives empty", "prompts/compact_user.md", "", false, ""},
      {"white-space override gives empty", "prompts/compact_user.md", " \u3000\n", false, ""},
      {"no file falls back to carried copy", "prompts/compact_user.md", std::nullopt, false, carried_compact_user},
      {"a folder is no file", "prompts/compact_user.md", std::nullopt, true, carried_compact_user},
      {"override of a name not carried", "prompts/extra.md", "额外", false, "额外"},
      {"unknown everywhere gives empty", "prompts/nothing.md", std::nullopt, false, ""},
      {"oversized file is not a prompt", "prompts/compact_user.md", std::string(kMaxPromptBytes + 1, 'x'), false,
       carried_compact_user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so no case sees another case's files.
    TempDir base;
    if (c.on_disk) base.write(fs::path("config") / c.load, *c.on_disk);
    if (c.on_disk_is_folder) fs::create_directories(base.path() / "config" / c.load);
    EXPECT_EQ(LoadFrom(base.path(), c.load), c.want);
  }
}

TEST(Load, ReadsConfigBelowTheWorkingFolder) {
  TempDir base;
  base.write("config/prompts/compact_user.md", "工作目录中的版本\n");
  const fs::path before = fs::current_path();
  // This changes the working folder of the whole process; it is set back before the assertions so
  // that a failure cannot leave it changed.
  fs::current_path(base.path());
  std::string overridden = Load("prompts/compact_user.md");
  // No file with this name is written, so the carried copy must come back.
  std::string carried = Load("prompts/year_verify_zh.md");
  fs::current_path(before);
  EXPECT_EQ(overridden, "工作目录中的版本");
  EXPECT_EQ(carried, std::string(TrimSpace(*Embedded("prompts/year_verify_zh.md"))));
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, want;
  };
  // The invalid bytes \xff and \xfe stop the trim at both ends. In the last case the leading space
  // goes, but the cut sequence at the end does not decode as white space and stays.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\u3000全角空格\u3000", "全角空格"},
      {"\u00a0nbsp\u2003", "nbsp"},
      {"中 文", "中 文"},
      {"\xff x \xfe", "\xff x \xfe"},  // bytes that are not UTF-8 are not white space
      {" \xe3\x80", "\xe3\x80"},        // a cut sequence at the end stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

TEST(PromptFileSection, ReadsTheFileOnEveryCall) {
  TempDir dir;
  const fs::path file = dir.path() / "system_prompt.md";
  dir.write("system_prompt.md", "\n第一版\n");
  // The provider is built once and reused, to show that it reads the file again on each call and
  // not only when it is made.
  SectionProvider provider = PromptFileSection(file);

  Section first = provider();
  EXPECT_EQ(first.key, "system");
  EXPECT_EQ(first.label, "系统提示词");
  EXPECT_EQ(first.content, "第一版");

  dir.write("system_prompt.md", "第二版");
  EXPECT_EQ(provider().content, "第二版");

  // A file that holds only white space gives empty content.
  dir.write("system_prompt.md", "  \n");
  EXPECT_EQ(provider().content, "");  // an empty file leaves the section out

  // Once the file is gone, the content comes from the carried copy and the key stays "system".
  fs::remove(file);
  const std::string carried(TrimSpace(*Embedded("system_prompt.md")));
  ASSERT_FALSE(carried.empty());
  Section fallback = provider();
  EXPECT_EQ(fallback.content, carried);
  EXPECT_EQ(fallback.key, "system");
}

TEST(JoinSections, JoinsNonEmptyContentsWithABlankLine) {
  struct Case {
    std::vector<std::string> contents;
    std::string want;
  };
  // Empty contents are skipped wherever they appear, so no stray separators come out, and "\n\n"
  // goes only between non-empty ones.
  const Case cases[] = {
      {{}, ""},
      {{"A"}, "A"},
      {{"A", "", "B"}, "A\n\nB"},
      {{"", "", "C"}, "C"},
      {{"A", "B", ""}, "A\n\nB"},
  };
  for (const Case& c : cases) {
    std::vector<Section> sections;
    // Key and label are the same in every section; only the content decides the result.
    for (const std::string& content : c.contents) sections.push_back({.key = "k", .label = "l", .content = content});
    EXPECT_EQ(joinSections(sections), c.want);
  }
}

}  // namespace
}  // namespace quillary::prompt
