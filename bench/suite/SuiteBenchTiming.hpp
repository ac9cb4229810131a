// Timing helpers of the suite benchmarks: wall time of one piece of work in
// milliseconds, the median of rounds, and a check that ends the run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace suitebench {

inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

inline double median(std::vector<double> values) {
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

}  // namespace suitebench
