// Conversions of generated files whose structure asks for much reading or is damaged, each in
// a fresh process: its time, its peak memory and what came of it (pages with text, or the
// error), beside pdftotext -layout on the same file. Targets: every readable case gives all its
// pages in a small multiple of pdftotext's time; no case passes 512 MiB.
//
//   pdf_heavy_files_bench [--only NAME]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pdf_folder.h"
#include "pipeline/pagewright.h"
#include "process_status.h"
#include "testsupport/damaged_pdfs.h"
#include "testsupport/heavy_pdfs.h"

namespace fs = std::filesystem;
using namespace pagewright;

namespace {

struct Case {
  const char* name;
  std::function<std::string()> pdf;
};

std::vector<Case> cases() {
  using namespace testpdf;
  const std::string comment_line = "%" + std::string(70, 'c') + "\n";
  return {
      {"form-1MiB-120-pages", [] { return shared_letterhead(120, 1 << 20); }},
      {"logo-200KB-400-pages", [] { return shared_letterhead(400, 200'000); }},
      {"comments-1500-lines", [=] { return with_lines_inserted(text_pages(1), comment_line, 1500); }},
      {"comments-100000-empty", [] { return with_lines_inserted(text_pages(1), "%\n", 100'000); }},
      {"comments-10.8MB", [=] { return with_lines_inserted(text_pages(1), comment_line, 150'000); }},
      {"page-tree-25000-deep", [] { return deep_page_tree(25'000); }},
      {"predictor-columns-4294967295", [] { return text_then_predicted_page("4294967295"); }},
      {"predictor-columns-100000000", [] { return text_then_predicted_page("100000000"); }},
      {"kids-400000-repeats", [] { return page_listed_over_and_over(400'000); }},
      // 2 MB of deflated blanks that inflate to 2 GiB inside the structure the reader decodes.
      {"object-stream-2GiB-padding", [] { return packed_page_padded(Padded::ObjectStream, uint64_t{2} << 30); }},
      {"xref-stream-2GiB-padding", [] { return packed_page_padded(Padded::CrossReferenceStream, uint64_t{2} << 30); }},
      // One-fault copies of a long file: the table is rebuilt from the object headers.
      {"linearized-400-wrong-startxref", [] { return with_startxref(laid_out(text_pages(400), Layout::Linearized), 12345); }},
      {"objstm-400-wrong-startxref", [] { return with_startxref(laid_out(text_pages(400), Layout::ObjectStreams), 12345); }},
      {"400-pages-cut-short", [] {
         std::string pdf = text_pages(400);
         pdf.resize(pdf.size() - 2048);
         return pdf;
       }},
  };
}

// One conversion as the conversion core runs it; prints what came of it.
void convert_one(const std::string& bytes) {
  auto result = process_pdf_bytes(bytes, {});
  if (!result) {
    std::printf("error: %s\n", result.error().display().c_str());
    return;
  }
  int pages_with_text = 0;
  for (uint32_t p = 1; p <= result->page_count; ++p) {
    if (result->markdown && result->markdown->find(testpdf::page_text(static_cast<int>(p))) != std::string::npos)
      ++pages_with_text;
  }
  std::string ocr;
  for (uint32_t page : result->pages_needing_ocr) ocr += (ocr.empty() ? "" : ",") + std::to_string(page);
  std::printf("%d of %u pages with text, %s%s\n", pages_with_text, result->page_count,
              std::string(pdf_type_name(result->pdf_type)).c_str(), ocr.empty() ? "" : (", OCR: " + ocr).c_str());
}

struct Run {
  double seconds = 0;
  std::string outcome;
  long peak_kib = 0;
};

// This program on one file in a fresh process: its time, its outcome and its peak memory.
Run run_fresh(const fs::path& file) {
  const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --convert-one '" + file.string() + "'";
  auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(cmd.c_str(), "r");
  Run run;
  if (!pipe) return run;
  char line[512];
  if (std::fgets(line, sizeof line, pipe)) run.outcome = line;
  if (std::fgets(line, sizeof line, pipe)) run.peak_kib = std::atol(line);
  pclose(pipe);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run.outcome.empty() && run.outcome.back() == '\n') run.outcome.pop_back();
  return run;
}

double pdftotext_seconds(const fs::path& file, bool& read) {
  const std::string cmd = "pdftotext -layout '" + file.string() + "' /dev/null 2>/dev/null";
  auto start = std::chrono::steady_clock::now();
  read = std::system(cmd.c_str()) == 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--convert-one") {
    convert_one(pdf_bench::read_file(argv[2]));
    std::printf("%ld\n", bench::status_kib("VmHWM"));
    return 0;
  }
  const std::string only = argc == 3 && std::string(argv[1]) == "--only" ? argv[2] : "";
  const bool pdftotext = pdf_bench::have_pdftotext();
  const fs::path file = fs::temp_directory_path() / ("pagewright_heavy_" + std::to_string(getpid()) + ".pdf");
  std::printf("%-30s %9s %8s %10s %9s  %s\n", "case", "size KB", "ours s", "peak MiB", "pdftotext", "outcome");
  for (const Case& c : cases()) {
    if (!only.empty() && only != c.name) continue;
    const std::string bytes = c.pdf();
    std::ofstream(file, std::ios::binary) << bytes;
    Run best;
    for (int i = 0; i < 3; ++i) {
      Run run = run_fresh(file);
      if (i == 0 || run.seconds < best.seconds) best = run;
    }
    std::string theirs = "-";
    if (pdftotext) {
      bool read = false;
      double seconds = pdf_bench::seconds_per_run([&] { pdftotext_seconds(file, read); }, 3);
      char text[32];
      std::snprintf(text, sizeof text, "%.3f%s", seconds, read ? "" : " (fails)");
      theirs = text;
    }
    std::printf("%-30s %9zu %8.3f %10.1f %9s  %s\n", c.name, bytes.size() / 1000, best.seconds,
                static_cast<double>(best.peak_kib) / 1024.0, theirs.c_str(), best.outcome.c_str());
    std::fflush(stdout);
  }
  fs::remove(file);
  return 0;
}
