#pragma once
// What the PDF benchmarks share: the files they run over (the PDFs of --dir FOLDER, else of a
// default folder plus a generated document written for the run), timing, and pdftotext over
// the same files. Header-only; each benchmark is one program.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace pdf_bench {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fastest of `runs` runs: on a shared machine the other runs measure the neighbours.
template <typename Fn>
double seconds_per_run(Fn&& fn, int runs) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || seconds < best) best = seconds;
  }
  return best;
}

struct PdfFolder {
  std::vector<fs::path> files;
  // Arguments left for Google Benchmark, the program name first.
  std::vector<char*> rest;
  fs::path generated;

  PdfFolder() = default;
  PdfFolder(const PdfFolder&) = delete;
  PdfFolder& operator=(const PdfFolder&) = delete;
  ~PdfFolder() {
    if (!generated.empty()) fs::remove(generated);
  }
};

// Reads --dir FOLDER from the arguments; without it the default folder and the generated
// document are used.
inline void open_pdf_folder(PdfFolder& folder, int argc, char** argv, const fs::path& default_dir,
                            const std::function<std::string()>& generate) {
  fs::path dir = default_dir;
  bool generated = true;
  folder.rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dir" && i + 1 < argc) {
      dir = argv[++i];
      generated = false;
    } else {
      folder.rest.push_back(argv[i]);
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".pdf") folder.files.push_back(entry.path());
  }
  if (generated) {
    folder.generated = fs::temp_directory_path() / ("pagewright_bench_" + std::to_string(getpid()) + ".pdf");
    std::ofstream(folder.generated, std::ios::binary) << generate();
    folder.files.push_back(folder.generated);
  }
}

inline bool have_pdftotext() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

// pdftotext with `mode` ("-raw", "-layout") over every file, its text thrown away.
inline void run_pdftotext(const std::vector<fs::path>& files, const char* mode) {
  for (const auto& f : files) {
    std::string cmd = std::string("pdftotext ") + mode + " '" + f.string() + "' /dev/null 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pdftotext failed on %s\n", f.c_str());
  }
}

}  // namespace pdf_bench
