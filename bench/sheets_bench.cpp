// Converting a generated 100,000-row x 10-column XLSX to Markdown, and the same conversion side
// by side with LibreOffice headless converting the file to CSV: time and peak memory of both,
// and their ratios. The conversion is expected at least ten times faster than LibreOffice's
// and to peak under 150 MB.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "process_status.h"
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

constexpr const char* peak_env = "SHEETS_BENCH_PEAK_INPUT";

// Run in a fresh process (so the high-water mark is its own): reads the file, converts it once
// and prints the process's peak resident size and how far it rose during the conversion, in KiB.
int measure_peak(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const long before = bench::status_kib("VmRSS");
  auto document = ondrel::read_workbook(bytes);
  const std::string markdown = document ? ondrel::render::markdown::render_markdown(*document) : std::string();
  const long peak = bench::status_kib("VmHWM");
  std::printf("%ld %ld\n", peak, peak - before);
  return document ? 0 : 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr const char* command_env = "SHEETS_BENCH_MEASURE_COMMAND";

// Run in a fresh process: runs the shell command and prints whether it succeeded, its wall
// time and the largest resident size among the processes it started, in KiB (what
// /usr/bin/time calls the maximum resident set size). A process forked from the benchmark
// itself would count the benchmark's own pages in that maximum.
int measure_command(const char* command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command);
  const double seconds = seconds_since(start);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("%d %f %ld\n", status == 0 ? 1 : 0, seconds, usage.ru_maxrss);
  return 0;
}

struct CommandCost {
  double seconds;
  double peak_mib;
};

// The benchmark run again as a small process of its own: its output, or none.
std::optional<std::string> run_self(const char* env, const std::string& value) {
  setenv(env, value.c_str(), 1);
  FILE* child = popen(("/proc/" + std::to_string(getpid()) + "/exe").c_str(), "r");
  unsetenv(env);
  if (!child) return std::nullopt;
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
  return pclose(child) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

std::optional<CommandCost> run_measured(const std::string& command) {
  auto output = run_self(command_env, command);
  int ok = 0;
  double seconds = 0;
  long peak_kib = 0;
  if (!output || std::sscanf(output->c_str(), "%d %lf %ld", &ok, &seconds, &peak_kib) != 3 || ok != 1) return std::nullopt;
  return CommandCost{seconds, static_cast<double>(peak_kib) / 1024};
}

struct BenchFiles {
  std::filesystem::path dir;
  std::filesystem::path workbook;
  BenchFiles() : dir(std::filesystem::temp_directory_path() / ("sheets_bench_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    workbook = dir / "big.xlsx";
    std::ofstream out(workbook, std::ios::binary);
    const Workbook& book = ::workbook();
    out.write(reinterpret_cast<const char*>(book.package.data()), static_cast<std::streamsize>(book.package.size()));
  }
  ~BenchFiles() { std::filesystem::remove_all(dir); }
};

// Ours against LibreOffice on the same file, side by side: conversion time (ours the best of
// three, LibreOffice's the better of two after a warm-up that creates its profile) and peak
// resident size (each measured in a process of its own), with their ratios. LibreOffice's
// --convert-to csv is the only other workbook reader on the machine; without soffice only our
// figures are given.
void BM_XlsxAgainstLibreOffice(benchmark::State& state) {
  const Workbook& book = workbook();
  const BenchFiles files;
  for (auto _ : state) {
    double ours = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      auto document = ondrel::read_workbook(book.package);
      if (!document) {
        state.SkipWithError(document.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
      ours = std::min(ours, seconds_since(start));
    }
    auto peak = run_self(peak_env, files.workbook.string());
    long peak_kib = -1, growth_kib = -1;
    if (!peak || std::sscanf(peak->c_str(), "%ld %ld", &peak_kib, &growth_kib) != 2) {
      state.SkipWithError("peak measurement failed");
      return;
    }
    const double ours_peak = static_cast<double>(peak_kib) / 1024;
    state.counters["ours_ms"] = ours * 1000;
    state.counters["ours_peak_MiB"] = ours_peak;
    state.counters["ours_growth_MiB"] = static_cast<double>(growth_kib) / 1024;

    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
      state.SetLabel("soffice is not installed: no LibreOffice figures");
      continue;
    }
    auto soffice = [&](const std::filesystem::path& input, const std::filesystem::path& outdir) {
      return "HOME='" + files.dir.string() + "' soffice --headless --convert-to csv --outdir '" + outdir.string() +
             "' '" + input.string() + "' >/dev/null 2>&1";
    };
    const auto warm_input = files.dir / "warm.csv";
    std::ofstream(warm_input) << "a,b\n1,2\n";
    run_measured(soffice(warm_input, files.dir / "warm"));
    std::optional<CommandCost> office;
    for (int run = 0; run < 2; ++run) {
      auto cost = run_measured(soffice(files.workbook, files.dir));
      if (!cost || !std::filesystem::exists(files.dir / "big.csv")) {
        state.SkipWithError("soffice failed");
        return;
      }
      if (!office || cost->seconds < office->seconds) office = cost;
    }
    state.counters["libreoffice_ms"] = office->seconds * 1000;
    state.counters["libreoffice_peak_MiB"] = office->peak_mib;
    state.counters["times_faster"] = office->seconds / ours;
    state.counters["peak_ratio"] = ours_peak / office->peak_mib;
  }
}
BENCHMARK(BM_XlsxAgainstLibreOffice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv(peak_env)) return measure_peak(path);
  if (const char* command = std::getenv(command_env)) return measure_command(command);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
