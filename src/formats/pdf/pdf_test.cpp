#include "formats/pdf/pdf.h"

#include <gtest/gtest.h>

#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pipeline/pagewright.h"
#include "shared/core/log.h"
#include "testsupport/pdf_builder.h"

namespace ondrel::formats::pdf {
namespace {

using pagewright::PdfError;
using pagewright::PdfResult;
using pagewright::PdfType;

// Fake passes: the first pass's result and the pages the second pass still flags; a run
// over judged pages gives `judged_markdown`.
struct Script {
  std::expected<PdfResult, PdfError> first;
  std::expected<std::vector<std::uint32_t>, PdfError> still_flagged = std::vector<std::uint32_t>{};
  std::vector<std::uint32_t> asked;  // indices the second pass was given
  bool second_called = false;
  std::optional<std::string> judged_markdown;
  std::optional<std::set<std::uint32_t>> judged;  // the pages of that run
};

PdfPasses passes(Script& s) {
  return {
      [&s](ByteView, pagewright::PdfOptions options) -> std::expected<PdfResult, PdfError> {
        if (!options.judged_pages) return s.first;
        s.judged = options.page_set;
        PdfResult r;
        r.markdown = s.judged_markdown;
        return r;
      },
      [&s](ByteView, const std::vector<std::uint32_t>& indices) -> std::expected<pagewright::PagesResult, PdfError> {
        s.second_called = true;
        s.asked = indices;
        if (!s.still_flagged) return std::unexpected(s.still_flagged.error());
        pagewright::PagesResult r;
        r.pages_needing_ocr = *s.still_flagged;
        return r;
      }};
}

PdfResult first_pass(std::vector<std::uint32_t> ocr, std::uint32_t pages, std::optional<std::string> md,
                     PdfType type = PdfType::TextBased, bool garbled = false) {
  PdfResult r;
  r.pages_needing_ocr = std::move(ocr);
  r.page_count = pages;
  r.markdown = std::move(md);
  r.pdf_type = type;
  r.garbled_text = garbled;
  return r;
}

const ByteView kBytes = as_bytes("%PDF-1.7 stand-in");

TEST(PdfHandOver, SecondLookAtFlaggedPages) {
  Script s{first_pass({3, 4}, 10, "text")};
  s.still_flagged = std::vector<std::uint32_t>{4};
  auto r = pdf_to_markdown(kBytes, passes(s));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<NeedsOcr>());
  EXPECT_EQ(r.error().get_if<NeedsOcr>()->pages, std::vector<std::uint32_t>{4});
  EXPECT_EQ(r.error().get_if<NeedsOcr>()->page_count, 10u);
  EXPECT_EQ(r.error().message(), "page 4 of 10 needs OCR");
  EXPECT_EQ(s.asked, (std::vector<std::uint32_t>{2, 3}));

  Script passed{first_pass({2}, 3, "# Title\n\nbody")};
  auto ok = pdf_to_markdown(kBytes, passes(passed));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "# Title\n\nbody\n");
  Script ends{first_pass({}, 3, "body\n")};
  EXPECT_EQ(*pdf_to_markdown(kBytes, passes(ends)), "body\n");
  EXPECT_FALSE(ends.second_called);

  Script scanned{first_pass({1, 2, 3}, 3, std::nullopt, PdfType::Scanned)};
  scanned.still_flagged = std::vector<std::uint32_t>{1, 2, 3};
  EXPECT_EQ(pdf_to_markdown(kBytes, passes(scanned)).error().message(), "all 3 pages need OCR");

  Script failing{first_pass({1}, 2, "x")};
  failing.still_flagged = std::unexpected(PdfError::parse("bad page"));
  EXPECT_EQ(pdf_to_markdown(kBytes, passes(failing)).error().message(), "malformed document: bad page");
}

// A refusal carries the Markdown of the pages the second look passed; a document the first
// pass wrote nothing for is written from the pages that look found text on.
TEST(PdfHandOver, OtherPagesComeWithARefusal) {
  Script s{first_pass({2, 3}, 4, "all four pages")};
  s.still_flagged = std::vector<std::uint32_t>{3};
  s.judged_markdown = "pages one, two and four";
  auto r = pdf_to_markdown(kBytes, passes(s));
  ASSERT_FALSE(r);
  const NeedsOcr* e = r.error().get_if<NeedsOcr>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->pages, std::vector<std::uint32_t>{3});
  EXPECT_EQ(e->markdown, "pages one, two and four\n");
  EXPECT_EQ(s.judged, (std::set<std::uint32_t>{1, 2, 4}));

  Script all{first_pass({1, 2}, 2, std::nullopt, PdfType::Scanned)};
  all.still_flagged = std::vector<std::uint32_t>{1, 2};
  auto none = pdf_to_markdown(kBytes, passes(all));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().get_if<NeedsOcr>()->markdown, "");
  EXPECT_FALSE(all.judged);

  Script cleared{first_pass({1}, 1, std::nullopt, PdfType::ImageBased)};
  cleared.judged_markdown = "a table over a picture";
  EXPECT_EQ(*pdf_to_markdown(kBytes, passes(cleared)), "a table over a picture\n");
  Script blank{first_pass({1}, 1, std::nullopt, PdfType::Scanned)};
  EXPECT_EQ(pdf_to_markdown(kBytes, passes(blank)).error().message(),
            "unsupported input: PDF has no extractable text (Scanned, 1 pages)");
}

TEST(PdfHandOver, NoTextIsUnsupported) {
  for (std::optional<std::string> md : {std::optional<std::string>(" \n\t "), std::optional<std::string>()}) {
    Script s{first_pass({}, 2, md)};
    auto r = pdf_to_markdown(kBytes, passes(s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported input: PDF has no extractable text (TextBased, 2 pages)");
  }
}

TEST(PdfHandOver, BrokenEncodingWarningOnlyWhenTheConversionGoesOn) {
  struct Case {
    Script script;
    size_t warnings;
  } cases[] = {
      {Script{first_pass({}, 1, "text", PdfType::TextBased, true)}, 1},
      {Script{first_pass({}, 1, "  ", PdfType::TextBased, true)}, 1},
      {Script{first_pass({1}, 1, "text", PdfType::TextBased, true), std::vector<std::uint32_t>{1}}, 0},
      {Script{std::unexpected(PdfError::encrypted())}, 0},
      {Script{first_pass({}, 1, "text")}, 0},
  };
  for (Case& c : cases) {
    log::ScopedCapture capture;
    (void)pdf_to_markdown(kBytes, passes(c.script));
    auto warnings = capture.warnings("ondrel::formats::pdf");
    ASSERT_EQ(warnings.size(), c.warnings);
    if (c.warnings) EXPECT_EQ(warnings[0].message, "broken font encodings detected; extracted text may be garbled");
  }
}

TEST(PdfHandOver, MapsLibraryErrors) {
  EXPECT_TRUE(map_pdf_error(PdfError::io("short read")).is<Io>());
  EXPECT_EQ(map_pdf_error(PdfError::io("short read")).message(), "io error: short read");
  EXPECT_EQ(map_pdf_error(PdfError::parse("xref broken")).message(), "malformed document: xref broken");
  EXPECT_TRUE(map_pdf_error(PdfError::encrypted()).is<Encrypted>());
  EXPECT_EQ(map_pdf_error(PdfError::invalid_structure()).message(), "malformed document: invalid PDF structure");
  EXPECT_EQ(map_pdf_error(PdfError::not_pdf("looks like a ZIP archive")).message(),
            "malformed document: not a PDF: looks like a ZIP archive");
}

std::string encrypted(const std::string& plain) {
  QPDF q;
  q.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

TEST(PdfHandOver, RealDocuments) {
  std::string text = pagewright::testpdf::simple_text_pdf(
      "BT /F1 12 Tf 72 720 Td 16 TL (A short letter about the harbour survey results.) Tj T* "
      "(The samples were taken every week between April and September.) Tj T* "
      "(Turbidity rose after heavy rain near the eastern slipway.) Tj T* "
      "(Dissolved oxygen stayed healthy at every other station.) Tj T* "
      "(The authority will publish a summary of the findings online.) Tj T* "
      "(Residents may report further incidents to the harbour office.) Tj T* "
      "(Monitoring continues next season with the same stations.) Tj T* "
      "(An additional station near the fishing quay is planned.) Tj T* "
      "(Signage will advise swimmers after storms.) Tj T* "
      "(The circulation study of the marina basin starts in spring.) Tj ET");
  auto md = pdf_to_markdown(as_bytes(text));
  ASSERT_TRUE(md) << md.error().message();
  EXPECT_NE(md->find("eastern slipway"), std::string::npos) << *md;
  EXPECT_TRUE(md->ends_with("\n"));

  auto zip = pdf_to_markdown(as_bytes("PK\x03\x04 not a pdf"));
  ASSERT_FALSE(zip);
  ASSERT_TRUE(zip.error().is<Malformed>());
  EXPECT_TRUE(zip.error().get_if<Malformed>()->detail.starts_with("not a PDF: ")) << zip.error().message();

  auto locked = pdf_to_markdown(as_bytes(encrypted(text)));
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().is<Encrypted>()) << locked.error().message();
}

}  // namespace
}  // namespace ondrel::formats::pdf
