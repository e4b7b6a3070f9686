/*
 * Tests the classifier at three levels. The raw content-stream scanner and page selection are
 * checked as pure functions. One-page documents built with PdfBuilder pin down each PageStats
 * field and the font verdicts. Whole documents, from fixture files and built ones, pin the
 * verdict, confidence, OCR pages and reasons. Every built document goes through the real loader,
 * so its objects resolve as they do outside the tests.
 */
#include "classify/classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "classify/page_inspection.h"
#include "testsupport/pdf_builder.h"
#include "extractor/fonts/cid_maps.h"

namespace pagewright::classify {
namespace {

using testpdf::PdfBuilder;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Fixtures come from TESTDATA_DIR, or a testdata folder relative to the working directory; a
// missing file reads as an empty string, which then fails the load.
std::string read_fixture(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed load is recorded as a test failure and returns null.
std::unique_ptr<PdfDocument> load(const std::string& pdf) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  EXPECT_TRUE(loaded) << loaded.error().display();
  return loaded ? std::move(loaded->document) : nullptr;
}

// ---- the content scan ----

TEST(ContentScan, CountsOperatorsAndCollectsShownBytes) {
  // Each case gives the expected operator counts, the shown bytes as an unordered string that the
  // check sorts and deduplicates, and the selected font names in set order. The "a m b" case
  // counts a path op from inside a string.
  struct Case {
    const char* content;
    uint32_t text_ops, path_ops, font_changes;
    const char* bytes;  // the byte set, in byte order
    std::vector<std::string> names;
  } cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", 1, 0, 1, "Hello", {"F1"}},
      {"BT [(A) -120 (B)] TJ <0041 0042> Tj ET", 2, 0, 0, "AB", {}},
      {"0 0 m 100 0 l S", 0, 3, 0, "", {}},
      {"10 10 50 50 re f", 0, 2, 0, "", {}},
      {"10 10 50 50 re f* /Sh1 sh b n", 0, 2, 0, "", {}},
      {"BT (a m b) Tj ET", 1, 1, 0, "abm", {}},   // operator letters inside strings count
      {"BT 12 Tj (x) Tj ET", 1, 0, 0, "x", {}},    // a number operand is not shown text
      {"BT /F1 12 Tf/F2 10 Tf ET", 0, 0, 2, "", {"F1", "F2"}},
      {"BT <0C0D 2000 09> Tj ET", 1, 0, 0, "\x0C\x0D", {}},  // hex FF and CR count, NUL and space do not
      {"BT (tab\there) Tj ET", 1, 0, 0, "tabhere", {}},        // white space of literals never does
      {"BT (a\\) b) Tj ET", 1, 0, 0, "\\)ab", {}},           // escaped parenthesis stays inside
  };
  for (const auto& c : cases) {
    ByteSet bytes;
    NameSet names;
    ContentStats stats = scan_content_bytes(c.content, bytes, names);
    EXPECT_EQ(stats.text_ops, c.text_ops) << c.content;
    EXPECT_EQ(stats.path_ops, c.path_ops) << c.content;
    EXPECT_EQ(stats.font_changes, c.font_changes) << c.content;
    EXPECT_EQ(stats.images, 0u);
    std::string got;
    // The byte set is a 256-entry membership table; reading it back in byte order makes the
    // comparison independent of the order in which bytes were shown.
    for (size_t b = 0; b < 256; ++b) {
      if (bytes[b]) got.push_back(static_cast<char>(b));
    }
    std::string want = c.bytes;
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    EXPECT_EQ(got, want) << c.content;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.names) << c.content;
  }
}

TEST(PageSelection, PagesScanned) {
  // Pages{0, 5, 5, 999} on 10 pages keeps only 5, since 0 and 999 fall outside and the duplicate
  // merges; Sample{2} on 5 pages gives just the first and last page.
  struct Case {
    PageSelection selection;
    uint32_t pages;
    std::vector<uint32_t> expected;
  } cases[] = {
      {Sample{8}, 100, {1, 15, 29, 43, 57, 71, 85, 100}},
      {Sample{8}, 9, {1, 2, 3, 4, 5, 6, 7, 9}},
      {Sample{8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {Sample{1}, 5, {1}},
      {Sample{2}, 5, {1, 5}},
      {Sample{0}, 5, {}},
      {Sample{3}, 0, {}},
      {Sample{3}, 2, {1, 2}},
      {Pages{{0, 5, 5, 999}}, 10, {5}},
      {Full{}, 3, {1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(selected_pages(c.selection, c.pages), c.expected) << c.pages;
}

// ---- one page's resources ----

struct OnePage {
  std::string content;
  std::function<std::string(PdfBuilder&)> resources;   // the page's /Resources value
  std::function<std::string(PdfBuilder&)> pages_extra;  // entries of the Pages node
};

// With `undecodable_fonts`, also whether the page may have undecodable fonts.
PageStats scan(const OnePage& spec, bool* undecodable_fonts = nullptr) {
  // Object numbers are reserved first so the page and the tree can name each other before their
  // dictionaries are set; resources default to an empty dictionary and the Pages node to no extra
  // entries.
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve(), page = b.reserve();
  std::string resources = spec.resources ? spec.resources(b) : "<< >>";
  std::string pages_extra = spec.pages_extra ? spec.pages_extra(b) : "";
  int content = b.add_stream("", spec.content);
  b.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources " + resources +
                  " /Contents " + ref(content) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 " + pages_extra + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  auto doc = load(b.build(catalog));
  // The page is addressed by its builder number with generation 0.
  const objects::ObjId id{static_cast<uint32_t>(page), 0};
  // The resource-only font check runs on the same document before the scan, only when the caller
  // asks for it.
  if (undecodable_fonts) *undecodable_fonts = may_have_undecodable_fonts(*doc, id);
  return scan_page_resources(*doc, id);
}

// An 8-bit gray image with one byte of data; only the size entries matter to these tests.
std::string image(PdfBuilder& b, const std::string& size) {
  return ref(b.add_stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceGray /BitsPerComponent 8", "x"));
}

// One image of 500000 pixels is a template and one of 499500 is not. Several images count by total
// area: four at 707 x 707 (1999396) stay under the bar, five (2499245) pass.
TEST(PageScan, ImageSizesAndTemplates) {
  struct Case {
    std::vector<std::string> sizes;
    bool images, template_page;
    uint64_t area;
  } cases[] = {
      {{"/Width 1000 /Height 500"}, true, true, 500000},
      {{"/Width 999 /Height 500"}, true, false, 499500},
      {{"/Width 707 /Height 707", "/Width 707 /Height 707", "/Width 707 /Height 707", "/Width 707 /Height 707"},
       true, false, 1999396},
      {{"/Width 707 /Height 707", "/Width 707 /Height 707", "/Width 707 /Height 707", "/Width 707 /Height 707",
        "/Width 707 /Height 707"},
       true, true, 2499245},
      {{"/Width 1000"}, true, false, 0},                  // no Height: nothing added
      {{"/Width 1000.5 /Height 1000"}, true, false, 0},   // a real Width counts 0
  };
  for (const auto& c : cases) {
    std::string draws;
    // Each image is drawn once by name, so the content uses every resource it lists.
    for (size_t i = 0; i < c.sizes.size(); ++i) draws += "/Im" + std::to_string(i) + " Do ";
    PageStats s = scan({draws, [&](PdfBuilder& b) {
                          std::string x;
                          for (size_t i = 0; i < c.sizes.size(); ++i) x += "/Im" + std::to_string(i) + " " + image(b, c.sizes[i]) + " ";
                          return "<< /XObject << " + x + ">> >>";
                        }});
    EXPECT_EQ(s.images, c.images) << c.sizes[0];
    EXPECT_EQ(s.template_, c.template_page) << c.sizes[0];
    EXPECT_EQ(s.image_area, c.area) << c.sizes[0];
    // Every listed image is drawn, so image_count matches the number of sizes even when no area is
    // added.
    EXPECT_EQ(s.image_count, c.sizes.size());
  }
}

TEST(PageScan, InheritedImagesAndSharedOrSelfReferencingForms) {
  // Reached only through the Pages node's referenced resources: counted, but no area.
  PageStats ancestor = scan({"/Im0 Do", nullptr, [](PdfBuilder& b) {
                               int res = b.add("<< /XObject << /Im0 " + image(b, "/Width 2000 /Height 2000") + " >> >>");
                               return "/Resources " + ref(res);
                             }});
  EXPECT_EQ(ancestor.image_count, 1u);
  EXPECT_TRUE(ancestor.images);
  EXPECT_EQ(ancestor.image_area, 0u);
  EXPECT_FALSE(ancestor.template_);

  // The same form under two names is counted once, and a form listing itself among its resources
  // does not loop. Its contents count as one text op, three path ops (m, l, S), one image of 100
  // pixels, and six distinct letters.
  PageStats forms = scan({"/Fm0 Do /Fm1 Do", [](PdfBuilder& b) {
                            int form = b.reserve();
                            std::string img = image(b, "/Width 10 /Height 10");
                            b.set_stream(form,
                                         "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Self " +
                                             ref(form) + " /Im " + img + " >> /Font << /F1 << /Subtype /Type1 >> >> >>",
                                         "BT /F1 9 Tf (Inside) Tj ET 0 0 m 1 1 l S /Im Do");
                            return "<< /XObject << /Fm0 " + ref(form) + " /Fm1 " + ref(form) + " >> >>";
                          }});
  EXPECT_EQ(forms.text_ops, 1u);
  EXPECT_EQ(forms.path_ops, 3u);
  EXPECT_EQ(forms.image_count, 1u);
  EXPECT_EQ(forms.image_area, 100u);
  EXPECT_EQ(forms.unique_chars, 6u);  // I n s i d e
}

// One Resources dictionary may serve every page: what a page does not draw is not its own.
TEST(PageScan, OnlyWhatTheContentDrawsCounts) {
  auto resources = [](PdfBuilder& b) {
    int form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Logo " +
                                image(b, "/Width 10 /Height 10") + " /Unused " + image(b, "/Width 3000 /Height 3000") +
                                " >> >>",
                            "BT (Header) Tj ET /Logo Do");
    return "<< /XObject << /Photo " + image(b, "/Width 2000 /Height 2000") + " /Fm0 " + ref(form) + " >> >>";
  };
  PageStats blank = scan({"", resources});
  EXPECT_FALSE(blank.images);
  EXPECT_FALSE(blank.template_);
  EXPECT_EQ(blank.text_ops, 0u);
  // Scaling the 2000 x 2000 photo onto the page makes it a template, while the blank page above
  // drew nothing and counted nothing.
  PageStats photo = scan({"q 500 0 0 500 0 0 cm /Photo Do Q", resources});
  EXPECT_TRUE(photo.template_);
  EXPECT_EQ(photo.image_count, 1u);
  // Drawing the form counts its text and the logo it draws, but not the 3000 x 3000 picture it
  // only lists.
  PageStats header = scan({"/Fm0 Do", resources});
  EXPECT_EQ(header.text_ops, 1u);
  EXPECT_EQ(header.image_count, 1u);  // the logo, not the form's unused picture
  EXPECT_FALSE(header.template_);
}

// A Type0 font with Identity-H over one CIDFontType2 descendant; extra goes into the Type0
// dictionary, such as ToUnicode, and descendant_extra into the CID font, such as W.
std::string type0_identity(PdfBuilder& b, const std::string& extra = "", const std::string& descendant_extra = "") {
  int cid = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X " + descendant_extra + " >>");
  return ref(b.add("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [" + ref(cid) +
                   "] " + extra + " >>"));
}

TEST(PageScan, FontVerdicts) {
  // The content shows text in /A, /B and /C, so each case's verdicts depend on which of these
  // names its resources define.
  const std::string text = "BT /A 10 Tf <0041004200430044> Tj ET BT /B 10 Tf (xyz) Tj ET BT /C 10 Tf (abc) Tj ET";
  struct Case {
    const char* name;
    std::function<std::string(PdfBuilder&)> fonts;  // entries for /A /B /C
    bool identity, type3_only, decodable;
    // What the resources alone say: the scan is needed to clear the page.
    bool may_be_undecodable;
  } cases[] = {
      {"identity and type3", [](PdfBuilder& b) { return "/A " + type0_identity(b) + " /B " + ref(b.add("<< /Subtype /Type3 >>")); },
       true, false, false, true},
      {"plus a Type1 font",
       [](PdfBuilder& b) {
         return "/A " + type0_identity(b) + " /B " + ref(b.add("<< /Subtype /Type3 >>")) + " /C " +
                ref(b.add("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
       },
       false, false, true, true},
      {"identity with ToUnicode", [](PdfBuilder& b) { return "/A " + type0_identity(b, "/ToUnicode " + ref(b.add_stream("", ""))); }, false,
       false, true, false},
      {"identity with Unicode CIDs in W",
       [](PdfBuilder& b) { return "/A " + type0_identity(b, "", "/W [65 [500 500 500] 300 400 600]"); }, false, false,
       true, true},
      {"only Type3", [](PdfBuilder& b) { return "/B " + ref(b.add("<< /Subtype /Type3 >>")); }, false, true, false, true},
      {"only Type1", [](PdfBuilder& b) { return "/C " + ref(b.add("<< /Subtype /Type1 /BaseFont /Helvetica >>")); }, false,
       false, true, false},
      {"direct font dictionaries are not resolved", [](PdfBuilder&) { return std::string("/C << /Subtype /Type3 >>"); },
       false, false, false, false},
  };
  // In these cases, a Type1 font among undecodable ones clears both flags, and type3_only needs
  // every defined font to be Type3. A ToUnicode map or Unicode-looking W CIDs make an identity
  // font decodable, but only ToUnicode clears the resource-only check. A direct font dictionary is
  // not resolved at all.
  for (const auto& c : cases) {
    bool may_be_undecodable = false;
    PageStats s = scan({text, [&](PdfBuilder& b) { return "<< /Font << " + c.fonts(b) + " >> >>"; }}, &may_be_undecodable);
    EXPECT_EQ(s.identity_h_no_tounicode, c.identity) << c.name;
    EXPECT_EQ(s.type3_only, c.type3_only) << c.name;
    EXPECT_EQ(s.decodable_fonts, c.decodable) << c.name;
    EXPECT_EQ(may_be_undecodable, c.may_be_undecodable) << c.name;
  }
  // A form's fonts count whether or not the content draws the form.
  bool in_form = false;
  scan({"BT /C 10 Tf (abc) Tj ET",
        [](PdfBuilder& b) {
          int form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /B " +
                                      ref(b.add("<< /Subtype /Type3 >>")) + " >> >>",
                                  "BT /B 10 Tf (x) Tj ET");
          return "<< /Font << /C " + ref(b.add("<< /Subtype /Type1 /BaseFont /Helvetica >>")) + " >> /XObject << /X " +
                 ref(form) + " >> >>";
        }},
       &in_form);
  EXPECT_TRUE(in_form);
  // Selecting a font without showing any text sets no font verdict.
  PageStats no_text = scan({"BT /A 10 Tf ET", [](PdfBuilder& b) { return "<< /Font << /A " + type0_identity(b) + " >> >>"; }});
  EXPECT_FALSE(no_text.identity_h_no_tounicode || no_text.type3_only || no_text.decodable_fonts);
}

TEST(PageScan, VectorText) {
  // 1000 path ops with at most 4 text ops make vector text, 5 text ops do not, and 999 path ops
  // alone are not enough; each "0 0 m" is one path op.
  auto paths = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "0 0 m ";
    return s;
  };
  auto tj = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "(a) Tj ";
    return s;
  };
  EXPECT_FALSE(scan({paths(1000) + tj(5)}).vector_text);
  EXPECT_TRUE(scan({paths(1000) + tj(4)}).vector_text);
  EXPECT_FALSE(scan({paths(999)}).vector_text);
}

TEST(PageScan, ContentWhoseFilterFailsIsScannedRaw) {
  // The flate stream holds plain text, so decoding fails and the scan falls back to the raw bytes,
  // still counting one text op, one font change and the four distinct letters of Hello; the second
  // content entry names an object absent from the file.
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int content = b.add_stream("/Filter /FlateDecode", "BT /F1 9 Tf (Hello) Tj ET");
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Resources << >> /Contents [" + ref(content) + " 77 0 R] >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  auto doc = load(b.build(catalog));
  PageStats s = scan_page_resources(*doc, objects::ObjId{static_cast<uint32_t>(page), 0});
  EXPECT_EQ(s.text_ops, 1u);
  EXPECT_EQ(s.font_changes, 1u);
  EXPECT_EQ(s.unique_chars, 4u);
}

// Skips when the system TrueType font is absent. The real font program stored as a flate stream
// has a Unicode cmap, while plain bytes and a missing object both give false.
TEST(FontPrograms, UnicodeCmapOfAnEmbeddedTrueTypeProgram) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PdfBuilder b;
  int catalog = b.reserve();
  int program = b.add_flate_stream("", ttf);
  int not_a_font = b.add_stream("", "plain bytes");
  b.set(catalog, "<< /Type /Catalog >>");
  auto doc = load(b.build(catalog));
  QPDF& q = objects::qpdf_of(*doc);
  EXPECT_TRUE(font_program_has_unicode_cmap(q.getObject(program, 0)));
  EXPECT_FALSE(font_program_has_unicode_cmap(q.getObject(not_a_font, 0)));
  EXPECT_FALSE(font_program_has_unicode_cmap(q.getObject(999, 0)));
}

TEST(FontPrograms, CidsLookLikeUnicode) {
  struct Case {
    const char* w;
    bool unicode;
  } cases[] = {
      {"[65 [500 500 500]]", true},
      {"[1 [500 500 500]]", false},
      {"[1 3 500 100 200 500 300]", true},  // CIDs 1..3 and 100..200: median 101
      {"[200 100 500]", false},              // c > d adds nothing
      {"[70]", true},                        // a lone last integer counts
      {"[70 (x) 1]", false},                 // c then a non-array non-integer: skipped by three
      {"[]", false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    int catalog = b.reserve();
    int font = b.add(std::string("<< /W ") + c.w + " >>");
    // The same W array behind an indirect reference is not read, so that font gives false in every
    // case.
    int by_ref = b.add(std::string("<< /W ") + ref(b.add(c.w)) + " >>");
    b.set(catalog, "<< /Type /Catalog >>");
    auto doc = load(b.build(catalog));
    QPDF& q = objects::qpdf_of(*doc);
    EXPECT_EQ(fonts::w_cids_look_like_unicode(q.getObject(font, 0)), c.unicode) << c.w;
    EXPECT_FALSE(fonts::w_cids_look_like_unicode(q.getObject(by_ref, 0))) << c.w;
  }
}

// ---- whole documents ----

struct Expected {
  const char* file;
  PdfType type;
  float confidence;
  std::vector<uint32_t> ocr_pages;
  std::map<uint32_t, std::vector<std::string>> reasons;
  bool ocr_recommended;
};

// Maps each listed page to a single reason, the shape most fixtures expect.
std::map<uint32_t, std::vector<std::string>> same_reason(std::vector<uint32_t> pages, const char* reason) {
  std::map<uint32_t, std::vector<std::string>> out;
  for (uint32_t p : pages) out[p] = {reason};
  return out;
}

TEST(ClassifyDocument, Corpus) {
  // Fixtures run with the defaults: Sample{8}, min_text_ops 3 and ratio 0.6. The page_count 123 is
  // only echoed back. For mixed.pdf, 0.65 means half the scanned pages were candidates: (1 - 0.5)
  // * 0.3 + 0.5. identity.pdf keeps its text verdict yet sends page 9 to OCR through the font
  // passes.
  const Expected corpus[] = {
      {"text.pdf", PdfType::TextBased, 1.0f, {}, {}, false},
      {"scanned.pdf", PdfType::Scanned, 0.95f, {1, 2, 3}, same_reason({1, 2, 3}, "scanned"), true},
      {"mixed.pdf", PdfType::Mixed, 0.65f, {2, 4}, same_reason({2, 4}, "scanned"), true},
      {"vector.pdf", PdfType::ImageBased, 0.8f, {1, 2}, same_reason({1, 2}, "vector_text"), true},
      {"blank.pdf", PdfType::Scanned, 0.9f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       [] {
         auto r = same_reason({1, 2, 3, 4, 5, 6, 7, 10}, "no_text");
         r[8] = r[9] = {"scanned"};  // outside the sample: never scanned
         return r;
       }(),
       true},
      {"identity.pdf", PdfType::TextBased, 1.0f, {9}, same_reason({9}, "suspected_garbled_text"), false},
  };
  for (const Expected& e : corpus) {
    auto doc = load(read_fixture(e.file));
    ASSERT_TRUE(doc) << e.file;
    Classification c = classify_document(*doc, 123, DetectionConfig{});
    EXPECT_EQ(c.pdf_type, e.type) << e.file;
    EXPECT_FLOAT_EQ(c.confidence, e.confidence) << e.file;
    EXPECT_EQ(c.ocr_pages, e.ocr_pages) << e.file;
    EXPECT_EQ(c.page_reasons, e.reasons) << e.file;
    EXPECT_EQ(c.ocr_recommended, e.ocr_recommended) << e.file;
    EXPECT_EQ(c.page_count, 123u);
  }
}

// ---- text that decides over the statistics ----

TEST(Prose, OrdinaryTextAgainstGlyphNumbersAndLabels) {
  // The cases cover English prose, a sentence of ideographs, a caption under the word bar, and
  // runs of symbols or numbers that have the length of prose but not its letters.
  struct Case {
    const char* text;
    bool prose;
  } cases[] = {
      {"The pump house stands on the east bank of the river, next to the old mill. Its roof was repaired.", true},
      {"\u672C\u62A5\u544A\u603B\u7ED3\u4E86\u5168\u5E74\u7684\u751F\u4EA7\u60C5\u51B5\u3002"
       "\u5408\u683C\u7387\u8FBE\u5230\u6BD4\u53BB\u5E74\u63D0\u9AD8\u4E86\u4E2A\u767E\u5206\u70B9",
       true},
      // A page label or a caption alone is not enough.
      {"Figure 3: the rig", false},
      // Glyph numbers read as characters: capitals, digits and punctuation alike.
      {"#&),/258;>ADGJMPSVY\\ #&),/2 58;>ADGJMPSV Y\\#&),/258 ;>ADGJMPSVY\\#&), /258;>ADGJMPSVY\\ #&),/258;>ADG", false},
      {"12.4 3.1 8.8 41 10.9 2.7 7.5 37 14.2 3.9 9.1 52 11.7 2.2 6.4 29 13.3 3.4 8.0 45 9.8 1.9 5.7 18", false},
  };
  for (const Case& c : cases) EXPECT_EQ(text_reads_as_prose(c.text), c.prose) << c.text;
}

TEST(ClassifyDocument, ProseBesideAnImageIsNoScan) {
  // One large image and three lines of prose: too few text operators for a page with
  // images, yet the text is what the page says. A label alone leaves the page a scan.
  std::string prose = "BT /F1 11 Tf 72 200 Td (The rig holds the sample between two clamps while the motor) Tj "
                      "0 -14 Td (turns it slowly, and a camera records the surface every second until) Tj "
                      "0 -14 Td (the coating cracks.) Tj ET";
  std::string label = "BT /F1 11 Tf 72 200 Td (Figure 3) Tj ET";
  for (const auto& [text, type] : {std::pair{prose, PdfType::TextBased}, std::pair{label, PdfType::ImageBased}}) {
    PdfBuilder b;
    int catalog = b.reserve(), tree = b.reserve();
    // A 1000 x 600 image gives 600000 pixels, over the template bar, and three text ops fall short
    // of the 10 a page with images needs, so only the prose check can make it text. The one-op
    // label stays a scan candidate, and the present text ops lead to ImageBased.
    int image = b.add_stream("/Type /XObject /Subtype /Image /Width 1000 /Height 600 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8", std::string(600000, '\x80'));
    int content = b.add_stream("", "q 500 0 0 300 56 300 cm /Im0 Do Q " + text);
    int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 << "
                     "/Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> /XObject << "
                     "/Im0 " + ref(image) + " >> >> /Contents " + ref(content) + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    auto doc = load(b.build(catalog));
    ASSERT_TRUE(doc);
    Classification c = classify_document(*doc, 1, DetectionConfig{});
    EXPECT_EQ(c.pdf_type, type) << text;
    // Only the text verdict leaves the page out of OCR.
    EXPECT_EQ(c.ocr_pages.empty(), type == PdfType::TextBased) << text;
  }
}

TEST(ClassifyDocument, EarlyExitStopsAtTheFirstScannedPage) {
  auto doc = load(read_fixture("mixed.pdf"));
  // mixed.pdf's second page has images with weak text, so scanning stops after two pages with one
  // text page counted.
  Classification c = classify_document(*doc, 4, DetectionConfig{EarlyExit{}, 3, 0.6f});
  EXPECT_EQ(c.pages_scanned, 2u);
  EXPECT_EQ(c.text_pages, 1u);
}

// An empty tree scans nothing. With ratio 0.6 the first rule to match is text_ops_sum == 0, giving
// Scanned at 0.9 with an empty OCR list since the table is empty. With ratio 0, t >= 0 matches
// first and the verdict is TextBased.
TEST(ClassifyDocument, EmptyPageTree) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
  auto doc = load(b.build(catalog));
  Classification c = classify_document(*doc, 0, DetectionConfig{});
  EXPECT_EQ(c.pdf_type, PdfType::Scanned);
  EXPECT_FLOAT_EQ(c.confidence, 0.9f);
  EXPECT_TRUE(c.ocr_pages.empty());
  EXPECT_EQ(classify_document(*doc, 0, DetectionConfig{Sample{8}, 3, 0.0f}).pdf_type, PdfType::TextBased);
}

TEST(DocumentTitle, Encodings) {
  struct Case {
    std::string info;
    std::optional<std::string> title;
  } cases[] = {
      {"<< /Title <FEFF00410042> >>", "AB"},
      {"<< /Title <FEFF004100> >>", "A"},        // trailing odd byte dropped
      {"<< /Title <FEFFD800> >>", "\uFFFD"},     // unpaired surrogate
      {"<< /Title <FE> >>", "\uFFFD"},           // one byte: read as UTF-8
      {"<< /Title (Plain) >>", "Plain"},
      {"<< /Title /Name >>", std::nullopt},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    int catalog = b.reserve(), tree = b.reserve();
    int info = b.add(c.info);
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    b.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Info goes into the trailer as an indirect object, the only form document_title reads.
    auto doc = load(b.build(catalog, "/Info " + ref(info)));
    EXPECT_EQ(document_title(*doc), c.title) << c.info;
  }
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
  // A direct Info dictionary gives no title even when its Title is a valid string.
  auto doc = load(b.build(catalog, "/Info << /Title (Direct) >>"));
  EXPECT_FALSE(document_title(*doc));
}

}  // namespace
}  // namespace pagewright::classify
