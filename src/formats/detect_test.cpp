/*
 * Tests for format detection from signatures, OLE stream names and ZIP package parts, and for the
 * extension, media-type and namespace lookups. Small builders write minimal relationship,
 * content-type and manifest XML, and the two detect overloads pass either builder bytes or string
 * literals to detect_format. Together the cases fix which step decides: a readable mimetype part
 * or manifest is final even when its type is unknown, and so is a found root relationship. A part
 * that cannot be read only skips that step.
 */
#include "formats/detect.h"

#include <gtest/gtest.h>

#include "ole/ole_builder.h"
#include "shared/core/limits.h"
#include "zip/zip_builder.h"

namespace ondrel {
namespace {

using testsupport::ZipBuilder;

// Main WordprocessingML namespace, written on the root element in the "namespace" case, where no
// content types exist.
constexpr std::string_view word_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A root relationships part with one officeDocument relationship. The target is written verbatim,
// so cases can give both relative and leading-slash paths.
std::string root_rels(std::string_view target) {
  return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
         "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument' Target='" +
         std::string(target) + "'/></Relationships>";
}

// Wraps Default or Override elements in a content-types document.
std::string content_types(std::string_view body) {
  return "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>" + std::string(body) +
         "</Types>";
}

// An OpenDocument manifest whose only entry is the package root "/", carrying the given media
// type.
std::string manifest(std::string_view media_type) {
  return "<manifest:manifest xmlns:manifest='urn:oasis:names:tc:opendocument:xmlns:manifest:1.0'>"
         "<manifest:file-entry manifest:full-path='/' manifest:media-type='" +
         std::string(media_type) + "'/></manifest:manifest>";
}

// Lets each case pass builder output as a vector or a string literal; the string_view overload
// covers only the literal's own characters.
std::optional<InputFormat> detect(const std::vector<std::uint8_t>& bytes) { return detect_format(bytes); }
std::optional<InputFormat> detect(std::string_view text) { return detect_format(as_bytes(text)); }

TEST(DetectFormat, Signatures) {
  // The RTF signature at the start wins even though a PDF marker follows it.
  EXPECT_EQ(detect("{\\rtf1 %PDF-"), InputFormat::rtf);
  // A local-file signature alone is not a package that opens, so neither this nor the three-byte
  // prefix gives an answer.
  EXPECT_EQ(detect("PK\x03\x04"), std::nullopt);
  EXPECT_EQ(detect("PK\x03"), std::nullopt);
  EXPECT_EQ(detect("%PDF-1.7"), InputFormat::pdf);
  // The PDF marker may start anywhere in the first 1024 bytes. At 1019 its five bytes end at
  // offset 1023 and it is found; at 1020 its last byte falls at 1024 and it is not.
  std::string late(2000, ' ');
  late.replace(1019, 5, "%PDF-");
  EXPECT_EQ(detect(late), InputFormat::pdf);
  std::string too_late(2000, ' ');
  too_late.replace(1020, 5, "%PDF-");
  EXPECT_EQ(detect(too_late), std::nullopt);
  // Comma-separated text has no content signature; only its extension names it.
  EXPECT_EQ(detect("a,b,c\n1,2,3\n"), std::nullopt);
  EXPECT_EQ(detect(""), std::nullopt);
}

TEST(DetectFormat, OleStreams) {
  EXPECT_EQ(detect(testsupport::build_ole({{"WordDocument", "x"}, {"1Table", "y"}})), InputFormat::doc);
  // Stream names match case-insensitively, and both workbook stream names give xlsx.
  EXPECT_EQ(detect(testsupport::build_ole({{"WORKBOOK", "x"}})), InputFormat::xlsx);
  EXPECT_EQ(detect(testsupport::build_ole({{"Book", "x"}})), InputFormat::xlsx);
  EXPECT_EQ(detect(testsupport::build_ole({{"PowerPoint Document", "x"}})), InputFormat::ppt);
  // The same stream name inside a sub-storage does not block the root's own stream.
  EXPECT_EQ(detect(testsupport::build_ole({{"PP97_DUALSTORAGE/PowerPoint Document", "x"}, {"PowerPoint Document", "y"}})),
            InputFormat::ppt);
  // Only the root's own entries decide: a storage below it holds an embedded object.
  EXPECT_EQ(detect(testsupport::build_ole({{"Storage/WordDocument", "x"}})), std::nullopt);
  // The directory lists "ObjectPool" before "WordDocument", so a depth-first search meets the
  // embedded workbook first.
  EXPECT_EQ(detect(testsupport::build_ole(
                {{"WordDocument", "x"}, {"1Table", "y"}, {"ObjectPool/_1234/Workbook", "z"}, {"ObjectPool/_1234/\1CompObj", "c"}})),
            InputFormat::doc);
  // An encrypted OLE package is not reported as any format.
  EXPECT_EQ(detect(testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}})), std::nullopt);
  // A valid OLE signature followed by too few bytes for a header gives no answer instead of an
  // error.
  std::vector<std::uint8_t> broken = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0};
  EXPECT_EQ(detect(broken), std::nullopt);
}

TEST(DetectFormat, ZipPackages) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<InputFormat> format;
  };
  const std::string docx_types =
      content_types("<Override PartName='/WORD/document.xml' ContentType='application/"
                    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'/>");
  // Part names in Override and extensions in Default match case-insensitively, as the upper-case
  // '/WORD' and 'XML' show. Relationship targets with and without a leading slash both resolve.
  const Case cases[] = {
      {"odt template", ZipBuilder().add("mimetype", "application/vnd.oasis.opendocument.text-template").build(),
       InputFormat::odt},
      {"mimetype with line break", ZipBuilder().add("mimetype", "application/epub+zip\n").build(), InputFormat::epub},
      {"unknown mimetype wins", ZipBuilder().add("mimetype", "text/plain").add("word/document.xml", "<x/>").build(),
       std::nullopt},
      {"invalid utf-8 mimetype", ZipBuilder().add("mimetype", "\xFF").build(), std::nullopt},
      {"content types", ZipBuilder().add("_rels/.rels", root_rels("word/document.xml")).add("[Content_Types].xml", docx_types).build(),
       InputFormat::docx},
      {"default content type",
       ZipBuilder()
           .add("_rels/.rels", root_rels("/ppt/presentation.xml"))
           .add("[Content_Types].xml",
                content_types("<Default Extension='XML' ContentType='application/"
                              "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml'/>"))
           .build(),
       InputFormat::pptx},
      {"ms-excel content type",
       ZipBuilder()
           .add("_rels/.rels", root_rels("book.bin"))
           .add("[Content_Types].xml", content_types("<Default Extension='bin' ContentType='application/vnd.ms-excel.sheet.binary.macroEnabled.main'/>"))
           .build(),
       InputFormat::xlsx},
      {"namespace", ZipBuilder().add("_rels/.rels", root_rels("main.xml")).add("main.xml", "<w:document xmlns:w='" + std::string(word_ns) + "'/>").build(),
       InputFormat::docx},
      {"strict namespace",
       ZipBuilder()
           .add("_rels/.rels", root_rels("main.xml"))
           .add("main.xml", "<s:workbook xmlns:s='http://purl.oclc.org/ooxml/spreadsheetml/main'/>")
           .build(),
       InputFormat::xlsx},
      {"target prefix", ZipBuilder().add("_rels/.rels", root_rels("word/document.xml")).add("word/document.xml", "not xml </a>").build(),
       InputFormat::docx},
      {"relationship found but no answer is final",
       ZipBuilder().add("_rels/.rels", root_rels("other/main.xml")).add("word/document.xml", "<x/>").add("META-INF/container.xml", "<c/>").build(),
       std::nullopt},
      {"well-known binary workbook", ZipBuilder().add("xl/workbook.bin", "x").build(), InputFormat::xlsx},
      {"well-known presentation", ZipBuilder().add("ppt/presentation.xml", "x").build(), InputFormat::pptx},
      {"manifest", ZipBuilder().add("META-INF/manifest.xml", manifest(" application/vnd.oasis.opendocument.spreadsheet ")).build(),
       InputFormat::ods},
      {"manifest with unknown type", ZipBuilder().add("META-INF/manifest.xml", manifest("x/y")).add("META-INF/container.xml", "<c/>").build(),
       std::nullopt},
      {"epub container", ZipBuilder().add("META-INF/container.xml", "<container/>").build(), InputFormat::epub},
      {"nothing known", ZipBuilder().add("readme.txt", "hi").build(), std::nullopt},
  };
  // The case label names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(detect(c.bytes), c.format) << c.what;
}

// The mimetype entry declares a size over the per-entry limit, so reading it fails. That step
// gives no answer, and the container part decides EPUB.
TEST(DetectFormat, OversizedPartsAreNoAnswer) {
  auto bytes = ZipBuilder()
                   .add("mimetype", "x", testsupport::opts().declare(limits::max_entry_bytes + 1))
                   .add("META-INF/container.xml", "<c/>")
                   .build();
  EXPECT_EQ(detect(bytes), InputFormat::epub);
}

// Lookup is ASCII case-insensitive. Macro-enabled and show/template variants map to their base
// format. A leading dot, the "dotx" extension and an empty string give no answer.
TEST(FormatForExtension, Table) {
  struct Case {
    std::string_view extension;
    std::optional<InputFormat> format;
  };
  const Case cases[] = {
      {"DOCX", InputFormat::docx}, {"docm", InputFormat::docx}, {"pps", InputFormat::ppt},
      {"pot", InputFormat::ppt},   {"ppsm", InputFormat::pptx}, {"xls", InputFormat::xlsx},
      {"XLSB", InputFormat::xlsx}, {"csv", InputFormat::csv},   {"odp", InputFormat::odp},
      {".docx", std::nullopt},     {"dotx", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_for_extension(c.extension), c.format) << c.extension;
  // The "-template" suffix is removed only from a known type, so the suffix alone matches nothing.
  EXPECT_EQ(format_for_mime_type("-template"), std::nullopt);
  EXPECT_EQ(format_for_mime_type("application/epub+zip-template"), InputFormat::epub);
  EXPECT_EQ(format_for_namespace(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace ondrel
