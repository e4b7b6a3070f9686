// Reading a generated PPTX deck and rendering it to Markdown.

#include <benchmark/benchmark.h>

#include <string>

#include "formats/pptx/pptx.h"
#include "formats/pptx/test_deck.h"
#include "render/markdown/render.h"

namespace {

using namespace ondrel::formats::pptx::testing;

// Builds a deck with `slides` slides, each holding a title shape, a body shape of six paragraphs
// and a notes shape; the master's body style gives level 1 and level 2 their own bullet
// characters.
std::vector<std::uint8_t> make_deck(int slides) {
  TestDeck deck;
  deck.master_styles = R"(<p:bodyStyle><a:lvl1pPr><a:buChar char="•"/></a:lvl1pPr><a:lvl2pPr><a:buChar char="-"/></a:lvl2pPr></p:bodyStyle>)";
  for (int s = 0; s < slides; ++s) {
    std::string body;
    for (int i = 0; i < 6; ++i) {
      // Odd indices get lvl="1", so the body alternates between the first and second bullet
      // levels.
      body += para("Point " + std::to_string(i) + " of the slide with a few words of text", i % 2 ? R"(<a:pPr lvl="1"/>)" : "");
    }
    // The second field of each slide is left empty; only the shapes and the notes carry text.
    deck.slides.push_back({shape(R"(type="title")", para("Slide " + std::to_string(s))) + shape(R"(type="body" idx="1")", body),
                           "", shape(R"(type="body" idx="1")", para("Speaker notes for this slide."))});
  }
  return deck.build();
}

void BM_PptxToMarkdown(benchmark::State& state) {
  // The deck is built once, outside the timed loop, so only reading and rendering are measured.
  auto deck = make_deck(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto document = ondrel::formats::pptx::read_pptx(deck);
    // DoNotOptimize keeps the rendered Markdown alive so the render call cannot be dropped.
    benchmark::DoNotOptimize(ondrel::render::markdown::render_markdown(*document));
  }
  // Throughput is counted against the size of the package bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * deck.size()));
}
BENCHMARK(BM_PptxToMarkdown)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
