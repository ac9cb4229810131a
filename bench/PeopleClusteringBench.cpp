// Grouping 500, 2,000 and 5,000 faces (128-float unit embeddings around 60
// people) by average linkage: the row-minimum agglomeration beside the scan
// of every pair before each merge (the anchor), both in this run, with a
// check that they give the same groups. Usage: bench_PeopleClusteringBench
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "app/search/PeopleEngine.hpp"

namespace {

using namespace quillmarsh;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::vector<float>> faces(int count) {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0, 1);
    std::vector<std::vector<float>> people(60, std::vector<float>(128));
    for (auto& p : people)
        for (auto& x : p) x = noise(random);
    std::vector<std::vector<float>> out;
    for (int i = 0; i < count; ++i) {
        auto v = people[static_cast<std::size_t>(random() % people.size())];
        for (auto& x : v) x += 0.45f * noise(random);
        float norm = 0;
        for (float x : v) norm += x * x;
        for (auto& x : v) x /= std::sqrt(norm);
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace

int main() {
    for (int count : {500, 2000, 5000}) {
        const auto vectors = faces(count);
        const std::vector<int> counts(vectors.size(), 1);
        double t = seconds();
        const auto fast = PeopleEngine::agglomerate(vectors, counts, 0.45f);
        const double ours = seconds() - t;
        t = seconds();
        const auto reference = PeopleEngine::agglomerateByFullScan(vectors, counts, 0.45f);
        const double anchor = seconds() - t;
        fmt::print(
            "{:5} faces: row minima {:9.1f} ms, full scan {:9.1f} ms, {:.1f}x faster, {} "
            "groups, {}\n",
            count, ours * 1000, anchor * 1000, anchor / ours, fast.size(),
            fast == reference ? "same groups" : "GROUPS DIFFER");
    }
    return 0;
}
