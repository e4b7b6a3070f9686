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
#include "testsupport/pdf_builder.h"

namespace fs = std::filesystem;
using namespace pagewright;

namespace {

std::vector<fs::path> g_files;
std::vector<std::string> g_bytes;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

void run_pdftotext() {
  for (const auto& f : g_files) {
    std::string cmd = "pdftotext -raw '" + f.string() + "' /dev/null 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pdftotext failed on %s\n", f.c_str());
  }
}

template <typename Fn>
double seconds_per_run(Fn&& fn, int runs) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_PagewrightExtraction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(extract_all());
}
BENCHMARK(BM_PagewrightExtraction)->Unit(benchmark::kMillisecond);

void BM_PdftotextRaw(benchmark::State& state) {
  for (auto _ : state) run_pdftotext();
}
BENCHMARK(BM_PdftotextRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = PDF_FIXTURE_DIR;
  bool generated = true;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dir" && i + 1 < argc) {
      dir = argv[++i];
      generated = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".pdf") g_files.push_back(entry.path());
  }
  fs::path tmp;
  if (generated) {
    tmp = fs::temp_directory_path() / "pagewright_bench_generated.pdf";
    std::ofstream(tmp, std::ios::binary) << generated_document();
    g_files.push_back(tmp);
  }
  for (const auto& f : g_files) g_bytes.push_back(read_file(f));
  extract_all();  // warm-up
  double ours = seconds_per_run(extract_all, 5);
  std::printf("files: %zu\npagewright extraction: %.1f ms\n", g_files.size(), ours * 1000);
  const bool have_pdftotext = std::system("pdftotext -v >/dev/null 2>&1") == 0;
  if (have_pdftotext) {
    double theirs = seconds_per_run(run_pdftotext, 5);
    std::printf("pdftotext -raw:        %.1f ms\nratio (pdftotext / pagewright): %.2f\n", theirs * 1000, theirs / ours);
  } else {
    std::printf("pdftotext not found (apt-get install poppler-utils): no comparison\n");
    rest.push_back(const_cast<char*>("--benchmark_filter=BM_Pagewright"));
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!tmp.empty()) fs::remove(tmp);
  return 0;
}
