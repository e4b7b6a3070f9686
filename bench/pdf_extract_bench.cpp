// Extraction of every page's items for the PDFs of a folder, against `pdftotext -raw` on
// the same files (poppler-utils), measured in one run. Prints both times and the ratio.
//
//   pdf_extract_bench [--dir FOLDER]
//
// The folder defaults to the extractor's fixtures plus a generated 300-page document, so
// the comparison is not only process start-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extractor/extract.h"
#include "loader/document.h"
#include "pdf_folder.h"
#include "testsupport/pdf_builder.h"

namespace fs = std::filesystem;
using namespace pagewright;

namespace {

std::vector<fs::path> g_files;
std::vector<std::string> g_bytes;

// A text-heavy document: 300 pages of 50 lines, glyph-positioned TJ arrays as many
// producers write them.
std::string generated_document() {
  std::vector<testpdf::PageSpec> pages;
  const char* words[] = {"layout", "analysis", "reads", "positioned", "runs", "of", "text", "from", "each", "page"};
  for (int p = 0; p < 300; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 56 760 Td ";
    for (int line = 0; line < 50; ++line) {
      content += "[";
      for (int w = 0; w < 12; ++w) {
        content += "(" + std::string(words[(p + line + w) % 10]) + ") -" + std::to_string(250 + (w % 3) * 10) + " ";
      }
      content += "] TJ T* ";
    }
    content += "ET";
    pages.push_back({content,
                     "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"});
  }
  return testpdf::pdf_with_pages(pages);
}

size_t extract_all() {
  size_t items = 0;
  for (const auto& bytes : g_bytes) {
    auto loaded = loader::load_pdf(bytes, std::nullopt);
    if (!loaded) continue;
    auto content = extractor::extract_all_pages(*loaded->document);
    if (content) items += content->items.size();
  }
  return items;
}

void pdftotext_all() { pdf_bench::run_pdftotext(g_files, "-raw"); }

void BM_PagewrightExtraction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(extract_all());
}
BENCHMARK(BM_PagewrightExtraction)->Unit(benchmark::kMillisecond);

void BM_PdftotextRaw(benchmark::State& state) {
  for (auto _ : state) pdftotext_all();
}
BENCHMARK(BM_PdftotextRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using namespace pdf_bench;
  PdfFolder folder;
  open_pdf_folder(folder, argc, argv, PDF_FIXTURE_DIR, generated_document);
  g_files = folder.files;
  for (const auto& f : g_files) g_bytes.push_back(read_file(f));
  extract_all();  // warm-up
  double ours = seconds_per_run(extract_all, 5);
  std::printf("files: %zu\npagewright extraction: %.1f ms\n", g_files.size(), ours * 1000);
  if (have_pdftotext()) {
    double theirs = seconds_per_run(pdftotext_all, 5);
    std::printf("pdftotext -raw:        %.1f ms\nratio (pdftotext / pagewright): %.2f\n", theirs * 1000, theirs / ours);
  } else {
    std::printf("pdftotext not found (apt-get install poppler-utils): no comparison\n");
    folder.rest.push_back(const_cast<char*>("--benchmark_filter=BM_Pagewright"));
  }
  int rest_argc = static_cast<int>(folder.rest.size());
  benchmark::Initialize(&rest_argc, folder.rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
