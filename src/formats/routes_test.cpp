/*
 * Tests the routing layer. path_extension is checked against a table of edge cases. The path route
 * is checked for its content-then-extension order and its I/O refusals. The byte routes are
 * checked with named and unnamed formats, and parse_document for its doc and OpenDocument
 * dispatch. TempDir gives a test a fresh directory under /tmp that its destructor removes, and
 * unsupported_text lets a test compare an Unsupported error's text.
 */
#include "formats/routes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the XXXXXX suffix in place, so the pattern must be a writable array; path_
    // copies the result before the array goes out of scope.
    char pattern[] = "/tmp/ondrel_routes_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // remove_all deletes the directory and everything written into it, including the FIFO made in
  // one test.
  ~TempDir() { fs::remove_all(path_); }
  fs::path write(const std::string& name, std::string_view content) const {
    fs::path p = path_ / name;
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete when its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// For any other error kind it returns a prefixed message, so a mismatch shows the actual error in
// the failure output.
std::string unsupported_text(const ConvertError& e) {
  const auto* u = e.get_if<Unsupported>();
  return u ? u->text : "not unsupported: " + e.message();
}

TEST(PathExtension, Table) {
  struct Case {
    std::string_view path;
    std::optional<std::string> extension;
  };
  // "..csv" keeps "csv" because its last dot is at index 1, while ".csv" has it at 0 and gets
  // none. "x/y.pdf/." loses "/." and then "/" before the name is taken. Case is kept, as in
  // "PPTX", and "a.\xFF" is refused as invalid UTF-8.
  const Case cases[] = {
      {"report.docx", "docx"},    {"a.tar.gz", "gz"},       {"..csv", "csv"},   {".csv", std::nullopt},
      {"data.", ""},              {"dir/", std::nullopt},   {"", std::nullopt}, {"/", std::nullopt},
      {"a/..", std::nullopt},     {"x/y.pdf/.", "pdf"},     {"x/y.pdf/", "pdf"}, {"C:/x/report.PPTX", "PPTX"},
      {"noext", std::nullopt},    {"a.\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
}

TEST(Routes, PathRouteUsesContentThenExtension) {
  TempDir dir;
  // ByteRoutes shows these bytes are not detected by content, so this succeeds only through the
  // .csv extension.
  auto csv = dir.write("table.csv", "a,b\n1,2\n");
  auto md = markdown_from_path(csv.string());
  ASSERT_TRUE(md);
  EXPECT_EQ(*md, "| a | b |\n| --- | --- |\n| 1 | 2 |\n");  // reached the CSV reader

  // Content wins over the name: the PDF header sends this file to the PDF pipeline, which rejects
  // the truncated body as Malformed instead of reading it as DOCX.
  auto pdf_named_docx = dir.write("report.docx", "%PDF-1.4\n");
  md = markdown_from_path(pdf_named_docx.string());
  ASSERT_FALSE(md);
  EXPECT_TRUE(md.error().is<Malformed>()) << md.error().message();  // reached the PDF pipeline

  // Each name defeats the fallback differently: notes.bin maps to no format, .csv is a hidden name
  // with no extension, and data. has an empty one.
  for (const char* name : {"notes.bin", ".csv", "data."}) {
    auto p = dir.write(name, "plain words");
    md = markdown_from_path(p.string());
    ASSERT_FALSE(md) << name;
    EXPECT_EQ(unsupported_text(md.error()), "unrecognized file content and extension: " + p.string());
  }
}

TEST(Routes, UnreadablePathsAreIoWithoutBlocking) {
  TempDir dir;
  // A missing file and a directory keep their errno as the Io code; the FIFO and the device are
  // refused by the regular-file check instead.
  auto missing = markdown_from_path((dir.path() / "missing.docx").string());
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<Io>());
  EXPECT_EQ(missing.error().get_if<Io>()->code, std::errc::no_such_file_or_directory);

  auto folder = markdown_from_path(dir.path().string());
  ASSERT_FALSE(folder);
  ASSERT_TRUE(folder.error().is<Io>());
  EXPECT_EQ(folder.error().get_if<Io>()->code, std::errc::is_a_directory);

  const auto fifo = dir.path() / "pipe.csv";
  // mkfifo makes a FIFO with no writer; without O_NONBLOCK, the open in read_input_file would wait
  // for one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = markdown_from_path(fifo.string());  // would block forever if it waited for a writer
  ASSERT_FALSE(pipe);
  ASSERT_TRUE(pipe.error().is<Io>());
  EXPECT_EQ(pipe.error().message(), "io error: not a regular file");

  // /dev/zero is a character device with no end, refused before any read.
  auto device = markdown_from_path("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_TRUE(device.error().is<Io>());

  // The explicit length 3 keeps the embedded NUL in the string, so it reaches the NUL check.
  auto nul = read_input_file(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().is<Io>());
}

TEST(Routes, ByteRoutes) {
  auto csv = as_bytes("a,b\n1,2\n");
  // Without a named format these CSV bytes are not recognized, and empty input fails with the same
  // text.
  auto md = markdown_from_bytes(csv, std::nullopt);
  ASSERT_FALSE(md);
  EXPECT_EQ(unsupported_text(md.error()), "unrecognized file content: name the format explicitly");
  md = markdown_from_bytes(as_bytes(""), std::nullopt);
  EXPECT_EQ(unsupported_text(md.error()), "unrecognized file content: name the format explicitly");
  md = markdown_from_bytes(csv, InputFormat::csv);
  ASSERT_TRUE(md);
  EXPECT_EQ(*md, "| a | b |\n| --- | --- |\n| 1 | 2 |\n");

  const std::string pdf_refusal = "PDF converts directly to Markdown; use to_markdown or to_markdown_bytes";
  auto pdf = as_bytes("%PDF-1.4\n");
  // The model route refuses PDF whether the format was detected from the header or named.
  EXPECT_EQ(unsupported_text(document_from_bytes(pdf, std::nullopt).error()), pdf_refusal);
  EXPECT_EQ(unsupported_text(document_from_bytes(pdf, InputFormat::pdf).error()), pdf_refusal);
  // Detection finds PDF from the header, and the Markdown route gets as far as the PDF converter,
  // which rejects the truncated file.
  auto truncated = markdown_from_bytes(pdf, std::nullopt);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().is<Malformed>()) << truncated.error().message();
  // A named format is trusted without looking at the content.
  auto as_docx = document_from_bytes(pdf, InputFormat::docx);
  ASSERT_FALSE(as_docx);
  EXPECT_TRUE(as_docx.error().is<Malformed>()) << as_docx.error().message();
}

TEST(Routes, DocDispatchLooksAtTheFirstFiveBytes) {
  EXPECT_TRUE(parse_document(as_bytes("{\\rtf1 x}"), InputFormat::doc).has_value());  // RTF named as .doc
  // "{\rt" is one byte short of the five-byte RTF prefix, so it is handed to read_doc instead.
  auto as_doc = parse_document(as_bytes("{\\rt"), InputFormat::doc);
  ASSERT_FALSE(as_doc);
  EXPECT_TRUE(as_doc.error().is<Malformed>()) << as_doc.error().message();  // the Word 97 reader's answer
  // All three OpenDocument formats reach the one OpenDocument reader, which refuses non-packages.
  for (InputFormat f : {InputFormat::odt, InputFormat::ods, InputFormat::odp}) {
    auto result = parse_document(as_bytes("x"), f);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<Malformed>()) << result.error().message();
  }
}

}  // namespace
}  // namespace ondrel
