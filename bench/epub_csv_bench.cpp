// Converting a generated EPUB book and generated CSV tables to Markdown. A 50 MB CSV is
// expected to read and render at 60 MB/s or better (bytes_per_second below). A CSV file of
// 2,000,000 rows of two fields (about 16 MB) is expected to convert to Markdown at 100 MB/s or
// better, its peak memory beyond the input under three times the file (growth_per_file_byte),
// measured in a process of its own.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "process_status.h"
#include "formats/csv/csv.h"
#include "formats/epub/epub.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace {

// Each of the 40 paragraphs links to the next chapter's "s1" anchor, wrapping by modulo so the
// last chapter links back to ch0; the chapter also includes a list, a ten-row table, an image and
// a linked stylesheet.
std::string chapter(int number, int chapters) {
  std::string body = "<section id='s" + std::to_string(number) + "'><h1>Chapter " + std::to_string(number) + "</h1>";
  for (int p = 0; p < 40; ++p) {
    body += "<p class='text'>Some text of the paragraph with <em>emphasis</em>, <span class='loud'>a loud part</span>"
            " and a <a href='ch" + std::to_string((number + 1) % chapters) + ".xhtml#s1'>link onward</a>&nbsp;that "
            "continues for a while with plain words.</p>";
  }
  body += "<ul><li>one</li><li>two</li><li>three</li></ul><table><thead><tr><th>a</th><th>b</th></tr></thead><tbody>";
  for (int r = 0; r < 10; ++r) body += "<tr><td>" + std::to_string(r) + "</td><td>value</td></tr>";
  body += "</tbody></table><p><img src='../img/pic.png' alt='picture'/></p></section>";
  return "<?xml version='1.0' encoding='UTF-8'?><html xmlns='http://www.w3.org/1999/xhtml'><head><title>c</title>"
         "<link rel='stylesheet' href='../css/book.css'/></head><body>" + body + "</body></html>";
}

// Chapters go into the manifest and the spine in the same order; mimetype is stored uncompressed,
// and the stylesheet gives rules for the "loud", "hidden" and "text" classes used by the chapters.
std::vector<std::uint8_t> make_book(int chapters) {
  std::string manifest;
  std::string spine;
  for (int c = 0; c < chapters; ++c) {
    manifest += "<item id='c" + std::to_string(c) + "' href='text/ch" + std::to_string(c) + ".xhtml'/>";
    spine += "<itemref idref='c" + std::to_string(c) + "'/>";
  }
  testsupport::ZipBuilder zip;
  zip.add("mimetype", "application/epub+zip", testsupport::opts().stored());
  zip.add("META-INF/container.xml", "<container><rootfiles><rootfile full-path='OPS/book.opf'/></rootfiles></container>");
  zip.add("OPS/book.opf", "<package><metadata><title>Bench</title></metadata><manifest>" + manifest +
                              "</manifest><spine>" + spine + "</spine></package>");
  zip.add("OPS/css/book.css", ".loud { font-weight: bold } .hidden { display: none } p.text { font-style: normal }");
  // The image entry is 2000 filler bytes, not real image data.
  zip.add("OPS/img/pic.png", std::string(2000, 'p'));
  for (int c = 0; c < chapters; ++c) zip.add("OPS/text/ch" + std::to_string(c) + ".xhtml", chapter(c, chapters));
  return zip.build();
}

// Rows are added while either bound is unmet, so make_csv(100000) yields 100,000 data rows after
// the header, and make_csv(0, 50'000'000) stops at the first row that brings the text to
// 50,000,000 bytes or more; the fifth field is quoted and contains a comma.
std::string make_csv(std::size_t rows, std::size_t bytes = 0) {
  std::string text = "id,name,amount,date,comment,flag\n";
  for (std::size_t r = 0; r < rows || text.size() < bytes; ++r) {
    text += std::to_string(r) + ",item number " + std::to_string(r % 977) + "," + std::to_string(r * 7 % 10000) +
            ".25,2024-03-" + std::to_string(r % 28 + 1) + ",\"a quoted, longer comment about row " +
            std::to_string(r) + "\",yes\n";
  }
  return text;
}

void BM_EpubToMarkdown(benchmark::State& state) {
  const auto book = make_book(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto document = ondrel::formats::epub::read_epub(book);
    benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book.size()));
}
BENCHMARK(BM_EpubToMarkdown)->Arg(5)->Arg(50);

// A table of 100,000 rows, and a file of 50 MB (some 600,000 rows of six fields).
const std::string& csv_file(std::int64_t size) {
  // Both tables are built on the first call, whichever is asked for; an argument of 50 selects the
  // 50 MB file, and any other, such as 8, selects the 100,000-row table.
  static const std::string rows = make_csv(100000);
  static const std::string fifty_mb = make_csv(0, 50'000'000);
  return size == 50 ? fifty_mb : rows;
}

void BM_CsvRead(benchmark::State& state) {
  const std::string& text = csv_file(state.range(0));
  // Parsing alone, without rendering, to separate the reader's cost from the renderer's.
  for (auto _ : state) benchmark::DoNotOptimize(ondrel::formats::csv::read_csv(ondrel::as_bytes(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvRead)->ArgName("MB")->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_CsvToMarkdown(benchmark::State& state) {
  const std::string& text = csv_file(state.range(0));
  for (auto _ : state) {
    auto document = ondrel::formats::csv::read_csv(ondrel::as_bytes(text));
    benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvToMarkdown)->ArgName("MB")->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// Two million rows of an id and a short code, as a large export from a database looks.
std::string two_million_rows() {
  std::string text;
  // A row such as "1234,c70\n" (1234 % 97 = 70) takes about eight bytes, so two million rows come
  // to roughly 16 MB, which fits inside the reservation and avoids regrowth.
  text.reserve(17'000'000);
  for (int r = 0; r < 2'000'000; ++r) {
    text += std::to_string(r);
    text += ",c";
    text += std::to_string(r % 97);
    text += '\n';
  }
  return text;
}

void BM_CsvTwoMillionRows(benchmark::State& state) {
  static const std::string text = two_million_rows();
  for (auto _ : state) {
    auto markdown = ondrel::formats::csv::csv_to_markdown(ondrel::as_bytes(text));
    // A failed conversion stops the benchmark with the converter's own error message.
    if (!markdown) {
      state.SkipWithError(markdown.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(markdown->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_CsvTwoMillionRows)->Unit(benchmark::kMillisecond);

// Set only for the child process, and it makes main run measure_peak instead of the benchmarks.
constexpr const char* peak_env = "EPUB_CSV_BENCH_PEAK";

// Run in a fresh process, so that the high-water mark is this conversion's: prints the file's
// size, the peak resident size and how far it rose over the input held in memory, in KiB.
int measure_peak() {
  // VmRSS is read after the input has been built, and VmHWM after the conversion, so peak - before
  // is what the conversion added on top of the input already held in memory.
  const std::string text = two_million_rows();
  const long before = bench::status_kib("VmRSS");
  auto markdown = ondrel::formats::csv::csv_to_markdown(ondrel::as_bytes(text));
  const long peak = bench::status_kib("VmHWM");
  // Three space-separated numbers on one line, read back by the parent's fscanf in the same order;
  // a failed conversion gives exit status 1.
  std::printf("%zu %ld %ld\n", text.size() / 1024, peak, peak - before);
  return markdown ? 0 : 1;
}

void BM_CsvTwoMillionRowsPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    setenv(peak_env, "1", 1);
    // popen runs this same binary again through /proc/<pid>/exe, with no benchmark arguments,
    // while the variable is set; it is unset right after, so the parent's own environment stays
    // clean.
    FILE* child = popen(("/proc/" + std::to_string(getpid()) + "/exe").c_str(), "r");
    unsetenv(peak_env);
    long file_kib = 0, peak_kib = 0, growth_kib = 0;
    const bool read = child && std::fscanf(child, "%ld %ld %ld", &file_kib, &peak_kib, &growth_kib) == 3;
    if (child) pclose(child);
    // A zero file size counts as a failed measurement too, which also keeps the ratio below from
    // dividing by zero.
    if (!read || file_kib == 0) {
      state.SkipWithError("peak measurement failed");
      return;
    }
    state.counters["file_MiB"] = static_cast<double>(file_kib) / 1024;
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
    state.counters["growth_MiB"] = static_cast<double>(growth_kib) / 1024;
    // Growth relative to file size, with a target under 3; for example, 16,000 KiB of file and
    // 40,000 KiB of growth gives 2.5.
    state.counters["growth_per_file_byte"] = static_cast<double>(growth_kib) / static_cast<double>(file_kib);
  }
}
BENCHMARK(BM_CsvTwoMillionRowsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This check comes before benchmark::Initialize, so the child process never registers or runs
  // any benchmarks.
  if (std::getenv(peak_env)) return measure_peak();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
