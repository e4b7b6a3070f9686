// The citation guard over a long streamed answer: the whole stream must stay linear in the
// answer's length (target: a 200 KB answer in 20-byte pieces in well under 5 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "citation/guard.h"

namespace {

// Mixed Chinese and English prose with markers of every form, some disallowed, and a fenced
// code block now and then.
std::string make_answer(size_t bytes) {
  const char* paragraphs[] = {
      "Residual connections ease the optimisation of very deep networks [1], and the effect holds "
      "across datasets [2, 3].\n",
      "该方法在小样本条件下依然稳定【4】，但在噪声较大时性能下降明显［5］，作者在附录中给出了解释 [片段 6]。\n",
      "Earlier work reported the opposite trend [7] while a later replication [99] could not confirm it.\n",
      "```python\nscores = model(x)[0]\n```\n",
      "综合来看，上述结论需要结合实验设置理解 [1、2] 并注意数据来源差异 [12]。\n\n",
  };
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) out += paragraphs[i % std::size(paragraphs)];
  out.resize(bytes);
  return out;
}

void BM_GuardStream(benchmark::State& state) {
  const std::string answer = make_answer(static_cast<size_t>(state.range(0)));
  constexpr size_t kPiece = 20;
  auto valid = [](int n) { return n >= 1 && n <= 12; };
  for (auto _ : state) {
    quillary::citation::Guard guard(valid);
    size_t emitted = 0;
    for (size_t i = 0; i < answer.size(); i += kPiece) {
      emitted += guard.Feed(std::string_view(answer).substr(i, kPiece)).size();
    }
    benchmark::DoNotOptimize(emitted);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_GuardFinalRewrite(benchmark::State& state) {
  const std::string answer = make_answer(200 << 10);
  quillary::citation::Guard guard([](int n) { return n >= 1 && n <= 12; });
  for (auto _ : state) {
    std::string final_text = guard.Rewrite(answer);
    benchmark::DoNotOptimize(final_text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_GuardFinalRewrite)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GuardStream)->Arg(50 << 10)->Arg(100 << 10)->Arg(200 << 10)->Arg(400 << 10)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
