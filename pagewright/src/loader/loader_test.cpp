#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "loader/bounded_input.h"
#include "loader/document.h"
#include "loader/repairs.h"
#include "loader/sniff.h"
#include "loader/struct_names.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::loader {
namespace {

using std::string_literals::operator""s;

std::optional<std::string> sniff_reason(std::string bytes) {
  auto r = sniff_pdf_bytes(bytes);
  if (r) return std::nullopt;
  EXPECT_EQ(r.error().kind, PdfError::Kind::NotPdf);
  return r.error().detail;
}

TEST(SniffPdfBytes, ReasonsForOtherInputs) {
  struct Case {
    std::string input;
    std::optional<std::string> reason;
  } cases[] = {
      {"", "file is empty"},
      {"\xEF\xBB\xBF", "file is not a PDF"},
      {"\xEF\xBB\xBF\r\n\n%PDF-1.4\n", std::nullopt},
      {std::string(1020, ' ') + "%PDF-1.4", "file appears to be plain text"},
      {std::string(1019, ' ') + "%PDF-1.4", std::nullopt},
      {"  <?XML version='1.0'?>", "file appears to be XML"},
      {"<svg xmlns='x'/>", "file appears to be XML"},
      {"<", "file appears to be XML"},
      {"   <!DOCTYPE HTML><html>", "file appears to be HTML"},
      {"<BODY>", "file appears to be HTML"},
      {"[1, 2]", "file appears to be JSON"},
      {" {\"a\":1}", "file appears to be JSON"},
      {"PK\x03\x04"s, "file appears to be a ZIP archive (possibly an Office document)"},
      {"\xFF\xD8\xFF", "file appears to be a JPEG image"},
      {"\x89PNG\r\n", "file appears to be a PNG image"},
      {"<%@ page %>", "file appears to be plain text"},
      {std::string(600, '\x01'), "file is not a PDF"},
      // A banner before the header, as mail gateways and download scripts leave it.
      {std::string(247, 'X') + "\r\n%PDF-1.4\n", std::nullopt},
      {"Content-Type: application/pdf\r\n\r\n%PDF-1.7\n", std::nullopt},
      {std::string(1020, 'X') + "%PDF-1.4", "file appears to be plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_reason(c.input), c.reason) << c.input.substr(0, 20);
}

TEST(FixBareStructNames, PatchesStandardNamesAndKeepsOffsets) {
  const std::string root = "/StructTreeRoot 3 0 R ";
  EXPECT_EQ(fix_bare_struct_names("<< /S P /K 3 >>"), std::nullopt);  // no structure tree
  EXPECT_EQ(fix_bare_struct_names(root + "<< /S P /K 3 >>"), root + "<< /S /P/K 3 >>");
  EXPECT_EQ(fix_bare_struct_names(root + "<< /S /P >>"), std::nullopt);
  EXPECT_EQ(fix_bare_struct_names(root + "/S H1\n/K 1"), root + "/S /H1/K 1");
  EXPECT_EQ(fix_bare_struct_names(root + "/S Paragraph "), std::nullopt);
  EXPECT_EQ(fix_bare_struct_names(root + "/S P/K 1"), root + "/S/P/K 1");
  EXPECT_EQ(fix_bare_struct_names(root + "/S Table>>"), root + "/S/Table>>");
  EXPECT_EQ(fix_bare_struct_names(root + "/S P"), root + "/S /P");
}

TEST(Repairs, TruncatedEofAndMissingStartxref) {
  EXPECT_EQ(complete_truncated_eof("abc\n%%EO  \n"), "abc\n%%EOF\n");
  EXPECT_EQ(complete_truncated_eof("abc\n%%EOF"), std::nullopt);
  EXPECT_EQ(complete_truncated_eof("abc\n%%E"), std::nullopt);
  EXPECT_EQ(append_startxref_trailer("1 0 obj\nnull\nendobj\nxref\n0 2\n0000000000 65535 f \ntrailer\n<<>>"),
            "1 0 obj\nnull\nendobj\nxref\n0 2\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n20\n%%EOF\n");
  EXPECT_EQ(append_startxref_trailer("startxref\n12\n"), std::nullopt);  // "xref" inside a word
  EXPECT_EQ(append_startxref_trailer("xref\nabc"), std::nullopt);
  std::vector<std::string> candidates;
  push_repair_candidate(candidates, "a"s, "orig");
  push_repair_candidate(candidates, "a"s, "orig");
  push_repair_candidate(candidates, "orig"s, "orig");
  push_repair_candidate(candidates, std::nullopt, "orig");
  EXPECT_EQ(candidates, std::vector<std::string>{"a"});
}

std::string three_pages() {
  return testpdf::pdf_with_pages({{"BT ET"}, {"BT ET"}, {"BT ET"}});
}

TEST(LoadPdf, LoadsAndCountsPages) {
  auto loaded = load_pdf(three_pages(), std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->page_count, 3u);
  EXPECT_FALSE(loaded->document->bytes().empty());
}

TEST(LoadPdf, InPlaceReadsTheCallersBytesUnlessItRepairsThem) {
  const std::string good = three_pages();
  auto as_given = load_pdf_in_place(good, std::nullopt);
  ASSERT_TRUE(as_given) << as_given.error().display();
  EXPECT_EQ(as_given->document->bytes().data(), good.data());

  // A structure type without its slash is patched in a copy the document keeps.
  const std::string bare = testpdf::pdf_with_pages({{"BT ET % /StructTreeRoot /S P x"}});
  auto patched = load_pdf_in_place(bare, std::nullopt);
  ASSERT_TRUE(patched) << patched.error().display();
  EXPECT_NE(patched->document->bytes().data(), bare.data());
  EXPECT_NE(patched->document->bytes().find("/S /P"), std::string_view::npos);
  EXPECT_EQ(patched->page_count, 1u);
}

TEST(LoadPdf, RecoversDamagedContainers) {
  std::string good = three_pages();
  std::string truncated = good.substr(0, good.size() - 2) + "  \n";  // "...%%EO  \n"
  auto a = load_pdf(truncated, std::nullopt);
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_EQ(a->page_count, 3u);

  std::string no_startxref = good.substr(0, good.find("startxref"));
  auto b = load_pdf(no_startxref, std::nullopt);
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(b->page_count, 3u);

  auto c = load_pdf("\xEF\xBB\xBF\n\n" + good, std::nullopt);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(c->page_count, 3u);

  auto d = load_pdf(std::string(247, '#') + "\r\n" + good, std::nullopt);
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->page_count, 3u);
}

// Past the end's window the reader finds no startxref and scans the file line by line for
// objects; from each comment line its tokenizer reads every comment line after it. The reading
// is bounded, and the copy with a trailer appended still loads.
TEST(LoadPdf, RecoveryScanOverLongCommentRunsIsBounded) {
  std::string good = three_pages();
  std::string commented = good;
  for (int i = 0; i < 200'000; ++i) commented += "%\n";
  auto r = load_pdf(commented, std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->page_count, 3u);

  const std::string bytes(1000, 'x');
  BoundedInput input(bytes, 1500);
  char buffer[1000];
  EXPECT_EQ(input.read(buffer, sizeof buffer), 1000u);
  input.seek(0, SEEK_SET);
  EXPECT_THROW(input.read(buffer, sizeof buffer), QPDFExc);
  // Spent stays spent: a caller that recovers from the first error ends all the same.
  input.seek(0, SEEK_SET);
  EXPECT_THROW(input.read(buffer, 1), QPDFExc);
  EXPECT_THROW(input.findAndSkipNextEOL(), QPDFExc);
}

TEST(LoadPdf, GarbageAfterHeaderIsAParseError) {
  auto r = load_pdf("%PDF-1.4\nthis is not a pdf body at all\n", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().kind, PdfError::Kind::Encrypted);
  EXPECT_FALSE(r.error().display().empty());
}

std::string encrypted(const std::string& plain, const char* user, const char* owner) {
  QPDF q;
  q.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

TEST(LoadPdf, PasswordRules) {
  std::string locked = encrypted(three_pages(), "secret", "owner");
  auto wrong = load_pdf(locked, std::string("nope"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), PdfError::encrypted());
  EXPECT_EQ(load_pdf(locked, std::nullopt).error(), PdfError::encrypted());
  auto right = load_pdf(locked, std::string("secret"));
  ASSERT_TRUE(right) << right.error().display();
  EXPECT_EQ(right->page_count, 3u);

  // Only an owner password: opens with the empty password even when another is given.
  std::string owner_only = encrypted(three_pages(), "", "owner");
  auto open = load_pdf(owner_only, std::string("whatever"));
  ASSERT_TRUE(open) << open.error().display();
}

TEST(PdfError, DisplayTexts) {
  EXPECT_EQ(PdfError::io("disk").display(), "IO error: disk");
  EXPECT_EQ(PdfError::parse("bad").display(), "PDF parsing error: bad");
  EXPECT_EQ(PdfError::encrypted().display(), "PDF is encrypted");
  EXPECT_EQ(PdfError::invalid_structure().display(), "Invalid PDF structure");
  EXPECT_EQ(PdfError::not_pdf("file is empty").display(), "Not a PDF: file is empty");
}

}  // namespace
}  // namespace pagewright::loader
