// Markdown of every page of a folder of PDFs, as the conversion core asks for it, against
// `pdftotext -layout` on the same files, measured in one run: both times per page and their
// ratio, then the peak memory of converting each file on its own beside the file's size.
// Then the same comparison on real papers nobody here wrote, paper by paper.
//
//   pdf_markdown_bench [--dir FOLDER] [--papers FOLDER]
//
// The folder defaults to the LaTeX papers and LibreOffice exports of the Python tests plus a
// generated 200-page two-column paper, so the comparison is not only process start-up. The
// papers default to the shared real documents beside the project (realdocs/papers); they are
// read where they lie and the comparison is skipped when they are not there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pdf_folder.h"
#include "pipeline/pagewright.h"
#include "testsupport/pdf_builder.h"

namespace fs = std::filesystem;
using namespace pagewright;

namespace {

std::vector<fs::path> g_files;
std::vector<std::string> g_bytes;
uint64_t g_pages = 0;

// A paper of 200 two-column pages: a numbered heading every page, then 48 lines per column
// of prose written word by word in TJ arrays, and a page number at the foot.
std::string generated_paper() {
  const char* words[] = {"sediment", "transport", "in",     "braided", "rivers",     "responds", "to",     "the",
                         "supply",   "of",        "gravel", "from",    "collapsing", "terraces", "during", "floods"};
  std::vector<testpdf::PageSpec> pages;
  for (int p = 0; p < 200; ++p) {
    std::string content =
        "BT /F2 14 Tf 56 750 Td (" + std::to_string(p + 1) + " Section on page " + std::to_string(p + 1) + ") Tj ET ";
    for (int column = 0; column < 2; ++column) {
      content += "BT /F1 10 Tf 12 TL " + std::to_string(56 + column * 262) + " 720 Td ";
      for (int line = 0; line < 48; ++line) {
        content += "[";
        for (int w = 0; w < 7; ++w) content += "(" + std::string(words[(p * 7 + line * 3 + w) % 16]) + ") -250 ";
        content += "] TJ T* ";
      }
      content += "ET ";
    }
    content += "BT /F1 10 Tf 300 40 Td (" + std::to_string(p + 1) + ") Tj ET";
    pages.push_back(
        {content,
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
         "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >> >> >>"});
  }
  return testpdf::pdf_with_pages(pages);
}

// Heading detection and running-header removal, on as the conversion core runs them or off to
// show what they cost.
bool g_heading_passes = true;

// One conversion as the conversion core runs it: the document, then the flagged pages again.
size_t convert(const std::string& bytes) {
  PdfOptions options;
  options.markdown_options.detect_headings = g_heading_passes;
  options.markdown_options.strip_running_headers = g_heading_passes;
  auto result = process_pdf_bytes(bytes, options);
  if (!result) return 0;
  if (!result->pages_needing_ocr.empty()) {
    std::vector<uint32_t> indices;
    for (uint32_t page : result->pages_needing_ocr) indices.push_back(page - 1);
    (void)process_pdf_pages(bytes, indices);
  }
  return result->markdown ? result->markdown->size() : 0;
}

size_t convert_all() {
  size_t bytes = 0;
  for (const auto& b : g_bytes) bytes += convert(b);
  return bytes;
}

void pdftotext_all() { pdf_bench::run_pdftotext(g_files, "-layout"); }

// VmHWM of this process: the peak of its own address space (ru_maxrss of a forked child would
// also count the parent's pages).
long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Peak resident memory of a fresh process that converts only this file (none: converts
// nothing, the program's own footprint), in KiB.
long peak_kib(const std::optional<fs::path>& file) {
  std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe " +
                    (file ? "--convert-one '" + file->string() + "'" : std::string("--footprint"));
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  long kib = -1;
  if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
  pclose(pipe);
  return kib;
}

void BM_PagewrightMarkdown(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(convert_all());
  state.counters["pages"] = static_cast<double>(g_pages);
}
BENCHMARK(BM_PagewrightMarkdown)->Unit(benchmark::kMillisecond);

void BM_PdftotextLayout(benchmark::State& state) {
  for (auto _ : state) pdftotext_all();
}
BENCHMARK(BM_PdftotextLayout)->Unit(benchmark::kMillisecond);

// Pages of a PDF as the conversion counts them; none when it does not load (an encrypted file).
std::optional<uint32_t> page_count(const std::string& bytes) {
  PdfOptions count_only;
  count_only.mode = 0;
  auto r = process_pdf_bytes(bytes, count_only);
  if (!r) return std::nullopt;
  return r->page_count;
}

// Seconds of one fresh process that converts `file` (this program with --convert-one), start-up,
// reading and writing included, as pdftotext is timed.
double process_seconds(const fs::path& file) {
  std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --convert-one '" + file.string() + "' >/dev/null";
  auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "converting %s failed\n", file.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Real papers: each converted in this process and as a process of its own, and pdftotext -layout
// as a process per paper (as the realdocs scores time it), the runs interleaved so that the
// machine's load falls on all three alike. Per paper and in total: ms per page and the ratio.
void compare_on_papers(const fs::path& dir) {
  using namespace pdf_bench;
  if (!fs::is_directory(dir)) {
    std::printf("\nreal papers: %s not found, skipped (--papers FOLDER)\n", dir.c_str());
    return;
  }
  struct Paper {
    fs::path file;
    std::string bytes;
    uint32_t pages = 0;
    double ours = 0, ours_process = 0, theirs = 0;
  };
  std::vector<Paper> papers;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    Paper p{entry.path(), read_file(entry.path())};
    if (auto pages = page_count(p.bytes)) {
      p.pages = *pages;
      papers.push_back(std::move(p));
    }
  }
  std::sort(papers.begin(), papers.end(), [](const Paper& a, const Paper& b) { return a.file < b.file; });
  if (papers.empty()) {
    std::printf("\nreal papers: no PDF that loads in %s, skipped\n", dir.c_str());
    return;
  }
  const bool pdftotext = have_pdftotext();
  constexpr int kRuns = 5;
  for (auto& p : papers) convert(p.bytes);  // warm-up
  for (auto& p : papers) {
    p.ours = seconds_per_run([&] { convert(p.bytes); }, kRuns);
    p.ours_process = seconds_per_run([&] { process_seconds(p.file); }, kRuns);
    if (pdftotext) p.theirs = seconds_per_run([&] { run_pdftotext({p.file}, "-layout"); }, kRuns);
  }
  uint64_t pages = 0;
  double ours = 0, ours_process = 0, theirs = 0;
  std::printf("\nreal papers in %s (ms/page, fastest of %d runs; ratio: pdftotext / ours in process)\n", dir.c_str(),
              kRuns);
  std::printf("  %-44s %5s %9s %10s %9s %6s\n", "paper", "pages", "ours", "ours proc", "pdftotext", "ratio");
  for (const auto& p : papers) {
    const double n = std::max<uint32_t>(p.pages, 1);
    std::printf("  %-44s %5u %9.2f %10.2f %9.2f %6.2f\n", p.file.filename().c_str(), p.pages, p.ours * 1000 / n,
                p.ours_process * 1000 / n, p.theirs * 1000 / n, p.ours > 0 ? p.theirs / p.ours : 0.0);
    pages += p.pages;
    ours += p.ours;
    ours_process += p.ours_process;
    theirs += p.theirs;
  }
  const double n = static_cast<double>(std::max<uint64_t>(pages, 1));
  std::printf("  %-44s %5llu %9.2f %10.2f %9.2f %6.2f\n", "all", static_cast<unsigned long long>(pages),
              ours * 1000 / n, ours_process * 1000 / n, theirs * 1000 / n, ours > 0 ? theirs / ours : 0.0);
  if (pdftotext) {
    std::printf("pagewright markdown:        %7.3f ms/page in process, %7.3f ms/page as a process per paper\n",
                ours * 1000 / n, ours_process * 1000 / n);
    std::printf("pdftotext -layout:          %7.3f ms/page as a process per paper\n", theirs * 1000 / n);
    std::printf("ratio (pdftotext / pagewright): %.2f in process, %.2f process against process\n", theirs / ours,
                theirs / ours_process);
  } else {
    std::printf("pdftotext not found (apt-get install poppler-utils): no comparison\n");
  }
  std::printf("peak memory of one conversion:\n");
  for (const auto& p : papers) std::printf("  %-44s peak %7ld KiB\n", p.file.filename().c_str(), peak_kib(p.file));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pdf_bench;
  if ((argc == 3 && std::string(argv[1]) == "--convert-one") || (argc == 2 && std::string(argv[1]) == "--footprint")) {
    if (argc == 3) convert(read_file(argv[2]));
    std::printf("%ld\n", own_peak_kib());
    return 0;
  }
  fs::path papers = REAL_PAPERS_DIR;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--papers" && i + 1 < argc) papers = argv[++i];
    else args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  PdfFolder folder;
  open_pdf_folder(folder, argc, argv, PDF_FIXTURE_DIR, generated_paper);
  g_files = folder.files;
  std::sort(g_files.begin(), g_files.end());
  // Files that do not load (encrypted ones) are left out of both sides.
  std::erase_if(g_files, [](const fs::path& f) {
    PdfOptions count_only;
    count_only.mode = 0;
    std::string bytes = read_file(f);
    auto r = process_pdf_bytes(bytes, count_only);
    if (!r) return true;
    g_pages += r->page_count;
    g_bytes.push_back(std::move(bytes));
    return false;
  });
  convert_all();  // warm-up
  double ours = seconds_per_run(convert_all, 7);
  const double pages = static_cast<double>(std::max<uint64_t>(g_pages, 1));
  std::printf("files: %zu, pages: %llu\n", g_files.size(), static_cast<unsigned long long>(g_pages));
  std::printf("pagewright markdown: %8.1f ms  %7.3f ms/page\n", ours * 1000, ours * 1000 / pages);
  g_heading_passes = false;
  double without_headings = seconds_per_run(convert_all, 7);
  g_heading_passes = true;
  std::printf("  without heading detection and running-header removal: %8.1f ms (the passes add %.1f%%)\n",
              without_headings * 1000, 100.0 * (ours - without_headings) / without_headings);
  if (have_pdftotext()) {
    double theirs = seconds_per_run(pdftotext_all, 7);
    std::printf("pdftotext -layout:   %8.1f ms  %7.3f ms/page\n", theirs * 1000, theirs * 1000 / pages);
    std::printf("ratio (pdftotext / pagewright): %.2f\n", theirs / ours);
  } else {
    std::printf("pdftotext not found (apt-get install poppler-utils): no comparison\n");
    folder.rest.push_back(const_cast<char*>("--benchmark_filter=BM_Pagewright"));
  }
  std::printf("peak memory of one conversion (the program alone: %ld KiB):\n", peak_kib(std::nullopt));
  for (const auto& f : g_files) {
    std::printf("  %-40s %9llu bytes  peak %7ld KiB\n", f.filename().c_str(),
                static_cast<unsigned long long>(fs::file_size(f)), peak_kib(f));
  }
  compare_on_papers(papers);
  int rest_argc = static_cast<int>(folder.rest.size());
  benchmark::Initialize(&rest_argc, folder.rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
