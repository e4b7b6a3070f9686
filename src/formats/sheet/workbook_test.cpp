#include <gtest/gtest.h>

#include "formats/sheet/workbook.h"
#include "ole/ole_builder.h"
#include "package/relationships.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::sheet {
namespace {

constexpr const char* x_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// ASCII text as UTF-16LE with a byte-order mark.
std::string utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string error_text(const Result<model::Document>& result) {
  if (result) return "<document>";
  if (const auto* m = result.error().get_if<Malformed>()) return "Malformed: " + m->detail;
  if (const auto* p = result.error().get_if<MissingPart>()) return "MissingPart: " + p->part;
  if (result.error().is<Encrypted>()) return "Encrypted";
  return result.error().message();
}

TEST(WorkbookDispatch, CompoundFiles) {
  EXPECT_EQ(error_text(read_workbook(testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}}))),
            "Encrypted");
  // A Word document handed over as a workbook reaches the Excel 97 reader, which finds no workbook stream.
  EXPECT_EQ(error_text(read_workbook(testsupport::build_ole({{"WordDocument", "x"}}))), "MissingPart: Workbook");
  // Nor does it take the workbook an embedded object holds for the file's own.
  EXPECT_EQ(error_text(read_workbook(testsupport::build_ole({{"WordDocument", "x"}, {"ObjectPool/_1/Workbook", "y"}}))),
            "MissingPart: Workbook");
}

// Excel 2 to 4 files, with or without a compound file around their records: the error names
// the version.
TEST(WorkbookDispatch, OlderExcelVersionsAreNamed) {
  const std::string biff4_bof("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10);
  const std::string biff3_bof("\x09\x02\x06\x00\x00\x00\x10\x00\x00\x00", 10);
  const std::string biff2_bof("\x09\x00\x04\x00\x02\x00\x10\x00", 8);
  const struct {
    std::vector<std::uint8_t> file;
    const char* version;
  } cases[] = {
      {testsupport::build_ole({{"Book", biff4_bof}}), "Excel 4 (BIFF4)"},
      {std::vector<std::uint8_t>(biff4_bof.begin(), biff4_bof.end()), "Excel 4 (BIFF4)"},
      {std::vector<std::uint8_t>(biff3_bof.begin(), biff3_bof.end()), "Excel 3 (BIFF3)"},
      {std::vector<std::uint8_t>(biff2_bof.begin(), biff2_bof.end()), "Excel 2 (BIFF2)"},
  };
  for (const auto& c : cases) {
    auto document = read_workbook(c.file);
    ASSERT_FALSE(document) << c.version;
    ASSERT_TRUE(document.error().is<Unsupported>()) << document.error().message();
    EXPECT_NE(document.error().message().find(c.version), std::string::npos) << document.error().message();
  }
}

TEST(WorkbookDispatch, Containers) {
  EXPECT_EQ(error_text(read_workbook(as_bytes("just text"))), "Malformed: not a readable workbook container");
  EXPECT_EQ(error_text(read_workbook(testsupport::ZipBuilder().add("other.txt", "x").build())),
            "Malformed: not a readable workbook container");
}

TEST(WorkbookDispatch, SniffsTheMainPart) {
  const std::string workbook = std::string("<workbook xmlns='") + x_ns + "'/>";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    std::string result;
  } cases[] = {
      {"xml without package relationships", testsupport::ZipBuilder().add("xl/workbook.xml", workbook).build(), "<document>"},
      {"bom, newline and declaration",
       testsupport::ZipBuilder().add("xl/workbook.xml", "\xEF\xBB\xBF\n<?xml version='1.0'?>" + workbook).build(),
       "<document>"},
      {"utf-16 xml", testsupport::ZipBuilder().add("xl/workbook.xml", utf16(std::string("<worksheet xmlns='") + x_ns + "'/>")).build(),
       "Malformed: main part is not a workbook"},
      {"binary part", testsupport::ZipBuilder().add("xl/workbook.bin", "").build(),
       "Malformed: not a readable workbook container"},
      {"only a byte-order mark", testsupport::ZipBuilder().add("xl/workbook.xml", "\xEF\xBB\xBF").build(),
       "Malformed: not a readable workbook container"},
      {"spaces go to the binary reader", testsupport::ZipBuilder().add("xl/workbook.bin", "    ").build(),
       "Malformed: record payload runs past the part"},
      {"absolute officeDocument target",
       testsupport::ZipBuilder()
           .add("_rels/.rels",
                "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument' Target='/xl/book.xml'/></Relationships>")
           .add("xl/book.xml", workbook)
           .build(),
       "<document>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(read_workbook(c.package)), c.result) << c.name;
}

TEST(WorkbookDispatch, FindsSecondaryParts) {
  package::Relationships rels;
  rels.insert("rId3", {"three.xml", std::string(styles_rel_type), false});
  rels.insert("rId10", {"ten.xml", std::string(styles_rel_type), false});
  rels.insert("rId0", {"http://example.com/x", std::string(styles_rel_type), true});
  EXPECT_EQ(find_workbook_part(rels, "xl/workbook.xml", styles_rel_type, "styles.xml"), "xl/ten.xml");
  EXPECT_EQ(find_workbook_part(rels, "xl/workbook.xml", shared_strings_rel_type, "sharedStrings.xml"),
            "xl/sharedStrings.xml");
  EXPECT_EQ(find_workbook_part({}, "workbook.xml", shared_strings_rel_type, "sharedStrings.xml"), "sharedStrings.xml");
}

TEST(NumberFormatIds, BuiltInAndEastAsianIds) {
  const std::map<std::uint32_t, std::string> custom{{14, "0.0"}, {300, "[Blau]0"}};
  EXPECT_EQ(resolve_number_format(0, custom), nullptr);
  EXPECT_EQ(resolve_number_format(164, custom), nullptr);
  EXPECT_EQ(resolve_number_format(300, custom), nullptr);  // unsupported code: General
  EXPECT_EQ(format_number_cell(resolve_number_format(14, custom), 2.25, false), "2.3");  // the workbook's own code wins
  // Ids East Asian workbooks use for dates and times without writing the code.
  for (std::uint32_t id : {27u, 28u, 29u, 30u, 31u, 36u, 50u, 51u, 52u, 53u, 54u, 57u, 58u}) {
    EXPECT_EQ(format_number_cell(resolve_number_format(id, {}), 45000, false), "2023-03-15") << id;
  }
  for (std::uint32_t id : {32u, 33u, 34u, 35u, 55u, 56u}) {
    EXPECT_EQ(format_number_cell(resolve_number_format(id, {}), 45000.5, false), "12:00:00") << id;
  }
  EXPECT_EQ(format_number_cell(resolve_number_format(5, {}), 3, false), "3");  // currency ids stay General
}

}  // namespace
}  // namespace ondrel::formats::sheet
