/*
 * Builds small Word 97 files in memory and runs the full reader on them, checking the errors and
 * the rendered Markdown. DocBuilder holds the WordDocument and table streams, writes FIB fields by
 * offset and a Clx for the pieces, and file() wraps them with any extra streams in a compound
 * file; convert reads that file and markdown renders the result. The cases cover container and
 * version errors, encryption, stream name case, UTF-16 and 8-bit pieces, the Clx length check,
 * code pages, notes, and the limit on decoded text.
 */
#include <gtest/gtest.h>

#include "formats/backends.h"
#include "formats/doc/decode.h"
#include "formats/doc/test_bytes.h"
#include "ole/ole_builder.h"
#include "render/markdown/render.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;

constexpr std::size_t text_at = 0x800;

// A WordDocument stream with a FIB and text at 0x800, and a table stream whose Clx lists
// `pieces` (cp_end, FcCompressed).
struct DocBuilder {
  // Zero-filled up to text_at, so any FIB field left unset reads as zero.
  std::string word = std::string(text_at, '\0');
  std::string table;
  std::string word_name = "WordDocument";
  std::string table_name = "0Table";
  std::vector<std::pair<std::string, std::string>> extra;

  DocBuilder() {
    // FIB magic at offset 0 and language 0x0409 at offset 6.
    put(word, 0, u16(0xA5EC));
    put(word, 6, u16(0x0409));
  }
  void field(std::size_t offset, const std::string& value) { put(word, offset, value); }
  // A piece table starting at CP 0 with each piece's end CP, then an eight-byte descriptor per
  // piece holding only its fc. The Clx is the byte 2, a length and that table; it is appended to
  // the table stream, and its offset and size are written at 0x1A2.
  void clx(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pieces) {
    std::string plc = u32(0);
    for (const auto& piece : pieces) plc += u32(piece.first);
    for (const auto& piece : pieces) plc += u16(0) + u32(piece.second) + u16(0);
    const std::string clx = u8(2) + u32(static_cast<std::uint32_t>(plc.size())) + plc;
    field(0x1A2, u32(static_cast<std::uint32_t>(table.size())) + u32(static_cast<std::uint32_t>(clx.size())));
    table += clx;
  }
  // The main text as one compressed (8-bit) piece at text_at.
  void main_text(const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    field(0x4C, u32(length));
    field(text_at, text);
    // Bit 0x40000000 marks the piece as 8-bit with its offset stored doubled, so text_at * 2 reads
    // the bytes at text_at.
    clx({{length, 0x40000000u | (text_at * 2)}});
  }
  std::string file() const {
    std::vector<std::pair<std::string, std::string>> streams{{word_name, word}};
    // Clearing table_name leaves the table stream out of the file.
    if (!table_name.empty()) streams.emplace_back(table_name, table);
    for (const auto& s : extra) streams.push_back(s);
    auto bytes = ::testsupport::build_ole(streams);
    return {bytes.begin(), bytes.end()};
  }
};

std::string utf16(const std::u16string& text) {
  std::string out;
  for (char16_t u : text) out += u16(u);
  return out;
}

Result<model::Document> convert(const DocBuilder& builder) {
  const std::string file = builder.file();
  return read_doc(view(file));
}

std::string markdown(const DocBuilder& builder) {
  auto document = convert(builder);
  EXPECT_TRUE(document) << document.error().debug_string();
  return document ? render::markdown::render_markdown(*document) : "";
}

TEST(ReadDoc, ContainerErrors) {
  auto not_ole = read_doc(view(std::string("plain text, not a compound file")));
  ASSERT_FALSE(not_ole);
  ASSERT_TRUE(not_ole.error().get_if<Malformed>());
  EXPECT_TRUE(not_ole.error().get_if<Malformed>()->detail.starts_with("not an OLE2 compound file: "));
  EXPECT_FALSE(not_ole.error().get_if<Malformed>()->part);

  const auto no_word = ::testsupport::build_ole({{"Other", "x"}});
  auto missing = read_doc(no_word);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().get_if<MissingPart>());

  DocBuilder bad_magic;
  bad_magic.field(0, u16(0x1234));
  auto magic = convert(bad_magic);
  ASSERT_FALSE(magic);
  ASSERT_TRUE(magic.error().get_if<Malformed>());
  EXPECT_EQ(magic.error().get_if<Malformed>()->detail, "invalid FIB magic");
  EXPECT_EQ(magic.error().get_if<Malformed>()->part, "WordDocument");

  DocBuilder encrypted;
  encrypted.table_name.clear();
  // Only the encryption bit is set and there is no table stream, so the error comes from the flag
  // before any table read.
  encrypted.field(0x0A, u16(0x0100));
  auto locked = convert(encrypted);
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().is<Encrypted>());

  DocBuilder no_table;  // a Clx named in the FIB but no table stream at all
  no_table.table_name.clear();
  // A Clx at table offset 0 with 20 bytes, which an empty table cannot hold.
  no_table.field(0x1A2, u32(0) + u32(20));
  auto clx = convert(no_table);
  ASSERT_FALSE(clx);
  EXPECT_EQ(clx.error().get_if<Malformed>()->detail, "Clx out of bounds");
}

// Well-formed files of versions this reader does not read: the error names the version.
TEST(ReadDoc, OlderWordVersionsAreNamed) {
  // word6 sits in a compound file with its own magic. word95 has the Word 97 magic but nFib 104.
  // word2 and word1 are raw bytes, not compound files, so their version comes from the check on
  // the plain file.
  DocBuilder word6;
  word6.field(0, u16(0xA5DC) + u16(101));
  DocBuilder word95;
  word95.field(0, u16(0xA5EC) + u16(104));
  std::string word2 = u16(0xA5DB) + std::string(200, '\0');
  std::string word1 = u16(0xA59B) + std::string(200, '\0');
  const struct {
    std::string file;
    const char* version;
  } cases[] = {{word6.file(), "Word 6.0/95"}, {word95.file(), "Word 6.0/95"}, {word2, "Word for Windows 2"},
               {word1, "Word for Windows 1"}};
  for (const auto& c : cases) {
    auto document = read_doc(view(c.file));
    ASSERT_FALSE(document) << c.version;
    ASSERT_TRUE(document.error().is<Unsupported>()) << document.error().message();
    EXPECT_NE(document.error().message().find(c.version), std::string::npos) << document.error().message();
  }

  // Word 97 and later number their FIB from 193.
  DocBuilder word97;
  word97.field(0, u16(0xA5EC) + u16(193));
  word97.main_text("ok\r");
  EXPECT_EQ(markdown(word97), "ok\n");
}

TEST(ReadDoc, StreamNamesInAnyCaseAndEncryptedPackages) {
  DocBuilder lower;
  lower.word_name = "worddocument";
  lower.table_name = "0table";
  lower.main_text("abc\r");
  EXPECT_EQ(markdown(lower), "abc\n");

  // An encrypted Word 2007 file saved with the .doc extension.
  auto encrypted = read_doc(::testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}}));
  ASSERT_FALSE(encrypted);
  EXPECT_TRUE(encrypted.error().is<Encrypted>());
}

TEST(ReadDoc, Utf16PiecesAndTableStreamFallback) {
  DocBuilder builder;
  builder.field(0x0A, u16(0x0200));  // fWhichTblStm, yet only 0Table exists
  // ccpText 10 exceeds the eight CPs the one UTF-16 piece covers, so the main range runs to the
  // end of the decoded text.
  builder.field(0x4C, u32(10));
  builder.field(text_at, utf16(u"Hi \xD83D\xDE00 \xD83D" u"A\r"));
  builder.clx({{8, static_cast<std::uint32_t>(text_at)}});
  // The surrogate pair becomes one character, while the high surrogate followed by 'A' becomes
  // U+FFFD and the 'A' is kept.
  EXPECT_EQ(markdown(builder), "Hi \xF0\x9F\x98\x80 \xEF\xBF\xBD" "A\n");
}

TEST(ReadDoc, PiecePastTheStreamIsDroppedAndCpsCloseUp) {
  DocBuilder builder;
  builder.field(0x4C, u32(3));
  builder.field(text_at, "ab\r");
  // Piece 0 (2 CPs) lies past the end; piece 1 takes over CPs 0..2.
  builder.clx({{2, 0x40000000u | 0x100000u}, {5, 0x40000000u | (text_at * 2)}});
  // The dropped piece leaves no gap: the remaining piece's text starts at CP 0.
  EXPECT_EQ(markdown(builder), "ab\n");
}

TEST(ReadDoc, ClxOnlyFromALongEnoughStream) {
  // 0x1A9 ends one byte short of lcbClx, so the reader falls back to fcMin/fcMac and reads "old".
  // 0x1AA holds the whole field, and the Clx gives "new".
  for (std::size_t size : {std::size_t{0x1A9}, std::size_t{0x1AA}}) {
    DocBuilder builder;
    builder.word.resize(0x100);
    builder.field(0x18, u32(0x100) + u32(0x104));  // fcMin/fcMac: "old\r"
    builder.field(0x4C, u32(4));
    builder.field(0x100, "old\r");
    builder.clx({{4, 0x40000000u | (0x110 * 2)}});
    builder.field(0x110, "new\r");
    // clx() wrote its FIB fields before this resize, which cuts the length field short for 0x1A9.
    builder.word.resize(size);
    EXPECT_EQ(markdown(builder), size == 0x1A9 ? "old\n" : "new\n") << size;
  }
}

TEST(ReadDoc, LegacyCodePages) {
  struct Case {
    std::uint16_t lid;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0x0411, "\x82\xA0\r", "\xE3\x81\x82\n"},       // Shift_JIS pair
      {0x0411, "a\x82", "a\xEF\xBF\xBD\n"},           // lead byte last: U+FFFD alone
      {0x0804, "\xD6\xD0\xCE\xC4\r", "中文\n"},        // GBK
      {0x0404, "\xA4\xA4\xA4\xE5\r", "中文\n"},        // Big5
      {0x0419, "\xCF\xF0\xE8\r", "При\n"},            // windows-1251
      {0x0409, "caf\xE9\r", "café\n"},                // windows-1252
  };
  for (const auto& c : cases) {
    DocBuilder builder;
    builder.field(6, u16(c.lid));
    builder.main_text(c.bytes);
    EXPECT_EQ(markdown(builder), c.expected) << std::hex << c.lid;
  }
}

TEST(ReadDoc, FarEastLanguageWins) {
  DocBuilder builder;
  // The far-east flag with language 0x0411 at 0x3C overrides the 0x0409 at offset 6, so the bytes
  // decode as in the 0x0411 code page case.
  builder.field(0x0A, u16(0x4000));
  builder.field(0x3C, u16(0x0411));
  builder.main_text("\x82\xA0\r");
  EXPECT_EQ(markdown(builder), "\xE3\x81\x82\n");
}

TEST(ReadDoc, FootnotesWithAndWithoutText) {
  // Main text "abc\r" (CPs 0-3), footnote story "x\ry\r" (CPs 4-7).
  DocBuilder builder;
  builder.field(0x4C, u32(4) + u32(4));
  builder.field(text_at, "abc\rx\ry\r");
  builder.clx({{8, 0x40000000u | (text_at * 2)}});
  // Four CPs bound three references at CPs 0, 1 and 2, followed by two data bytes for each. That
  // is 22 bytes in all, so the texts PLC starts at refs_at + 22.
  const std::string refs = u32(0) + u32(1) + u32(2) + u32(3) + u16(1) + u16(2) + u16(3);
  const std::string texts = u32(0) + u32(2) + u32(4);  // three CPs: two notes with text
  const auto refs_at = static_cast<std::uint32_t>(builder.table.size());
  builder.table += refs + texts;
  builder.field(0xAA, u32(refs_at) + u32(static_cast<std::uint32_t>(refs.size())) + u32(refs_at + 22) +
                          u32(static_cast<std::uint32_t>(texts.size())));
  auto document = convert(builder);
  ASSERT_TRUE(document) << document.error().debug_string();
  ASSERT_EQ(document->notes.size(), 2u);
  EXPECT_EQ(document->notes[0].id, "fn0");
  EXPECT_EQ(document->notes[1].id, "fn1");
  const auto& content = document->blocks.at(0).get_if<model::Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 3u);
  // The third reference has no text range but still appears in the main text as fn2.
  EXPECT_EQ(content[2], model::Inline::note_ref("fn2"));
  // fn1's text is "y\r", at CPs 6 to 8.
  EXPECT_EQ(render::markdown::render_markdown(model::Document{document->notes[1].blocks, {}, {}}), "y\n");
}

TEST(ReadDoc, ShortFibHasNoMainText) {
  DocBuilder builder;
  builder.field(text_at, "text\r");
  builder.clx({{5, 0x40000000u | (text_at * 2)}});
  auto document = convert(builder);
  // With ccpText left at zero, the main range is empty even though the Clx holds text.
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->blocks.empty());  // ccpText 0
}

TEST(DecodePieces, OverlappingPiecesHitTheCharacterLimit) {
  std::string word(64, 'a');
  // Ten pieces all cover the same 64 bytes, asking for 640 characters against a limit of 200.
  // Decoding stops with a resource-limit error after exactly 200 characters.
  std::vector<Piece> pieces(10, Piece{0, 64, 0, true, std::nullopt});
  DocContext context;
  auto decoded = decode_pieces(view(word), pieces, 640, "windows-1252", context, 200);
  ASSERT_FALSE(decoded);
  ASSERT_TRUE(decoded.error().get_if<ResourceLimit>());
  EXPECT_EQ(decoded.error().get_if<ResourceLimit>()->limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(context.chars.size(), 200u);
}

}  // namespace
}  // namespace ondrel::formats::doc
