// The grid benchmarks' console report: each figure's row names its anchor,
// and after the run every figure is set beside its anchor as ratios of wall
// and CPU time (medians when the run has repetitions). CPU time is the
// benchmark's: its own thread's unless it measures the whole process.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillmarsh::bench {

struct AnchoredFigure {
    std::string figure;  // benchmark name, with its arguments
    std::string anchor;  // benchmark name of its anchor in the same run
};

class AnchorRatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit AnchorRatioReporter(std::vector<AnchoredFigure> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Figure& f = figures_[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)];
            if (median || !f.median) {
                // Under manual time the CPU column counts the whole loop,
                // not the timed part: left out.
                const bool manual = run.run_name.time_type.find("manual") != std::string::npos;
                f = {run.GetAdjustedRealTime(), manual ? -1 : run.GetAdjustedCPUTime(), median,
                     benchmark::GetTimeUnitString(run.time_unit)};
            }
        }
    }

    void Finalize() override {
        for (const AnchoredFigure& p : pairs_) {
            const auto f = figures_.find(p.figure), a = figures_.find(p.anchor);
            if (f == figures_.end() || a == figures_.end()) continue;
            const Figure& x = f->second;
            const Figure& y = a->second;
            const auto cpu = [](const Figure& v) {
                return v.cpu < 0 ? std::string("CPU -") : fmt::format("CPU {:.3f} {}", v.cpu, v.unit);
            };
            GetOutputStream() << fmt::format(
                "{}: wall {:.3f} {}, {}; anchor {}: wall {:.3f} {}, {}; ratio wall {:.2f}, {}{}\n",
                p.figure, x.wall, x.unit, cpu(x), p.anchor, y.wall, y.unit, cpu(y),
                y.wall > 0 ? x.wall / y.wall : 0.0,
                x.cpu < 0 || y.cpu <= 0 ? std::string("CPU -")
                                        : fmt::format("CPU {:.2f}", x.cpu / y.cpu),
                x.median ? " (medians)" : "");
        }
        ConsoleReporter::Finalize();
    }

private:
    struct Figure {
        double wall = 0;
        double cpu = 0;
        bool median = false;
        std::string unit;
    };
    std::vector<AnchoredFigure> pairs_;
    std::map<std::string, Figure> figures_;
};

// Runs the registered benchmarks with the report above.
inline int runAnchoredBenchmarks(int argc, char** argv, std::vector<AnchoredFigure> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    AnchorRatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace quillmarsh::bench
