// Files with one of the faults readers meet most: every page reads as it would without the
// fault, or as far as a cut left it; a structure stream that inflates past the cap is an error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loader/limits.h"
#include "pipeline/pagewright.h"
#include "testsupport/damaged_pdfs.h"
#include "testsupport/damaged_streams.h"
#include "testsupport/heavy_pdfs.h"
#include "testsupport/pdf_builder.h"

namespace pagewright {
namespace {

using namespace testpdf;

bool holds(const PdfResult& r, const std::string& text) {
  return r.markdown && r.markdown->find(text) != std::string::npos;
}

std::string second_line(int page) { return kSecondLine + std::to_string(page); }

// Two pages, then an update that rewrites page 2 with new content.
std::string updated_second_page() {
  const std::string original = text_pages(2);
  // text_pages numbers its objects: 1 catalog, 2 tree, then content and page for each page
  // (3 and 4, 5 and 6).
  // Long enough that the older "startxref" lies before the window a reader looks for it in.
  const std::string revised =
      "BT /F1 11 Tf 72 700 Td (Revised text of the second page) Tj ET\n%" + std::string(2000, '-');
  std::string update = "6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> "
                       "/Contents 7 0 R >>\nendobj\n";
  const size_t content_at = original.size() + update.size();
  update += "7 0 obj\n<< /Length " + std::to_string(revised.size()) + " >>\nstream\n" + revised + "\nendstream\nendobj\n";
  const size_t page_at = original.size();
  const size_t xref_at = original.size() + update.size();
  char entries[64];
  std::snprintf(entries, sizeof entries, "6 2\n%010zu 00000 n \n%010zu 00000 n \n", page_at, content_at);
  const size_t prev = std::stoul(original.substr(original.rfind("startxref") + 10));
  update += std::string("xref\n") + entries + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(prev) +
            " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return original + update;
}

TEST(DamagedFiles, OneFaultCopiesReadAsTheWholeFile) {
  const std::string plain = marked_text_pages(3);
  const std::string linearized = laid_out(plain, Layout::Linearized);
  const std::string packed = laid_out(plain, Layout::ObjectStreams);
  const std::string packed_linearized = laid_out(plain, Layout::LinearizedObjectStreams);
  struct Case {
    const char* name;
    std::string pdf;
  } cases[] = {
      // The first-page section's trailer names the catalog; the main one's, at the end, does not.
      {"a linearized file with a wrong startxref", with_startxref(linearized, 12345)},
      {"a linearized file with a wrong /Length on a font stream", with_length_of(linearized, "FontProgram", "10")},
      {"a linearized file with a wrong /Length on a content stream", with_length_of(linearized, "Content2", "10")},
      {"a file whose table is a cross-reference stream with a wrong startxref", with_startxref(packed, 12345)},
      {"a linearized file of object streams with a wrong startxref", with_startxref(packed_linearized, 12345)},
      {"a wrong /Length on a content stream under a stream table", with_length_of(packed, "Content2", "10")},
      // Same number of digits: no offset moves, and the table stays in force.
      {"a /Length too long under a table that is right", with_length_of(plain, "Content2", "999")},
      {"a /Length too short under a table that is right", with_length_of(plain, "Content2", "100")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = process_pdf_bytes(c.pdf, {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->page_count, 3u);
    EXPECT_TRUE(r->pages_needing_ocr.empty());
    for (int p = 1; p <= 3; ++p) {
      EXPECT_TRUE(holds(*r, page_text(p))) << "page " << p;
      EXPECT_TRUE(holds(*r, second_line(p))) << "page " << p;
    }
  }
}

// A document of text, every page read without OCR: `read` stands in it, `lost` does not.
void expect_text_read(const std::string& pdf, const std::vector<std::string>& read, const std::vector<std::string>& lost) {
  auto r = process_pdf_bytes(pdf, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->pdf_type, PdfType::TextBased);
  EXPECT_TRUE(r->pages_needing_ocr.empty());
  for (const std::string& text : read) EXPECT_TRUE(holds(*r, text)) << text;
  for (const std::string& text : lost) EXPECT_FALSE(holds(*r, text)) << text;
}

TEST(DamagedFiles, AFileCutShortGivesWhatItStillHolds) {
  const std::string updated = updated_second_page();
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<std::string> read, lost;
  } cases[] = {
      {"cut inside the last page's content", cut_inside_stream(marked_text_pages(3), "Content3"),
       {page_text(1), second_line(1), page_text(2), second_line(2), page_text(3)}, {second_line(3)}},
      {"cut inside the last page's deflated content", cut_inside_stream(marked_text_pages(3, true), "Content3", 0.8),
       {page_text(1), second_line(1), page_text(2), second_line(2), page_text(3)}, {second_line(3)}},
      // An update the cut reached is lost with its table: the file reads as last saved whole.
      {"an update cut inside its new content", updated.substr(0, updated.find("Revised") + 5),
       {page_text(1), page_text(2)}, {"Revised"}},
      // The copy the cut left incomplete gives way to the whole one before it, also when the
      // revision before the update cannot be read as saved.
      {"an update cut inside its new page, and a wrong startxref",
       with_startxref(updated.substr(0, updated.find("/Contents 7")), 12345), {page_text(1), page_text(2)}, {"Revised"}},
      // Only its table was cut: the update's objects are whole and stand.
      {"an update cut inside its table", updated.substr(0, updated.rfind("trailer")),
       {page_text(1), "Revised text of the second page"}, {page_text(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_text_read(c.pdf, c.read, c.lost);
  }
}

std::vector<std::string> lines_of(int page, int first, int last) {
  std::vector<std::string> out;
  for (int line = first; line <= last; ++line) out.push_back(line_text(page, line));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A damaged stream costs what the damage reached: what decoded before it stands, and every
// other stream.
TEST(DamagedFiles, OneDamagedStreamCostsOnlyWhatTheDamageReached) {
  const char* const kWords = "\\001nding the \\002owers along the garden wall took the afternoon";
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<std::string> read, lost;
  } cases[] = {
      // Mostly the data inflates on past a wrong byte, as other text: the content is read around
      // the places it breaks.
      {"a deflated content stream with a byte wrong", with_byte_flipped(lines_then_page(60), "Lines", 0.6),
       lines_of(1, 1, 25) + lines_of(2, 1, 10), {}},
      {"a deflated content stream broken off", lines_then_page(60, {true, 30}), lines_of(1, 1, 30) + lines_of(2, 1, 10),
       lines_of(1, 31, 60)},
      {"the last deflated stream of a content array broken off", lines_in_content_array(3, 15, {true, 5}),
       lines_of(1, 1, 35), lines_of(1, 36, 45)},
      // Readers take everything up to the end for the string's digits: nothing closes it.
      {"an unclosed hex string halfway through plain content",
       with_line_inserted(lines_then_page(60, {false}), "Lines", 0.5, "<"), lines_of(1, 1, 60) + lines_of(2, 1, 10), {}},
      {"a deflated form broken off", lines_in_form(40, {true, 20}), lines_of(1, 1, 22), lines_of(1, 23, 42)},
      // The codes the map gave before the damage ("fi", "fl") stand; the letters after it come
      // from the font's encoding.
      {"a deflated text map broken off", words_through_map(kWords, true),
       {"finding the flowers along the garden wall took the afternoon"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_text_read(c.pdf, c.read, c.lost);
  }
}

// A damaged file whose damage took everything its pages held is no document of blank pages.
// The file up to the line of the header of the object holding `text`.
std::string cut_before_object_with(const std::string& pdf, const std::string& text) {
  return pdf.substr(0, pdf.rfind('\n', pdf.rfind(" obj", pdf.find(text))) + 1);
}

TEST(DamagedFiles, AFileWhoseDamageTookEverythingIsAnError) {
  struct Case {
    const char* name;
    std::string pdf;
    const char* error;
  } cases[] = {
      {"cut before its only page's content", cut_before_object_with(marked_text_pages(1), "/Mark /Content1"),
       "damaged file: none of its pages holds anything that can be read"},
      // The page tree is whole, but lists only pages that are lost.
      {"cut before its first page", cut_before_object_with(text_pages(2), "/Type /Page /Parent"),
       "damaged file: none of its pages can be found"},
      {"cut before its page tree", cut_before_object_with(text_pages(2), "/Type /Pages"),
       "damaged file: none of its pages can be found"},
      {"its only page's content decoding to nothing", with_byte_flipped(marked_text_pages(1, true), "Content1", 0),
       "damaged file: none of its pages holds anything that can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = process_pdf_bytes(c.pdf, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("PDF parsing error: ") + c.error);
  }
}

// One byte gone wrong in the data of the object stream that keeps the catalog, the page tree,
// the font and the pages, in that order: the objects stored before the damage are read.
TEST(DamagedFiles, ADamagedObjectStreamGivesThePagesStoredBeforeTheDamage) {
  const std::string packed = laid_out(noted_text_pages(8), Layout::ObjectStreams);
  auto texts = [](int from, int to) {
    std::vector<std::string> out;
    for (int p = from; p <= to; ++p) out.push_back(page_text(p));
    return out;
  };
  struct Case {
    const char* name;
    double at;
    std::vector<std::string> read, lost;
  } cases[] = {
      // The fourth page's object is where the damage starts: it and the pages after it are
      // lost, and the tree's references to them lead nowhere.
      {"flipped 60% of the way through", 0.6, texts(1, 3), texts(4, 8)},
      // Only the last object is lost: its text runs to where the data stops.
      {"flipped 90% of the way through", 0.9, texts(1, 7), texts(8, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = process_pdf_bytes(with_object_stream_damaged(packed, c.at), {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->page_count, c.read.size());
    EXPECT_TRUE(r->pages_needing_ocr.empty());
    for (const std::string& text : c.read) EXPECT_TRUE(holds(*r, text)) << text;
    for (const std::string& text : c.lost) EXPECT_FALSE(holds(*r, text)) << text;
  }
  // Damage in the stream's table of objects leaves nothing: no catalog, no page.
  auto none = process_pdf_bytes(with_object_stream_damaged(packed, 0.0), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "PDF parsing error: damaged file: none of its pages can be found");
}

TEST(DamagedFiles, AStructureStreamInflatingPastTheCapIsAnError) {
  const uint64_t over = limits::max_decoded_stream_bytes + (1u << 20);
  struct Case {
    const char* name;
    Padded where;
    const char* error;
  } cases[] = {
      {"an object stream", Padded::ObjectStream,
       "damaged file: the data of object 6 decodes to more than 134217728 bytes"},
      {"a cross-reference stream", Padded::CrossReferenceStream,
       "damaged file: the data of object 7 decodes to more than 134217728 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto within = process_pdf_bytes(packed_page_padded(c.where, 1u << 20), {});
    ASSERT_TRUE(within) << within.error().display();
    EXPECT_TRUE(holds(*within, page_text(1)));
    const std::string pdf = packed_page_padded(c.where, over);
    auto r = process_pdf_bytes(pdf, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("PDF parsing error: ") + c.error);
    auto pages = process_pdf_pages(pdf, std::nullopt);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), r.error());
  }
}

}  // namespace
}  // namespace pagewright
