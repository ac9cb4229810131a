// Timing helpers of the benchmarks: wall time in milliseconds, the fastest
// and the median of rounds, one printed row of a figure beside its anchor,
// and a check that ends the run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace qmbench {

using BenchClock = std::chrono::steady_clock;

inline double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = BenchClock::now();
    work();
    return msSince(start);
}

// The fastest of `rounds` runs of `body`, in milliseconds.
template <class F>
double fastestOf(F&& body, int rounds = 5) {
    double fastest = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = BenchClock::now();
        body();
        fastest = std::min(fastest, msSince(start));
    }
    return fastest;
}

// One figure beside its anchor, both in milliseconds, their ratio and the budget.
inline void printRow(const char* name, double ours, double anchor, const char* budget,
                     int precision = 3) {
    std::printf("%-48s ours %9.*f ms  anchor %9.*f ms  ratio %5.2f  budget %s\n", name, precision,
                ours, precision, anchor, anchor > 0 ? ours / anchor : 0.0, budget);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// A file of `bytes` pseudo-random bytes (the same ones every run).
inline void writeRandomFile(const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t state = 88172645463325252ULL;
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (auto& c : block) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            c = char(state);
        }
        out.write(block.data(), std::streamsize(block.size()));
    }
}

}  // namespace qmbench
