// Maps built from a font's own data: descendants, predefined CMaps and embedded programs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <set>
#include <fstream>
#include <iterator>

#include "extractor/fonts/cid_maps.h"
#include "extractor/fonts/loading.h"
#include "loader/document.h"
#include "log/log.h"
#include "testsupport/pdf_builder.h"
#include "tounicode/parser.h"

namespace pagewright::fonts {
namespace {

using tounicode::ToUnicodeCMap;
using Texts = std::unordered_map<uint16_t, std::string>;

// Formats an indirect reference at generation 0, e.g. ref(12) gives "12 0 R", so test objects can
// name each other before loading.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Reads a font file from the font_program test data, with the path taken relative to TESTDATA_DIR
// or, when that is unset, to "testdata". A missing or empty file fails the current test, and the
// empty string is still returned.
std::string font_program(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/../../../font_program/testdata/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// Packs each value as two big-endian bytes, the layout of a CIDToGIDMap stream: {0, 5, 7} becomes
// 00 00 00 05 00 07, so CID 1 reaches glyph 5 and CID 2 glyph 7.
std::string u16(std::initializer_list<uint16_t> values) {
  std::string out;
  for (uint16_t v : values) out += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  return out;
}

// bfchar entries code -> one ASCII letter each, codes from `first`.
std::string tounicode_text(uint16_t first, size_t count) {
  // Example: first 0x4E00, count 9 gives <4E00> <0041> through <4E08> <0049>, texts A to I; past
  // 26 codes the letters start again at A.
  std::string body;
  for (size_t i = 0; i < count; ++i)
    body += fmt::format("<{:04X}> <{:04X}>\n", first + i, 0x41 + i % 26);
  return fmt::format("begincmap\n{} beginbfchar\n{}endbfchar\nendcmap\n", count, body);
}

// Objects of a document built for one test, looked up by number once loaded.
class Doc {
 public:
  // Returns the new object's number, which stays valid after loading because the catalog is added
  // last.
  int add(std::string body) { return b_.add(std::move(body)); }
  int stream(std::string dict, std::string data) { return b_.add_stream(std::move(dict), std::move(data)); }
  testpdf::PdfBuilder& builder() { return b_; }
  // Adds a page tree (empty by default) and a catalog after every object added so far, then loads.
  // ASSERT_TRUE returns only from this function.
  void load(std::string pages_body = "<< /Type /Pages /Kids [] /Count 0 >>") {
    int pages = b_.add(std::move(pages_body));
    int root = b_.add("<< /Type /Catalog /Pages " + ref(pages) + " >>");
    auto r = loader::load_pdf(b_.build(root), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    loaded_ = std::move(*r);
  }
  // Used when the test builds its own page tree; root must be the catalog's object number.
  void load_root(int root) {
    auto r = loader::load_pdf(b_.build(root), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    loaded_ = std::move(*r);
  }
  // Looks up object n, generation 0, in the loaded document; it needs load or load_root first.
  Handle get(int n) { return objects::qpdf_of(*loaded_->document).getObjectByID(n, 0); }
  // A direct object whose references resolve in this document.
  Handle parse(const std::string& text) { return QPDFObjectHandle::parse(&objects::qpdf_of(*loaded_->document), text); }
  PdfDocument& document() { return *loaded_->document; }

 private:
  testpdf::PdfBuilder b_;
  std::optional<LoadedPdf> loaded_;
};

// Debug records written while it lives.
class LogCapture {
 public:
  // Keeps the message text of every record at Debug level and above. The destructor turns logging
  // off instead of restoring an earlier sink, and a second capture replaces the first one's sink.
  LogCapture() {
    log::set_sink([this](log::Level, std::string_view, std::string_view m) { lines.emplace_back(m); },
                  log::Level::Debug);
  }
  ~LogCapture() { log::set_sink(nullptr, log::Level::Off); }
  // Matches a whole message exactly, not a substring.
  bool has(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

// Builds a map of two-byte codes, one bfchar text per code and no ranges.
ToUnicodeCMap letters_at(std::initializer_list<std::pair<uint16_t, const char*>> entries) {
  ToUnicodeCMap map;
  map.code_byte_length = 2;
  for (const auto& [code, text] : entries) map.char_map[code] = text;
  return map;
}

// --- subset repair ---

TEST(RepairSubsetGids, ProposesOnlyWhenTheFontShowsAMismatch) {
  // The subset map below puts a, b and c on codes 0x10 to 0x12, so its highest code is 18. A
  // proposal reads the codes as a subset's glyph order and moves them to CIDs 1, 2, 3 in turn.
  Doc d;
  int gid_stream = d.stream("", u16({0, 5, 7}));
  // A single byte cannot hold one two-byte entry.
  int one_byte = d.stream("", std::string(1, '\x01'));
  struct Case {
    std::string font;
    ToUnicodeCMap map;
    std::optional<Texts> want;
  };
  ToUnicodeCMap subset = letters_at({{0x10, "a"}, {0x11, "b"}, {0x12, "c"}});
  auto font = [](const std::string& encoding, const std::string& descendant) {
    return "<< /Subtype /Type0 /Encoding /" + encoding + " /DescendantFonts [" + descendant + "] >>";
  };
  // Loaded before the cases so that d.parse resolves the stream references inside the font
  // strings.
  d.load();
  // The refusals, in order, are W covering CID 18 itself, a least code below 3, a non-identity
  // encoding, a CIDFontType0 descendant and a W not starting with a number. With the CIDToGIDMap
  // list, codes 5 and 7 are glyphs found at CIDs 1 and 2.
  const Case cases[] = {
      {font("Identity-H", "<< /Subtype /CIDFontType2 /W [1 [500 600 700]] >>"), subset,
       Texts{{1, "a"}, {2, "b"}, {3, "c"}}},
      {font("Identity-H", "<< /Subtype /CIDFontType2 /W [1 20 500] >>"), subset, std::nullopt},  // covers 18
      {font("Identity-H", "<< /Subtype /CIDFontType2 /W [1 [500]] >>"), letters_at({{2, "a"}, {0x12, "b"}}),
       std::nullopt},  // least code below 3
      {font("UniGB-UCS2-H", "<< /Subtype /CIDFontType2 /W [1 [500]] >>"), subset, std::nullopt},
      {font("Identity-H", "<< /Subtype /CIDFontType0 /W [1 [500]] >>"), subset, std::nullopt},
      {font("Identity-H", "<< /Subtype /CIDFontType2 /W [/x [500]] >>"), subset, std::nullopt},
      {font("Identity-H", "<< /CIDToGIDMap " + ref(gid_stream) + " >>"), letters_at({{5, "a"}, {7, "b"}}),
       Texts{{1, "a"}, {2, "b"}}},
      // A one-byte CIDToGIDMap is no list: the widths test decides.
      {font("Identity-H", "<< /CIDToGIDMap " + ref(one_byte) + " /W [1 [500]] >>"), subset,
       Texts{{1, "a"}, {2, "b"}, {3, "c"}}},
  };
  for (const auto& c : cases) {
    // The 7 is an object number, used only in log messages.
    auto proposal = repair_subset_gids(c.map, d.parse(c.font), 7);
    if (!c.want) {
      EXPECT_FALSE(proposal) << c.font;
      continue;
    }
    ASSERT_TRUE(proposal) << c.font;
    // Only char_map is compared; the proposal's code length and ranges are not checked here.
    EXPECT_EQ(Texts(proposal->char_map.begin(), proposal->char_map.end()), *c.want) << c.font;
  }
}

// Parsed without a document, since neither font holds a reference. In the first font, W [1 20 500]
// covers CIDs 1 to 20, which contains the map's highest code, 0x12 = 18.
TEST(RepairSubsetGids, LogsWhyItStops) {
  LogCapture log;
  ToUnicodeCMap subset = letters_at({{0x10, "a"}, {0x12, "c"}});
  repair_subset_gids(subset, QPDFObjectHandle::parse("<< /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                                     "/CIDFontType2 /W [1 20 500] >>] >>"),
                     42);
  repair_subset_gids(subset, QPDFObjectHandle::parse("<< /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                                     "/CIDFontType0 >>] >>"),
                     43);
  EXPECT_TRUE(log.has("Subset remap skipped for obj=42: W array covers CMap max CID 18"));
  EXPECT_TRUE(log.has("Subset remap skipped for obj=43: descendant is not CIDFontType2"));
}

// The cases put the bar between 64 and 65. A range written as first last width counts every CID
// between, so [1 [500] 200 300 500] lists 1 and 200 to 300 and is true. A reversed range,
// incomplete or malformed arrays and an empty one give false.
TEST(WCidsLookLikeUnicode, MedianOfTheListedCids) {
  struct Case {
    const char* w;
    bool want;
  };
  const Case cases[] = {
      {"[1 [500 500 500]]", false}, {"[100 200 500]", true},       {"[64 [500]]", false},
      {"[65 [500]]", true},         {"[1 [500] 200 300 500]", true}, {"[300 200 500]", false},
      {"[5]", false},               {"[5 6]", false},               {"[0 65535 1000]", true},
      {"[/x 1.5 [500]]", false},    {"[]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(w_cids_look_like_unicode(QPDFObjectHandle::parse(std::string("<< /W ") + c.w + " >>")), c.want) << c.w;
  Doc d;
  int w = d.add("[100 200 500]");
  d.load();
  // A descendant with no /W gives false.
  EXPECT_FALSE(w_cids_look_like_unicode(QPDFObjectHandle::parse("<< >>")));
  Handle by_reference = QPDFObjectHandle::newDictionary();
  by_reference.replaceKey("/W", d.get(w));
  // A W held as an indirect reference gives false, though the same array given directly gives
  // true.
  EXPECT_FALSE(w_cids_look_like_unicode(by_reference));
}

// --- predefined maps ---

std::string type0(const std::string& encoding, const std::string& ordering,
                  const std::string& extra = "/Subtype /CIDFontType0") {
  // `ordering` is inserted verbatim, so "(GB1)" is a string and "/GB1" a name; `extra` supplies
  // the descendant's subtype and any widths.
  return "<< /Subtype /Type0 /Encoding " + encoding + " /DescendantFonts [<< /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering " + ordering + " /Supplement 0 >> " + extra + " >>] >>";
}

TEST(PredefinedMaps, EncodingComposedWithTheCollection) {
  FontMapSources sources;
  // The result depends on the predefined binary CMap files; without them nothing is found and the
  // assert says so.
  auto identity = encoding_ucs2_map(QPDFObjectHandle::parse(type0("/Identity-H", "(Japan1)")), sources);
  ASSERT_TRUE(identity) << "binary CMap folder missing";
  EXPECT_EQ(identity->size(), sources.predefined.ucs2("Japan1")->size());  // the UCS2 map itself

  auto gb = encoding_ucs2_map(QPDFObjectHandle::parse(type0("/UniGB-UCS2-H", "(GB1)")), sources);
  ASSERT_TRUE(gb);
  // Under UniGB-UCS2-H the code 0x4E2D reads as the character of that same value.
  EXPECT_EQ(tounicode::cmap_lookup(*gb, 0x4E2D), "\u4E2D");
  EXPECT_EQ(gb->code_byte_length, 2);

  // The ordering must be a string naming the encoding's collection: the name /GB1 or an unrelated
  // ordering gives no map, and so does an encoding with no predefined CMap.
  for (const char* ordering : {"/GB1", "(Japan2x)"})
    EXPECT_FALSE(encoding_ucs2_map(QPDFObjectHandle::parse(type0("/UniGB-UCS2-H", ordering)), sources)) << ordering;
  EXPECT_FALSE(encoding_ucs2_map(QPDFObjectHandle::parse(type0("/No-Such-CMap", "(GB1)")), sources));
}

TEST(PredefinedMaps, EmbeddedEncodingCMapStream) {
  Doc d;
  // A one-byte code space, with codes 0x41 and 0x42 going to CIDs 34 and 35.
  int cmap = d.stream("", "begincodespacerange <00> <FF> endcodespacerange\n"
                          "begincidrange <41> <42> 34 endcidrange\n");
  d.load();
  Handle font = QPDFObjectHandle::parse(type0("/Identity-H", "(Japan1)"));
  // The stream reference replaces the /Identity-H name that type0 wrote.
  font.replaceKey("/Encoding", d.get(cmap));
  FontMapSources sources;
  auto map = encoding_ucs2_map(font, sources);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->code_byte_length, 1);
  EXPECT_EQ(Texts(map->char_map.begin(), map->char_map.end()), (Texts{{0x41, "A"}, {0x42, "B"}}));  // Japan1 CIDs 34, 35
}

TEST(PredefinedMaps, CidSystemInfoChoosesByOrdering) {
  FontMapSources sources;
  // Only an Ordering string is given, without Registry or Supplement.
  auto descendant = [](const char* ordering) {
    return QPDFObjectHandle::parse(std::string("<< /CIDSystemInfo << /Ordering ") + ordering + " >> >>");
  };
  auto korea = cid_system_info_map(descendant("(Korea1)"), sources);
  ASSERT_TRUE(korea);
  EXPECT_EQ(korea->char_map.at(1086), "\uAC00");
  EXPECT_EQ(korea->code_byte_length, 2);
  EXPECT_TRUE(cid_system_info_map(descendant("(CNS1)"), sources));
  // Matching needs a string and is case-sensitive; Identity and unknown orderings give nothing.
  for (const char* other : {"(gb1)", "/GB1", "(Identity)", "(Japan2)"})
    EXPECT_FALSE(cid_system_info_map(descendant(other), sources)) << other;
}

// --- fallbacks from embedded programs ---

class ProgramFonts : public ::testing::Test {
 protected:
  // Returns the object number of the stream holding the named font file.
  int program(const std::string& name) { return d.stream("", font_program(name)); }
  // Parsed against the document so that ref(program_number) resolves. cid_to_gid is /Identity or a
  // reference to a map stream, and `file` picks the descriptor key holding the program.
  Handle identity_font(int program_number, const std::string& cid_to_gid = "/Identity", const char* file = "FontFile2") {
    return d.parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                   "/CIDFontType2 /CIDToGIDMap " + cid_to_gid + " /FontDescriptor << /" + file + " " +
                                   ref(program_number) + " >> >>] >>");
  }
  Doc d;
  FontMapSources sources;
};

TEST_F(ProgramFonts, Type0FallbackThroughTheProgramAndCidToGidMap) {
  int prog = program("subtables.ttf");
  // CIDs 0, 1 and 2 go to glyphs 0, 5 and 5.
  int to_glyph5 = d.stream("", u16({0, 5, 5}));
  // CID 0 goes to glyph 1 and CID 1 to glyph 2; the program has text for neither.
  int misses = d.stream("", u16({1, 2}));
  d.load();
  // Texts of subtables.ttf by glyph id; under /Identity the CIDs are the glyph ids.
  const Texts by_glyph{{5, "\uF042"}, {7, "A"}, {8, "\U0001F600"}};
  auto plain = type0_fallback_cmap(identity_font(prog), sources);
  ASSERT_TRUE(plain);
  EXPECT_EQ(Texts(plain->char_map.begin(), plain->char_map.end()), by_glyph);
  auto remapped = type0_fallback_cmap(identity_font(prog, ref(to_glyph5)), sources);
  ASSERT_TRUE(remapped);
  // CIDs 1 and 2 both reach glyph 5 and take its text. CID 0 lands on glyph 0, which has none.
  EXPECT_EQ(Texts(remapped->char_map.begin(), remapped->char_map.end()), (Texts{{1, "\uF042"}, {2, "\uF042"}}));
  auto unmatched = type0_fallback_cmap(identity_font(prog, ref(misses)), sources);
  ASSERT_TRUE(unmatched);
  // When the map stream reaches no glyph with text, the result is the same glyph-keyed map as
  // under /Identity.
  EXPECT_EQ(Texts(unmatched->char_map.begin(), unmatched->char_map.end()), by_glyph);
}

TEST_F(ProgramFonts, Type0FallbackNeedsAnIdentityEncoding) {
  d.load();
  auto font = [](const char* encoding, const char* descendants) {
    return QPDFObjectHandle::parse(std::string("<< /Subtype /Type0 /Encoding ") + encoding +
                                   " /DescendantFonts " + descendants + " >>");
  };
  const char* korea = "[<< /CIDSystemInfo << /Ordering (Korea1) >> >>]";
  // No program here, so the Korea1 collection supplies the map; CID 101 reads as U+3000.
  auto by_collection = type0_fallback_cmap(font("/Identity-H", korea), sources);
  ASSERT_TRUE(by_collection);
  EXPECT_EQ(by_collection->char_map.at(101), "\u3000");
  // The encoding must be an identity name: a predefined non-identity name, the identity name
  // written as a string, and an empty descendant list all give nothing.
  EXPECT_FALSE(type0_fallback_cmap(font("/UniGB-UCS2-H", korea), sources));
  EXPECT_FALSE(type0_fallback_cmap(font("(Identity-H)", korea), sources));
  EXPECT_FALSE(type0_fallback_cmap(font("/Identity-H", "[]"), sources));
}

TEST_F(ProgramFonts, SimpleFontProgramFromFontFile2OrFontFile3) {
  int prog = program("symbol.ttf");
  d.load();
  auto font = [this](const std::string& descriptor) {
    return d.parse("<< /Subtype /TrueType /FontDescriptor << " + descriptor + " >> >>");
  };
  auto map = simple_font_program_cmap(font("/FontFile2 " + ref(prog)), sources);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->char_map.at(0x41), "A");
  // A FontFile2 that is a plain number, not a reference, is passed over for FontFile3.
  EXPECT_TRUE(simple_font_program_cmap(font("/FontFile2 5 /FontFile3 " + ref(prog)), sources));
  // A /FontFile entry alone gives no map.
  EXPECT_FALSE(simple_font_program_cmap(font("/FontFile " + ref(prog)), sources));
}

// --- style flags read from programs ---

TEST_F(ProgramFonts, StyleFlagsFromProgramsReadOncePerProgram) {
  struct Case {
    const char* file;
    const char* entry;
    FontStyle want;
  };
  const Case cases[] = {
      {"bold_italic.ttf", "FontFile2", {true, true}},    // OS/2 fsSelection 0x21
      {"bold_slanted.ttf", "FontFile2", {true, true}},   // bold bit, post italic angle -0.5
      {"plain_no_os2.ttf", "FontFile2", {false, false}},
      {"bare.cff", "FontFile3", {true, true}},           // the CFF name ABCDEF+Foo-BoldItalic
  };
  std::vector<int> programs;
  // One stream per case, in case order, so programs[i] belongs to cases[i].
  for (const auto& c : cases) programs.push_back(program(c.file));
  d.load();
  FontStyleCache cache;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string font = std::string("<< /Subtype /TrueType /FontDescriptor << /Flags 32 /") + cases[i].entry + " " +
                       ref(programs[i]) + " >> >>";
    FontStyle s = embedded_font_style(d.parse(font), cache);
    EXPECT_EQ(s.italic, cases[i].want.italic) << cases[i].file;
    EXPECT_EQ(s.bold, cases[i].want.bold) << cases[i].file;
  }
  // Each of the four programs was read once and cached under its object id.
  EXPECT_EQ(cache.programs.size(), std::size(cases));
  // Another font of the same program takes the cached flags.
  objects::ObjId first{static_cast<uint32_t>(programs[0]), 0};
  // The file says bold and italic, so false flags after the next call show they came from the
  // cache.
  cache.programs[first] = FontStyle{false, false};
  FontStyle cached = embedded_font_style(
      d.parse("<< /FontDescriptor << /FontFile2 " + ref(programs[0]) + " >> >>"), cache);
  EXPECT_FALSE(cached.italic || cached.bold);
}

// --- the entry of a font met during extraction ---

TEST_F(ProgramFonts, EntryPlacesTheMapsBySize) {
  int prog = program("symbol.ttf");
  d.load();
  Handle gb = QPDFObjectHandle::parse(type0("/UniGB-UCS2-H", "(GB1)"));
  {
    LogCapture log;
    // Nine codes, one below the threshold. The font has no program, so the fallback is the
    // encoding composed with GB1.
    auto sparse = build_tounicode_cmap(tounicode_text(0x4E00, 9), gb, 12, sources);
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->second->size(), 9u);  // the ToUnicode map moves aside
    EXPECT_GT(sparse->main.size(), 9u);     // for the encoding composed with GB1
    EXPECT_FALSE(sparse->third);
    EXPECT_TRUE(log.has("ToUnicode CMap obj=12 too sparse (9 entries); using fallback"));
  }
  // Ten codes meet the threshold. There is no subset proposal because the encoding is not an
  // identity, and the composed map comes third.
  auto enough = build_tounicode_cmap(tounicode_text(0x4E00, 10), gb, 12, sources);
  ASSERT_TRUE(enough);
  EXPECT_EQ(enough->main.size(), 10u);
  EXPECT_FALSE(enough->second);
  ASSERT_TRUE(enough->third);
  EXPECT_EQ(tounicode::cmap_lookup(*enough->third, 0x4E2D), "\u4E2D");

  // A larger fallback is preferred over the sequential remap of a subset map.
  Handle subset = QPDFObjectHandle::parse(type0("/Identity-H", "(Japan1)", "/Subtype /CIDFontType2 /W [1 [500]]"));
  // 200 codes from 0x10 over a W listing only CID 1 allow a proposal. The Japan1 map covers more,
  // so it takes second place and the proposal third.
  auto promoted = build_tounicode_cmap(tounicode_text(0x10, 200), subset, 0, sources);
  ASSERT_TRUE(promoted && promoted->second && promoted->third);
  EXPECT_GT(promoted->second->size(), 200u);
  // The proposal moves the least code, 0x10, to CID 1.
  EXPECT_EQ(promoted->third->char_map.at(1), promoted->main.char_map.at(0x10));

  auto simple = d.parse("<< /Subtype /TrueType /FontDescriptor << /FontFile2 " + ref(prog) + " >> >>");
  // Unparsable bytes fall back to the TrueType program's map alone.
  auto unparsable = build_tounicode_cmap("garbage", simple, 0, sources);
  ASSERT_TRUE(unparsable);
  EXPECT_EQ(unparsable->main.char_map.at(0x41), "A");
  EXPECT_FALSE(unparsable->second || unparsable->third);
  // A Type1 font has no program map to fall back on, so the result is nothing.
  EXPECT_FALSE(build_tounicode_cmap("garbage", QPDFObjectHandle::parse("<< /Subtype /Type1 >>"), 0, sources));

  // A sparse map with no fallback is kept as the main map.
  auto sparse_alone = build_tounicode_cmap(tounicode_text(0x10, 3), QPDFObjectHandle::parse("<< /Subtype /Type1 >>"),
                                           0, sources);
  ASSERT_TRUE(sparse_alone);
  EXPECT_EQ(sparse_alone->main.size(), 3u);
}

// --- the document walk ---

TEST(CollectFontCmaps, PassesKeysAndForms) {
  Doc d;
  // Shared by fonts A and B, so it yields a single key.
  int shared_tu = d.stream("", tounicode_text(0x20, 12));
  int form_tu = d.stream("", tounicode_text(0x30, 11));
  int truetype = d.stream("", font_program("subtables.ttf"));
  int symbol = d.stream("", font_program("symbol.ttf"));
  int symbol_win = d.stream("", font_program("symbol.ttf"));
  int unicode_cids = d.add("<< /Subtype /CIDFontType0 /W [100 200 500] >>");
  // Reserved numbers let the forms point at each other: inner's resources name outer again, and
  // outer names inner and itself.
  int inner = d.builder().reserve();
  int outer = d.builder().reserve();
  d.builder().set_stream(inner, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /G1 << "
                                "/Subtype /Type1 /ToUnicode " + ref(form_tu) + " >> >> /XObject << /Again " +
                                    ref(outer) + " >> >>",
                         "");
  d.builder().set_stream(outer, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /In " +
                                    ref(inner) + " /Self " + ref(outer) + " >> >>",
                         "");
  // C, an Identity-V font with a direct descendant, is keyed by its program; D by its referenced
  // descendant; E, a TrueType font with no Encoding, by its program. F has WinAnsiEncoding, so its
  // program gets no entry.
  std::string fonts = "/Font << /A << /Subtype /Type1 /ToUnicode " + ref(shared_tu) + " >>"
                      " /B << /Subtype /TrueType /ToUnicode " + ref(shared_tu) + " >>"
                      " /C << /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /FontDescriptor << "
                      "/FontFile2 " + ref(truetype) + " >> >>] >>"
                      " /D << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + ref(unicode_cids) + "] >>"
                      " /E << /Subtype /TrueType /FontDescriptor << /FontFile2 " + ref(symbol) + " >> >>"
                      " /F << /Subtype /TrueType /Encoding /WinAnsiEncoding /FontDescriptor << /FontFile2 " +
                      ref(symbol_win) + " >> >> >>";
  // Reserved so that the page can name its parent before the tree is set.
  int pages = d.builder().reserve();
  int page = d.add("<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 10 10] /Resources << " + fonts +
                   " /XObject << /Fm " + ref(outer) + " >> >> >>");
  d.builder().set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  d.load_root(d.add("<< /Type /Catalog /Pages " + ref(pages) + " >>"));

  tounicode::FontCMaps maps = collect_font_cmaps(d.document());
  std::set<uint32_t> keys;
  for (const auto& [k, v] : maps) keys.insert(k);
  // Object numbers of the ToUnicode streams, the programs and the referenced descendant;
  // symbol_win is absent.
  const std::set<uint32_t> want{static_cast<uint32_t>(shared_tu), static_cast<uint32_t>(form_tu),
                                static_cast<uint32_t>(truetype), static_cast<uint32_t>(unicode_cids),
                                static_cast<uint32_t>(symbol)};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(maps.at(form_tu).main.size(), 11u);                         // two forms deep, through a cycle
  EXPECT_EQ(maps.at(truetype).main.char_map.at(7), "A");                // glyph ids of the program
  EXPECT_TRUE(maps.at(unicode_cids).main.passthrough);                  // W CIDs look like Unicode
  EXPECT_EQ(maps.at(symbol).main.char_map.at(0x41), "A");               // simple font without Encoding
  EXPECT_EQ(maps.at(symbol).main.code_byte_length, 1);
}

}  // namespace
}  // namespace pagewright::fonts
