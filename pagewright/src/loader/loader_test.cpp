#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "loader/bounded_input.h"
#include "loader/document.h"
#include "loader/limits.h"
#include "loader/object_headers.h"
#include "loader/objects.h"
#include "loader/repairs.h"
#include "loader/structure_streams.h"
#include "loader/sniff.h"
#include "loader/struct_names.h"
#include "loader/table_rebuild.h"
#include "testsupport/damaged_pdfs.h"
#include "testsupport/heavy_pdfs.h"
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

// Past the end's window there is no startxref: the table is rebuilt from the object headers in
// one pass (the reader's own scan reads every comment line after each one).
TEST(LoadPdf, ACommentRunAfterTheEndIsReadInOnePass) {
  std::string good = three_pages();
  std::string commented = good;
  for (int i = 0; i < 200'000; ++i) commented += "%\n";
  auto r = load_pdf(commented, std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->page_count, 3u);
}

// The reader's reading is bounded in all, except the stream data it reads for us.
TEST(BoundedInput, CountsAllButStreamDataAndStaysSpent) {
  const std::string bytes(1000, 'x');
  BoundedInput input(bytes, 1500);
  char buffer[1000];
  {
    // Stream data is read outside the count: a stream shared by many pages is read by each.
    UncountedStreamData uncounted;
    for (int i = 0; i < 3; ++i) {
      input.seek(0, SEEK_SET);
      EXPECT_EQ(input.read(buffer, sizeof buffer), 1000u);
    }
  }
  input.seek(0, SEEK_SET);
  EXPECT_EQ(input.read(buffer, sizeof buffer), 1000u);
  EXPECT_FALSE(input.exhausted());
  input.seek(0, SEEK_SET);
  EXPECT_THROW(input.read(buffer, sizeof buffer), QPDFExc);
  EXPECT_TRUE(input.exhausted());
  // Spent stays spent: a caller that recovers from the first error ends all the same.
  input.seek(0, SEEK_SET);
  EXPECT_THROW(input.read(buffer, 1), QPDFExc);
  EXPECT_THROW(input.findAndSkipNextEOL(), QPDFExc);
}

TEST(ObjectHeaders, FoundWhereTheReaderLooksForThem) {
  using objects::ObjId;
  struct Case {
    std::string bytes;
    size_t offset;
    std::optional<ObjId> header;
  } cases[] = {
      {"12 0 obj\n<<>>", 0, ObjId{12, 0}},
      {"  % note\n\r\n7 3 obj<<>>", 0, ObjId{7, 3}},
      {"7 0\n% split\nobj", 0, ObjId{7, 0}},
      {"7 0 objx", 0, std::nullopt},
      {"7 0 R", 0, std::nullopt},
      {"0 0 obj", 0, std::nullopt},
      {"7 70000 obj", 0, std::nullopt},
      {"99999999999 0 obj", 0, std::nullopt},
      {"xx 5 0 obj", 3, ObjId{5, 0}},
      {"5 0 obj", 9, std::nullopt},
      {std::string(5000, ' ') + "5 0 obj", 0, std::nullopt},  // farther than the reader skips here
  };
  for (const Case& c : cases) EXPECT_EQ(object_header_at(c.bytes, c.offset), c.header) << c.bytes.substr(0, 30);

  const std::string file =
      "%PDF-1.4\n1 0 obj<<>>endobj 2 0 obj<<>>endobj\n   3 0 obj\n<<>>\n% 4 0 obj\n1 0 obj (newer)\r\n"
      "trailer\n<<>>\n5 0\nobj\ntrailer<<>>";
  ObjectScan scan = scan_object_headers(file);
  // Only a header that opens a line counts, as in the reader's own scan; the last one wins.
  std::map<ObjId, size_t> objects{{ObjId{1, 0}, file.find("1 0 obj (newer)")},
                                  {ObjId{3, 0}, file.find("3 0 obj")},
                                  {ObjId{5, 0}, file.find("5 0\nobj")}};
  EXPECT_EQ(scan.objects, objects);
  EXPECT_EQ(scan.trailers, (std::vector<size_t>{file.find("trailer") + 7, file.rfind("trailer") + 7}));
}

std::string read_object_stream(PdfDocument& doc, int number, objects::StreamRead* how = nullptr) {
  auto stream = objects::deref_stream(objects::qpdf_of(doc).getObject(number, 0));
  if (!stream) return "<no stream>";
  std::string out;
  objects::StreamRead read = objects::read_stream(*stream, out, false);
  if (how) *how = read;
  return out;
}

// Bytes inserted by an editor shift everything after them, "startxref" included.
std::string with_inserted(std::string pdf, size_t at, const std::string& run) {
  pdf.insert(at, run);
  return pdf;
}

// The same file with "startxref" naming where its table now is.
std::string with_startxref_moved(std::string pdf) {
  const size_t value = pdf.rfind("startxref\n") + 10;
  pdf.replace(value, pdf.find('\n', value) - value, std::to_string(pdf.rfind("xref\n0 ")));
  return pdf;
}

TEST(LoadPdf, OffsetsShiftedByAnEditAreMendedInOnePass) {
  testpdf::PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int first = b.add_stream("", "first stream");
  int second = b.add_stream("", "second stream");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string good = b.build(catalog);
  const std::string comments = [] {
    std::string run;
    for (int i = 0; i < 100'000; ++i) run += "%\n";
    return run;
  }();
  const size_t after_catalog = good.find("endobj\n") + 7;
  struct Case {
    const char* name;
    std::string pdf;
  } cases[] = {
      // The table is found but names old places: only the shifted entries move.
      {"a table that names old places", with_startxref_moved(with_inserted(good, after_catalog, comments))},
      {"bytes inserted between objects", with_inserted(good, after_catalog, comments)},
      {"bytes inserted in the header's comment", with_inserted(good, good.find('\n') + 2, comments)},
      {"bytes removed", std::string(good).erase(good.find('\n') + 2, 1)},
      // A damaged table gives an object's generation wrong: the header standing where the entry
      // points is the object.
      {"a table that gives an object a wrong generation",
       std::string(good).replace(good.find('\n', good.find("\nxref\n") + 6) + 1 + 20 * first + 11, 5, "00002")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_pdf(c.pdf, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(read_object_stream(*loaded->document, first), "first stream");
    EXPECT_EQ(read_object_stream(*loaded->document, second), "second stream");
    EXPECT_FALSE(loaded->document->read_refused());
  }
}

TEST(ReadStream, DecodingParametersAreBoundedBeforeAnythingIsAllocated) {
  // Three 4-byte rows, each behind its PNG predictor tag (0: none, 2: up).
  const std::string rows = std::string("\0abcd", 5) + std::string("\2\1\1\1\1", 5) + std::string("\0wxyz", 5);
  struct Case {
    const char* parms;
    objects::StreamRead read;
    const char* data;
  } cases[] = {
      {"<< /Predictor 12 /Columns 4 >>", objects::StreamRead::Ok, "abcdbcdewxyz"},
      {"[<< /Predictor 12 /Columns 4 >>]", objects::StreamRead::Ok, "abcdbcdewxyz"},
      {"<< /Predictor 12 /Columns 4294967295 >>", objects::StreamRead::OverCap, ""},
      {"<< /Predictor 12 /Columns 100000000 >>", objects::StreamRead::OverCap, ""},
      {"<< /Predictor 2 /Columns 4 /Colors 2000000000 /BitsPerComponent 16 >>", objects::StreamRead::OverCap, ""},
      {"[<< /Predictor 12 /Columns 70000000 >>]", objects::StreamRead::OverCap, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parms);
    testpdf::PdfBuilder b;
    int catalog = b.reserve(), tree = b.reserve();
    int stream = b.add_flate_stream(std::string("/DecodeParms ") + c.parms, rows);
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    b.set(tree, "<< /Type /Pages /Kids [] /Count 0 >>");
    auto loaded = load_pdf(b.build(catalog), std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().display();
    objects::StreamRead read = objects::StreamRead::FilterFailed;
    EXPECT_EQ(read_object_stream(*loaded->document, stream, &read), c.data);
    EXPECT_EQ(read, c.read);
  }
}

// The file as the reader writes it with object and cross-reference streams.
std::string with_object_streams(const std::string& plain) {
  QPDF q;
  q.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Objects kept in object streams are found through the file's own stream table, which the
// mending section leaves in force behind it.
TEST(LoadPdf, OffsetsShiftedUnderAStreamTableAreMended) {
  std::string packed = with_object_streams(three_pages());
  const std::string run(20'000, '\n');
  const size_t after_first = packed.find("endobj\n") + 7;
  const size_t value = packed.rfind("startxref\n") + 10;
  const size_t table = std::stoul(packed.substr(value));
  packed.replace(value, packed.find('\n', value) - value, std::to_string(table + run.size()));
  packed.insert(after_first, run);
  auto loaded = load_pdf(packed, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->page_count, 3u);
  for (objects::Handle page : objects::pages(*loaded->document)) {
    auto contents = objects::deref_stream(page.getKey("/Contents"));
    ASSERT_TRUE(contents);
    std::string data;
    EXPECT_EQ(objects::read_stream(*contents, data, false), objects::StreamRead::Ok);
    EXPECT_EQ(data, "BT ET");
  }
  EXPECT_NE(loaded->document->bytes().data(), packed.data());  // read through the mended copy
}

// The reader decodes cross-reference and object streams itself: their parameters are checked
// before it is given the file.
TEST(StructureStreams, ParametersAskingPastTheCapAreFoundBeforeParsing) {
  using objects::ObjId;
  const std::string huge = "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4294967295 >>";
  struct Case {
    std::string bytes;
    std::optional<ObjId> found;
  } cases[] = {
      {"%PDF-1.5\n7 0 obj\n<< /Type /XRef /Size 8 " + huge + " /Length 9 >>\nstream\n", ObjId{7, 0}},
      {"9 0 obj << /Length 3 " + huge + " /N 2 /First 9 /Type /ObjStm >>\nstream\n", ObjId{9, 0}},
      {"7 0 obj\n<< /Type /XRef /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", std::nullopt},
      // An image may ask for what it likes: its data is read through the cap.
      {"3 0 obj\n<< /Type /XObject /Subtype /Image " + huge + " >>", std::nullopt},
      {"trailer << /XRefStm 99 " + huge + " >>", std::nullopt},
      {"BT (/Type /ObjStm " + huge + ") Tj ET", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = oversized_structure_stream(c.bytes);
    EXPECT_EQ(found ? std::optional<ObjId>(found->id) : std::nullopt, c.found) << c.bytes;
    if (found) {
      EXPECT_TRUE(found->by_parameters);
    }
  }

  std::string packed = with_object_streams(three_pages());
  auto loaded = load_pdf(packed, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->page_count, 3u);
  const size_t columns = packed.find("/Columns ", packed.rfind("/XRef"));
  ASSERT_NE(columns, std::string::npos);
  packed.insert(columns + 9, "429496729");
  auto refused = load_pdf(packed, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("decoding parameters"), std::string::npos) << refused.error().display();
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// The data is inflated into a counter, never kept; a small cap stands for the real one.
TEST(StructureStreams, DataInflatingPastTheCapIsFoundBeforeTheReaderDecodesIt) {
  using objects::ObjId;
  using testpdf::Padded;
  constexpr uint64_t cap = 1 << 20;
  const std::string packed_over = testpdf::packed_page_padded(Padded::ObjectStream, 2 * cap);
  const std::string table_over = testpdf::packed_page_padded(Padded::CrossReferenceStream, 2 * cap);
  struct Case {
    const char* name;
    std::string pdf;
    std::optional<ObjId> found;
  } cases[] = {
      {"within the cap", testpdf::packed_page_padded(Padded::ObjectStream, cap / 2), std::nullopt},
      {"an object stream", packed_over, ObjId{6, 0}},
      {"a cross-reference stream", table_over, ObjId{7, 0}},
      // Only the sections read from "startxref" on name it so.
      {"a cross-reference stream whose type is spelt with an escape",
       replaced(table_over, "/Type /XRef", "/Type /X#52ef"), ObjId{7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = oversized_structure_stream(c.pdf, cap);
    EXPECT_EQ(found ? std::optional<ObjId>(found->id) : std::nullopt, c.found);
    if (found) {
      EXPECT_FALSE(found->by_parameters);
    }
  }

  // The reader reads objects from any stream its table names, whatever the stream calls itself:
  // those are checked once it has parsed the table.
  const std::string untyped = replaced(packed_over, "/Type /ObjStm ", "/Kind /ObjStm ");
  CheckedStreams passed;
  EXPECT_FALSE(oversized_structure_stream(untyped, cap, &passed));
  // What the check before parsing passed is not read again; what it could not name is.
  EXPECT_EQ(passed.within_cap, (std::set<size_t>{untyped.find("7 0 obj")}));
  for (const auto& [pdf, found] : {std::pair{untyped, true}, std::pair{testpdf::packed_page_padded(Padded::ObjectStream, 0), false}}) {
    QPDF parsed;
    parsed.setSuppressWarnings(true);
    parsed.processMemoryFile("packed", pdf.data(), pdf.size());
    auto over = oversized_object_stream(parsed, pdf, passed, cap);
    EXPECT_EQ(over ? std::optional<ObjId>(over->id) : std::nullopt, found ? std::optional(ObjId{6, 0}) : std::nullopt);
  }
  EXPECT_EQ(oversized_stream_error({ObjId{6, 0}, false, cap}).display(),
            "PDF parsing error: damaged file: the data of object 6 decodes to more than 1048576 bytes");
}

TEST(TableRebuild, AStreamTheCutLeftOpenIsFound) {
  struct Case {
    std::string tail;
    std::optional<size_t> keyword;
  } cases[] = {
      {"1 0 obj\n<< /Length 99 >>\nstream\nBT (Hel", 25},
      {"1 0 obj\n<< /Length 99 >>\r\nstream\r\nBT (stream) Tj", 26},
      {"1 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n2 0 obj\n<< /A 1", std::nullopt},
      {"1 0 obj\n(no stream here)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(open_stream_keyword(c.tail), c.keyword) << c.tail;
}

// When nothing names the catalog or the page tree, readers find them by their /Type: the
// newest catalog, and the pages in file order.
TEST(TableRebuild, TheCatalogAndThePagesAreFoundByTheirType) {
  const std::string good = three_pages();  // 1 catalog, 2 page tree, then content and page each
  const std::string no_trailer = good.substr(0, good.find("xref"));
  struct Case {
    const char* name;
    std::string pdf;
    uint32_t pages;
  } cases[] = {
      {"no trailer left to name the catalog", no_trailer, 3},
      {"a trailer naming the page tree, which is no catalog", replaced(good, "/Root 1 0 R", "/Root 2 0 R"), 3},
      {"a catalog whose page tree is gone", replaced(good, "/Pages 2 0 R", "/Pages 9 0 R"), 3},
      {"no catalog, only pages", replaced(no_trailer, "/Type /Catalog", "/Type /Katalog"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_pdf(c.pdf, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->page_count, c.pages);
    // In file order: page n's content is object 2n + 1.
    const auto& pages = objects::pages(*loaded->document);
    for (size_t n = 0; n < pages.size(); ++n) {
      objects::Handle page = pages[n];
      EXPECT_EQ(objects::reference_id(page.getKey("/Contents")), (objects::ObjId{static_cast<uint32_t>(2 * n + 3), 0}));
    }
  }
  // Neither a catalog nor a page left: the reader's own failure.
  std::string nothing = replaced(no_trailer, "/Type /Catalog", "/Type /Katalog");
  while (nothing.find("/Type /Page ") != std::string::npos) nothing = replaced(nothing, "/Type /Page ", "/Type /Leaf ");
  auto none = load_pdf(nothing, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, PdfError::Kind::Parse) << none.error().display();
}

// A byte gone wrong in an object stream's data makes every object it keeps unreadable to the
// reader; those whose text decoded whole before the damage are read, and none of them takes the
// place of an object the file keeps whole on its own.
TEST(LoadPdf, AnObjectStreamDamagedPartwayGivesTheObjectsBeforeTheDamage) {
  const std::string content = testpdf::page_content(1);
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Rotate 6 0 R >>";
  const std::vector<testpdf::NumberedObject> kept = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, page},
      // A table that damage garbled lists 4, which the file keeps on its own.
      {4, "<< /Garbled true >>"},
      {5, page},
      {6, "90"},
  };
  const std::vector<testpdf::NumberedObject> plain = {
      {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"}};
  struct Case {
    const char* name;
    std::optional<size_t> damaged_in;
    std::vector<std::string> types;  // of objects 1 to 6
    uint32_t pages;
  } cases[] = {
      {"whole", std::nullopt, {"dictionary", "dictionary", "dictionary", "stream", "dictionary", "integer"}, 2},
      // "9" parses, but the number may go on past where the data stops.
      {"damaged in the last object, a number", 5,
       {"dictionary", "dictionary", "dictionary", "stream", "dictionary", "null"}, 2},
      // The tree's reference to the lost page leads nowhere.
      {"damaged in the second page", 4, {"dictionary", "dictionary", "dictionary", "stream", "null", "null"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_pdf(testpdf::packed_objects(kept, plain, 1, c.damaged_in), std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->document->repaired(), c.damaged_in.has_value());
    EXPECT_EQ(loaded->page_count, c.pages);
    QPDF& qpdf = objects::qpdf_of(*loaded->document);
    std::vector<std::string> types;
    for (int number = 1; number <= 6; ++number) types.push_back(qpdf.getObject(number, 0).getTypeName());
    EXPECT_EQ(types, c.types);
  }
}

std::string tree_pdf(const std::string& tree_body, int extra_objects = 0) {
  testpdf::PdfBuilder b;
  int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add(tree_body);
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");  // 3
  b.add("<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [3 0 R] >>");   // 4
  for (int i = 0; i < extra_objects; ++i) b.add("null");
  return b.build(catalog);
}

TEST(PageTree, ReadInOrderAndMendedWithoutRecursion) {
  struct Case {
    const char* name;
    std::string pdf;
    std::optional<size_t> pages;  // none: refused
    const char* error;
  } cases[] = {
      {"a node and a page", tree_pdf("<< /Type /Pages /Count 2 /Kids [4 0 R 3 0 R] >>"), 2, ""},
      {"a page listed three times among enough objects", tree_pdf("<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] >>"), 3, ""},
      {"a direct page", tree_pdf("<< /Type /Pages /Kids [<< /MediaBox [0 0 10 10] >> 3 0 R] >>"), 2, ""},
      {"a page listed more often than there are objects",
       tree_pdf("<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R 3 0 R 3 0 R 3 0 R 3 0 R] >>"), std::nullopt,
       "lists a page object again more often than the file has objects"},
      {"a loop", tree_pdf("<< /Type /Pages /Kids [4 0 R 2 0 R] >>"), std::nullopt, "Loop detected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_pdf(c.pdf, std::nullopt);
    if (!c.pages) {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().display().find(c.error), std::string::npos) << loaded.error().display();
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->page_count, *c.pages);
    // Each listing is a page object of its own, as the reader's walk makes it.
    std::set<QPDFObjGen> distinct;
    for (auto& page : objects::pages(*loaded->document)) distinct.insert(page.getObjGen());
    EXPECT_EQ(distinct.size(), *c.pages);
  }

  // A chain far deeper than any call stack holds.
  testpdf::PdfBuilder deep;
  int catalog = deep.add("<< /Type /Catalog /Pages 2 0 R >>");
  constexpr int kDepth = 30'000;
  for (int n = 2; n < 2 + kDepth; ++n)
    deep.add("<< /Type /Pages /Count 1 /Kids [" + std::to_string(n + 1) + " 0 R] >>");
  deep.add("<< /Type /Page /MediaBox [0 0 612 792] >>");
  auto loaded = load_pdf(deep.build(catalog), std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->page_count, 1u);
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
