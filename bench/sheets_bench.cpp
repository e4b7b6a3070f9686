// Converting a 100,000-row x 10-column XLSX to Markdown, and LibreOffice headless converting
// the same file to CSV (the only other workbook reader on the machine). The memory benchmark
// converts once in a child process and reports its peak resident size over the size of the
// unpacked sheet XML.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/sheet/workbook.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace {

constexpr int rows = 100'000;
constexpr int columns = 10;

struct Workbook {
  std::vector<std::uint8_t> package;
  std::size_t sheet_xml_bytes = 0;
};

const Workbook& workbook() {
  static const Workbook book = [] {
    std::string sheet = "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>";
    std::string strings = "<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>";
    for (int i = 0; i < 1000; ++i) strings += "<si><t>name " + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    auto column_name = [](int c) { return std::string(1, static_cast<char>('A' + c)); };
    for (int r = 1; r <= rows; ++r) {
      sheet += "<row r='" + std::to_string(r) + "'>";
      for (int c = 0; c < columns; ++c) {
        const std::string ref = column_name(c) + std::to_string(r);
        if (c == 0) {
          sheet += "<c r='" + ref + "' t='s'><v>" + std::to_string(r % 1000) + "</v></c>";
        } else if (c == 1) {
          sheet += "<c r='" + ref + "' s='1'><v>" + std::to_string(40000 + r % 3000) + "</v></c>";
        } else {
          sheet += "<c r='" + ref + "' s='2'><v>" + std::to_string(r * 1.25 + c) + "</v></c>";
        }
      }
      sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    testsupport::ZipBuilder zip;
    zip.add("[Content_Types].xml",
            "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
            "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
            "<Default Extension='xml' ContentType='application/xml'/>"
            "<Override PartName='/xl/workbook.xml' "
            "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/>"
            "<Override PartName='/xl/worksheets/sheet1.xml' "
            "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'/>"
            "<Override PartName='/xl/sharedStrings.xml' "
            "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml'/>"
            "<Override PartName='/xl/styles.xml' "
            "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml'/></Types>");
    zip.add("_rels/.rels", "<Relationships xmlns='" + rels_ns + "'><Relationship Id='rId1' Type='" + type +
                               "officeDocument' Target='xl/workbook.xml'/></Relationships>");
    zip.add("xl/workbook.xml",
            "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
            "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
            "<sheets><sheet name='Data' sheetId='1' r:id='rId1'/></sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns='" + rels_ns + "'><Relationship Id='rId1' Type='" + type +
                "worksheet' Target='worksheets/sheet1.xml'/><Relationship Id='rId2' Type='" + type +
                "sharedStrings' Target='sharedStrings.xml'/><Relationship Id='rId3' Type='" + type +
                "styles' Target='styles.xml'/></Relationships>");
    zip.add("xl/styles.xml",
            "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
            "<cellXfs count='3'><xf numFmtId='0'/><xf numFmtId='14'/><xf numFmtId='4'/></cellXfs></styleSheet>");
    zip.add("xl/sharedStrings.xml", strings);
    zip.add("xl/worksheets/sheet1.xml", sheet);
    return Workbook{zip.build(), sheet.size()};
  }();
  return book;
}

void BM_ConvertXlsx(benchmark::State& state) {
  const Workbook& book = workbook();
  for (auto _ : state) {
    auto document = ondrel::read_workbook(book.package);
    if (!document) {
      state.SkipWithError(document.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
  }
  state.counters["sheet_xml_MiB"] = static_cast<double>(book.sheet_xml_bytes) / (1 << 20);
}
BENCHMARK(BM_ConvertXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reading alone, without the Markdown rendering.
void BM_ReadXlsx(benchmark::State& state) {
  const Workbook& book = workbook();
  for (auto _ : state) {
    auto document = ondrel::read_workbook(book.package);
    if (!document) {
      state.SkipWithError(document.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(document->blocks.size());
  }
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

constexpr const char* peak_env = "SHEETS_BENCH_PEAK_INPUT";

// Run in a fresh process (so the high-water mark is its own): converts the file once and
// prints how far the resident size rose above its size before the conversion, in KiB.
int measure_peak(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const long before = status_kib("VmRSS");
  auto document = ondrel::read_workbook(bytes);
  const std::string markdown = document ? ondrel::render::markdown::render_markdown(*document) : std::string();
  std::printf("%ld\n", status_kib("VmHWM") - before);
  return document ? 0 : 1;
}

void BM_ConvertXlsxPeakMemory(benchmark::State& state) {
  const Workbook& book = workbook();
  const auto path = std::filesystem::temp_directory_path() / ("sheets_bench_peak_" + std::to_string(getpid()) + ".xlsx");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(book.package.data()), static_cast<std::streamsize>(book.package.size()));
  }
  for (auto _ : state) {
    const std::string command = std::string(peak_env) + "='" + path.string() + "' /proc/" + std::to_string(getpid()) + "/exe";
    FILE* child = popen(command.c_str(), "r");
    long growth_kib = -1;
    if (!child || std::fscanf(child, "%ld", &growth_kib) != 1) state.SkipWithError("peak measurement failed");
    if (child) pclose(child);
    state.counters["peak_growth_MiB"] = static_cast<double>(growth_kib) / 1024;
    state.counters["peak_over_sheet_xml"] = static_cast<double>(growth_kib) * 1024 / static_cast<double>(book.sheet_xml_bytes);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ConvertXlsxPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibreOfficeToCsv(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("sheets_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto input = dir / "big.xlsx";
  {
    const Workbook& book = workbook();
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(book.package.data()), static_cast<std::streamsize>(book.package.size()));
  }
  const std::string command = "HOME='" + dir.string() + "' soffice --headless --convert-to csv --outdir '" +
                              dir.string() + "' '" + input.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LibreOfficeToCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv(peak_env)) return measure_peak(path);
  if (const char* path = std::getenv("SHEETS_BENCH_SAVE")) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(workbook().package.data()), static_cast<std::streamsize>(workbook().package.size()));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
