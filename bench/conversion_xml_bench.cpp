// Reading a 20 MB document.xml out of its package and building the XML tree (targets: at least
// 100 MB/s, peak heap under 4x the XML size). Heap use is measured by counting operator new.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "package/archive.h"
#include "package/xml.h"
#include "zip/zip_builder.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(std::size_t n) {
  const std::size_t now = live_bytes.fetch_add(n) + n;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  // The size is kept in front of the block so delete can count it down.
  auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (!p) throw std::bad_alloc();
  *p = n;
  note_allocation(n);
  return reinterpret_cast<char*>(p) + 16;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  live_bytes.fetch_sub(*base);
  std::free(base);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// Over-aligned requests (the pool resources ask for them) are counted the same way.
void* operator new(std::size_t n, std::align_val_t) { return operator new(n); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

void BM_ReadEntryOnly(benchmark::State& state);
void BM_ParseOnly(benchmark::State& state);

}  // namespace

namespace {

// Paragraphs shaped like a word processor's output: revision ids, properties, runs of text.
std::string document_xml(std::size_t target) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
  std::size_t i = 0;
  while (xml.size() < target) {
    xml += "<w:p w:rsidR=\"00A77B3E\" w:rsidRDefault=\"00A77B3E\"><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr>"
           "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Paragraph ";
    xml += std::to_string(i++);
    xml += " </w:t></w:r><w:r><w:t>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
           "tempor incididunt ut labore et dolore magna aliqua &amp; more.</w:t></w:r></w:p>";
  }
  return xml + "</w:body></w:document>";
}

void BM_ReadAndParseDocumentXml(benchmark::State& state) {
  static const std::string xml = document_xml(20u << 20);
  static const auto package = testsupport::ZipBuilder().add("word/document.xml", xml).build();
  std::size_t worst_peak = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    auto archive = ondrel::package::open_archive(package);
    if (!archive) {
      state.SkipWithError("open failed");
      break;
    }
    auto bytes = ondrel::package::read_entry(*archive, "word/document.xml");
    if (!bytes || !*bytes) {
      state.SkipWithError("read failed");
      break;
    }
    auto tree = ondrel::package::parse_xml(std::move(**bytes));
    if (!tree) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(tree->root().children.size());
    // Large trees live in blocks mapped straight from the kernel, outside operator new: add
    // them on top of the heap peak (an upper bound of the true peak).
    worst_peak = std::max(worst_peak, peak_bytes.load() - before + tree->storage_bytes());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["xml_mb"] = static_cast<double>(xml.size()) / (1 << 20);
  state.counters["peak_heap_per_xml_byte"] = static_cast<double>(worst_peak) / static_cast<double>(xml.size());
}
BENCHMARK(BM_ReadAndParseDocumentXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two halves apart, to see where the time goes.
void BM_ReadEntryOnly(benchmark::State& state) {
  static const std::string xml = document_xml(20u << 20);
  static const auto package = testsupport::ZipBuilder().add("word/document.xml", xml).build();
  for (auto _ : state) {
    auto archive = ondrel::package::open_archive(package);
    auto bytes = ondrel::package::read_entry(*archive, "word/document.xml");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ReadEntryOnly)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  static const std::string xml = document_xml(20u << 20);
  static const auto shared = std::make_shared<const ondrel::Bytes>(xml.begin(), xml.end());
  for (auto _ : state) {
    auto tree = ondrel::package::parse_xml(shared);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
