// The book layout's row search against a bare anchor, as a ratio:
// - bestRows over 17 spreads (33 pages: 65,536 ways of breaking them into
//   rows, the most it tries) against a bare loop over the same 65,536 break
//   masks that only sums each row's width, the least any such search must do.
//
//   bench_BookLayoutBench [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "app/viewers/BookLayout.hpp"

namespace {

namespace VDR = quillmarsh::VectorDocumentRenderer;

constexpr int pages = 33;
constexpr double aspect = 0.75;

void BM_BestRowsSeventeenSpreads(benchmark::State& state) {
    const auto spreads = VDR::spreads(pages);
    for (auto _ : state) {
        auto best = VDR::bestRows(spreads, aspect, 4096, 2304, 10, 4);
        benchmark::DoNotOptimize(best.slotHeight);
    }
    state.counters["spreads"] = static_cast<double>(spreads.size());
}
BENCHMARK(BM_BestRowsSeventeenSpreads)->Unit(benchmark::kMicrosecond);

void BM_AnchorSumRowWidthsOfEveryBreak(benchmark::State& state) {
    const auto spreads = VDR::spreads(pages);
    const std::uint32_t masks = 1u << 16;
    for (auto _ : state) {
        double widest = 0;
        for (std::uint32_t mask = 0; mask < masks; ++mask) {
            double row = 0;
            for (std::size_t i = 0; i < spreads.size(); ++i) {
                row += static_cast<double>(spreads[i].size()) * aspect;
                if (i + 1 < spreads.size() && (mask >> i & 1u)) {
                    widest = std::max(widest, row);
                    row = 0;
                }
            }
            widest = std::max(widest, row);
        }
        benchmark::DoNotOptimize(widest);
    }
}
BENCHMARK(BM_AnchorSumRowWidthsOfEveryBreak)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
