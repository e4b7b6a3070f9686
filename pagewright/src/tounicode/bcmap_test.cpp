// Binary CMap readers: records written here byte by byte, and the folder converted from
// poppler-data at build time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "log/log.h"
#include "tounicode/bcmap.h"
#include "tounicode/parser.h"

namespace pagewright::tounicode {
namespace {

// --- writing records ---
std::string num(uint64_t v) {
  std::string groups(1, static_cast<char>(v & 0x7F));
  for (v >>= 7; v; v >>= 7) groups.insert(groups.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return groups;
}
std::string str(std::string_view s) {
  std::string out = num(s.size());
  for (unsigned char c : s) out += num(c);
  return out;
}
std::string record(int type, int d, uint32_t count, bool sequence = false) {
  return std::string(1, static_cast<char>((type << 5) | (sequence ? 0x10 : 0) | d)) + num(count);
}
std::string usecmap(std::string_view parent) { return std::string(1, static_cast<char>(0xE1)) + str(parent); }
const std::string kHeader(1, '\0');

// A folder of bcmap files named by PAGEWRIGHT_BCMAPS_DIR for one test.
class BcmapFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pw-bcmaps-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("PAGEWRIGHT_BCMAPS_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PAGEWRIGHT_BCMAPS_DIR");
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / (name + ".bcmap"), std::ios::binary) << kHeader << body;
  }
  std::filesystem::path dir_;
};

TEST(ReadBcmap, CharEntriesAndTheirDestinations) {
  auto map = read_bcmap(kHeader + record(4, 0, 2) + num(0x41) + "A" + num(0x42) + "\xE9" +  // one byte each
                        record(4, 2, 1) + num(0x43) + std::string("ab\xFF", 3) +         // three Latin-1
                        record(4, 3, 1) + num(0x44) + std::string("\xD8\x3D\xDE\x00", 4));  // surrogates only
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->char_map.at(0x41), "A");
  EXPECT_EQ(map->char_map.at(0x42), "\u00E9");
  EXPECT_EQ(map->char_map.at(0x43), "ab\u00FF");
  EXPECT_FALSE(map->char_map.contains(0x44));
  EXPECT_EQ(map->code_byte_length, 0);
}

TEST(ReadBcmap, RangesOneCharacterOrOneCharacterPerCode) {
  auto map = read_bcmap(kHeader + record(5, 1, 2) + num(0x20) + num(0x5E) + std::string("\x00\x20", 2) +
                        num(0xFFF0) + num(0x20) + std::string("\x00\x30", 2) +  // wraps past 0xFFFF
                        record(5, 3, 1) + num(0x0100) + num(5) + std::string("\x00\x66\x00\x69", 4));  // f, i
  ASSERT_TRUE(map) << map.error();
  ASSERT_EQ(map->ranges.size(), 2u);
  EXPECT_EQ(map->ranges[0], (CodeRange{0x20, 0x7E, 0x20}));
  EXPECT_EQ(map->ranges[1], (CodeRange{0xFFF0, 0x0010, 0x30}));  // ends below its start: matches nothing
  EXPECT_EQ(map->char_map.at(0x100), "f");
  EXPECT_EQ(map->char_map.at(0x101), "i");
  EXPECT_FALSE(map->char_map.contains(0x102));
  EXPECT_EQ(cmap_lookup(*map, 0x41), "A");
}

TEST(ReadBcmap, PassesOverOtherRecordsWithTheirLayouts) {
  // Code space: two hex numbers; notdef/cid records: two hex numbers and a number; type 6:
  // a count and nothing else; comments and unknown metadata.
  std::string bytes = kHeader + record(0, 1, 1) + num(0) + num(0xFFFF) + record(2, 1, 1) + num(1) + num(2) + num(3) +
                      record(6, 0, 1000000) + std::string(1, '\xE0') + str("comment") + std::string(1, '\xE5') +
                      record(4, 0, 1) + num(0x31) + "1";
  auto map = read_bcmap(bytes);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->char_map.size(), 1u);
  EXPECT_EQ(map->char_map.at(0x31), "1");
}

TEST(ReadBcmap, MalformedInputIsAnErrorNotALoop) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"", "unexpected EOF in bcmap header"},
      {kHeader + std::string(1, '\x80'), "unexpected EOF in bcmap"},               // record byte, no count
      {kHeader + record(4, 0, 4000000000u) + num(1) + "A", "unexpected EOF in bcmap"},  // count past the data
      {kHeader + record(4, 0, 1) + std::string(1, '\x81'), "unexpected EOF in bcmap"},  // number cut short
      {kHeader + std::string(1, '\xE1') + num(4000000000u) + "ab", "unexpected EOF in bcmap"},  // string too long
      {kHeader + std::string(1, '\xE1') + num(1) + num(0xFF), "invalid utf-8 sequence in bcmap string"},
  };
  for (const auto& c : cases) {
    auto map = read_bcmap(c.bytes);
    ASSERT_FALSE(map) << testing::PrintToString(c.bytes);
    EXPECT_EQ(map.error(), c.error);
  }
  auto header_only = read_bcmap(kHeader);
  ASSERT_TRUE(header_only);
  EXPECT_EQ(header_only->size(), 0u);
}

TEST_F(BcmapFolder, UsecmapParentsOnlyForUcs2NamesChildWins) {
  write("Test-UCS2", record(4, 1, 2) + num(1) + std::string("\x00\x61", 2) + num(2) + std::string("\x00\x62", 2));
  write("Test-H", record(4, 1, 1) + num(3) + std::string("\x00\x63", 2));
  auto map = read_bcmap(kHeader + usecmap("Test-UCS2") + record(4, 1, 1) + num(2) + std::string("\x00\x42", 2));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->char_map.at(1), "a");
  EXPECT_EQ(map->char_map.at(2), "B");
  EXPECT_EQ(map->code_byte_length, 2);  // the parent's, set when it was loaded

  auto not_followed = read_bcmap(kHeader + usecmap("Test-H") + record(4, 1, 1) + num(9) + std::string("\x00\x39", 2));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->char_map.size(), 1u);

  // The text parser looks parents up the same way.
  auto text = parse_tounicode_cmap("/Test-UCS2 usecmap\n1 beginbfchar\n<0005> <0045>\nendbfchar\n");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->char_map.at(1), "a");
  EXPECT_EQ(text->char_map.at(5), "E");
}

TEST_F(BcmapFolder, UsecmapCycleEndsWithAWarning) {
  write("A-UCS2", usecmap("B-UCS2") + record(4, 1, 1) + num(1) + std::string("\x00\x61", 2));
  write("B-UCS2", usecmap("A-UCS2") + record(4, 1, 1) + num(2) + std::string("\x00\x62", 2));
  std::vector<std::string> warnings;
  log::set_sink([&](log::Level, std::string_view, std::string_view m) { warnings.emplace_back(m); }, log::Level::Warn);
  auto map = load_usecmap_bcmap("A-UCS2");
  log::set_sink(nullptr, log::Level::Off);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->char_map.at(1), "a");
  EXPECT_EQ(map->char_map.at(2), "b");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "bcmap usecmap=A-UCS2 could not be loaded"), warnings.end());
}

TEST_F(BcmapFolder, CidReaderSequencesRangesAndParents) {
  write("Parent", record(2, 1, 2) + num(0x10) + num(100) + num(0x11) + num(101));
  write("Child", usecmap("Parent") +
                     // sequence flag: the second code is the first plus one, whatever is written
                     record(2, 1, 2, true) + num(0x20) + num(7) + num(0x9999) + num(8) +
                     record(3, 0, 1) + num(0x40) + num(2) + num(65534) +  // CIDs stop at 0xFFFF
                     record(2, 1, 1) + num(0x11) + num(5));               // child wins over parent
  auto cids = read_cid_bcmap("Child");
  ASSERT_TRUE(cids);
  const std::unordered_map<uint16_t, uint16_t> want{{0x10, 100}, {0x11, 5},     {0x20, 7},    {0x21, 8},
                                                    {0x40, 65534}, {0x41, 65535}, {0x42, 65535}};
  EXPECT_EQ(cids->map, want);
  EXPECT_EQ(cids->code_byte_length, 2);
  EXPECT_FALSE(cids->is_identity);

  write("Loop", usecmap("Loop") + record(2, 0, 1) + num(1) + num(1));
  ASSERT_TRUE(read_cid_bcmap("Loop"));
  write("Empty", "");
  auto empty = read_cid_bcmap("Empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->map.empty());
  EXPECT_EQ(empty->code_byte_length, 1);
  write("Truncated", record(3, 1, 2) + num(1));
  EXPECT_FALSE(read_cid_bcmap("Truncated"));
  EXPECT_FALSE(read_cid_bcmap("Missing"));
}

TEST_F(BcmapFolder, FileNamesFromDocumentsStayInTheFolder) {
  std::ofstream(dir_.parent_path() / "outside.bcmap", std::ios::binary) << kHeader;
  std::string escape = "../outside.bcmap";
  EXPECT_FALSE(find_bcmap_file(escape));
  EXPECT_FALSE(read_cid_bcmap("../outside"));
  std::filesystem::remove(dir_.parent_path() / "outside.bcmap");
}

// The folder converted from poppler-data by the build.
TEST(ConvertedFolder, EncodingCMapsAndUcs2MapsAgree) {
  unsetenv("PAGEWRIGHT_BCMAPS_DIR");
  auto unicode = read_cid_bcmap("UniJIS-UCS2-H");
  auto shift_jis = read_cid_bcmap("90ms-RKSJ-H");
  auto bytes = find_bcmap_file("Adobe-Japan1-UCS2.bcmap");
  ASSERT_TRUE(unicode && shift_jis && bytes) << "binary CMap folder missing";
  auto ucs2 = read_bcmap(*bytes);
  ASSERT_TRUE(ucs2) << ucs2.error();
  // 日 is U+65E5, and 0x93FA in Shift-JIS: both name one CID, which maps back to 日.
  uint16_t cid = unicode->map.at(0x65E5);
  EXPECT_EQ(shift_jis->map.at(0x93FA), cid);
  EXPECT_EQ(cmap_lookup(*ucs2, cid), "\u65E5");
  EXPECT_EQ(cmap_lookup(*ucs2, unicode->map.at(0x3042)), "\u3042");
  EXPECT_EQ(shift_jis->code_byte_length, 2);  // one- and two-byte codes
  EXPECT_EQ(cmap_lookup(*ucs2, shift_jis->map.at(0x41)), "A");  // a half-width CID of its own

  // A variable naming a regular file is ignored.
  auto file = std::filesystem::temp_directory_path() / ("pw-not-a-dir-" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  setenv("PAGEWRIGHT_BCMAPS_DIR", file.c_str(), 1);
  EXPECT_TRUE(find_bcmap_file("Adobe-Japan1-UCS2.bcmap"));
  unsetenv("PAGEWRIGHT_BCMAPS_DIR");
  std::filesystem::remove(file);
}

// Every converted file reads back through the reader of its kind (the converter's header
// byte: 1 code to CID, 2 code to Unicode): the converter and the readers agree on every
// record layout they use.
TEST(ConvertedFolder, EveryFileReadsBack) {
  unsetenv("PAGEWRIGHT_BCMAPS_DIR");
  auto any = find_bcmap_file("Adobe-GB1-UCS2.bcmap");
  ASSERT_TRUE(any) << "binary CMap folder missing";
  std::filesystem::path folder = PAGEWRIGHT_TEST_BCMAPS_DIR;
  size_t unicode_maps = 0, cid_maps = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".bcmap") continue;
    std::string name = file.path().stem().string();
    auto bytes = find_bcmap_file(name + ".bcmap");
    ASSERT_TRUE(bytes && !bytes->empty()) << name;
    if ((*bytes)[0] == 2) {
      auto map = read_bcmap(*bytes);
      ASSERT_TRUE(map) << name << ": " << map.error();
      EXPECT_GT(map->size(), 0u) << name;
      ++unicode_maps;
    } else if ((*bytes)[0] == 1) {
      auto cids = read_cid_bcmap(name);
      ASSERT_TRUE(cids) << name;
      EXPECT_FALSE(cids->map.empty()) << name;
      ++cid_maps;
    }
  }
  EXPECT_GT(unicode_maps, 20u);
  EXPECT_GT(cid_maps, 150u);
}

TEST(DecodeBcmapDestination, LengthsAndSurrogates) {
  EXPECT_EQ(decode_bcmap_destination(""), std::nullopt);
  EXPECT_EQ(decode_bcmap_destination("A"), "A");
  EXPECT_EQ(decode_bcmap_destination(std::string("\x00\x41\xD8\x3D\x00\x42", 6)), "AB");  // lone unit dropped
  EXPECT_EQ(decode_bcmap_destination(std::string("\xD8\x3D\xDE\x00", 4)), std::nullopt);
}

}  // namespace
}  // namespace pagewright::tounicode
