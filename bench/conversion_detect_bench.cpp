// Format detection of large inputs: it must read only what it needs (target: under 1 ms for a
// 50 MB file of any container).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/detect.h"
#include "ole/ole_builder.h"
#include "zip/zip_builder.h"

namespace {

// 50 << 20 is 52,428,800 bytes, shared by every input below.
constexpr std::size_t file_size = 50u << 20;

// The noise entry is added stored rather than compressed, so the package really holds the full 50
// MiB, and it sits between the two package XML parts and word/document.xml.
std::vector<std::uint8_t> big_docx() {
  std::string noise(file_size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : noise) {  // incompressible, so the package really is 50 MB
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return testsupport::ZipBuilder()
      .add("[Content_Types].xml",
           "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Override "
           "PartName='/word/document.xml' ContentType='application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'/></Types>")
      .add("_rels/.rels",
           "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship "
           "Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' "
           "Target='word/document.xml'/></Relationships>")
      .add("word/media/noise.bin", noise, testsupport::opts().stored())
      .add("word/document.xml", "<w:document/>")
      .build();
}

// Every iteration checks the result; a wrong format marks the benchmark as errored but the loop
// keeps running, and input_mb reports the input size in MiB.
void detect(benchmark::State& state, const std::vector<std::uint8_t>& input, ondrel::InputFormat expected) {
  for (auto _ : state) {
    auto format = ondrel::detect_format(input);
    if (format != expected) state.SkipWithError("wrong format");
    benchmark::DoNotOptimize(format);
  }
  state.counters["input_mb"] = static_cast<double>(input.size()) / (1 << 20);
}

void BM_DetectDocx50MB(benchmark::State& state) {
  static const auto input = big_docx();
  detect(state, input, ondrel::InputFormat::docx);
}
BENCHMARK(BM_DetectDocx50MB)->Unit(benchmark::kMicrosecond);

void BM_DetectPdf50MB(benchmark::State& state) {
  // The PDF header starts at offset 100 rather than 0, and every other byte is a space, so
  // detection has to find a header that does not open the file.
  static const auto input = [] {
    std::vector<std::uint8_t> v(file_size, ' ');
    std::string header = "%PDF-1.7\n";
    std::copy(header.begin(), header.end(), v.begin() + 100);
    return v;
  }();
  detect(state, input, ondrel::InputFormat::pdf);
}
BENCHMARK(BM_DetectPdf50MB)->Unit(benchmark::kMicrosecond);

void BM_DetectOle50MB(benchmark::State& state) {
  // An OLE compound file with a 50 MiB "Data" stream next to a one-byte "WordDocument" stream,
  // expected to be detected as doc.
  static const auto input = testsupport::build_ole({{"Data", std::string(file_size, 'd')}, {"WordDocument", "w"}});
  detect(state, input, ondrel::InputFormat::doc);
}
BENCHMARK(BM_DetectOle50MB)->Unit(benchmark::kMicrosecond);

void BM_DetectUnknown50MB(benchmark::State& state) {
  // No format is expected here, so only the time is measured, not the result.
  static const std::vector<std::uint8_t> input(file_size, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(ondrel::detect_format(input));
}
BENCHMARK(BM_DetectUnknown50MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
