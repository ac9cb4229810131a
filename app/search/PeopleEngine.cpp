#include "app/search/PeopleEngine.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>

#include "platform/FaceEngine.hpp"
#include "platform/ModelRunner.hpp"

namespace quillmarsh::PeopleEngine {

std::filesystem::path modelFolder() {
    return platform::ModelRunner::defaultOptions().models / "face-api";
}

bool modelsAvailable(const std::filesystem::path& folder) {
    return platform::FaceEngine::modelsInstalled(folder);
}

bool modelsAvailable() {
    return platform::FaceEngine::modelsAvailable();
}

std::optional<std::vector<float>> embedding(const std::vector<std::uint8_t>& blob) {
    if (blob.empty() || blob.size() % 4 != 0) return std::nullopt;
    std::vector<float> out(blob.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto* p = &blob[i * 4];
        out[i] = std::bit_cast<float>(
            static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    return out;
}

std::vector<std::uint8_t> embeddingBlob(const std::vector<float>& vector) {
    std::vector<std::uint8_t> out;
    out.reserve(vector.size() * 4);
    for (float v : vector) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return out;
}

float groupDistance(const std::vector<float>& a, int na, const std::vector<float>& b, int nb) {
    if (a.empty() || a.size() != b.size()) return FLT_MAX;
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    return 1.0f - dot / (static_cast<float>(std::max(na, 1)) * static_cast<float>(std::max(nb, 1)));
}

namespace {

// The groups of one agglomeration and the distances of their pairs (i < j),
// kept as the upper triangle of the matrix.
struct Groups {
    Groups(std::vector<std::vector<float>> v, const std::vector<int>& counts)
        : n(static_cast<int>(v.size())), vectors(std::move(v)), active(vectors.size(), true) {
        members.resize(vectors.size());
        sizes.resize(vectors.size());
        for (int i = 0; i < n; ++i) {
            members[static_cast<std::size_t>(i)] = {i};
            sizes[static_cast<std::size_t>(i)] = std::max(
                i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 1, 1);
        }
        distances.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) at(i, j) = pair(i, j);
    }
    float& at(int i, int j) {
        const auto row = static_cast<std::size_t>(i);
        return distances[row * static_cast<std::size_t>(2 * n - i - 1) / 2 +
                         static_cast<std::size_t>(j - i - 1)];
    }
    float pair(int i, int j) const {
        return groupDistance(
            vectors[static_cast<std::size_t>(i)], sizes[static_cast<std::size_t>(i)],
            vectors[static_cast<std::size_t>(j)], sizes[static_cast<std::size_t>(j)]);
    }
    void merge(int i, int j) {
        auto& into = members[static_cast<std::size_t>(i)];
        auto& from = members[static_cast<std::size_t>(j)];
        into.insert(into.end(), from.begin(), from.end());
        from.clear();
        auto& sum = vectors[static_cast<std::size_t>(i)];
        const auto& add = vectors[static_cast<std::size_t>(j)];
        if (sum.size() == add.size())
            for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += add[k];
        sizes[static_cast<std::size_t>(i)] += sizes[static_cast<std::size_t>(j)];
        vectors[static_cast<std::size_t>(j)].clear();
        active[static_cast<std::size_t>(j)] = false;
        for (int k = 0; k < n; ++k)
            if (k != i && active[static_cast<std::size_t>(k)]) {
                const float d = pair(i, k);
                if (k < i)
                    at(k, i) = d;
                else
                    at(i, k) = d;
            }
    }
    std::vector<std::vector<int>> result() const {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < n; ++i)
            if (active[static_cast<std::size_t>(i)])
                out.push_back(members[static_cast<std::size_t>(i)]);
        return out;
    }

    int n;
    std::vector<std::vector<float>> vectors;
    std::vector<bool> active;
    std::vector<std::vector<int>> members;
    std::vector<int> sizes;
    std::vector<float> distances;
};

}  // namespace

std::vector<std::vector<int>> agglomerateByFullScan(std::vector<std::vector<float>> vectors,
                                                    const std::vector<int>& counts, float threshold,
                                                    const MergeVeto& mayMerge) {
    if (vectors.empty()) return {};
    Groups g(std::move(vectors), counts);
    for (;;) {
        int bi = -1, bj = -1;
        float best = threshold;
        for (int i = 0; i < g.n; ++i) {
            if (!g.active[static_cast<std::size_t>(i)]) continue;
            for (int j = i + 1; j < g.n; ++j)
                if (g.active[static_cast<std::size_t>(j)] && g.at(i, j) < best) {
                    best = g.at(i, j);
                    bi = i;
                    bj = j;
                }
        }
        if (bi < 0) return g.result();
        if (mayMerge && !mayMerge(g.members[static_cast<std::size_t>(bi)],
                                  g.members[static_cast<std::size_t>(bj)])) {
            g.at(bi, bj) = FLT_MAX;
            continue;
        }
        g.merge(bi, bj);
    }
}

std::vector<std::vector<int>> agglomerate(std::vector<std::vector<float>> vectors,
                                          const std::vector<int>& counts, float threshold,
                                          const MergeVeto& mayMerge) {
    if (vectors.empty()) return {};
    Groups g(std::move(vectors), counts);
    // For each active row i: the least distance to an active j > i, the
    // first such j on equal distances. The first row with the least of these
    // is the pair a full scan in index order would find.
    std::vector<float> rowBest(static_cast<std::size_t>(g.n), FLT_MAX);
    std::vector<int> rowAt(static_cast<std::size_t>(g.n), -1);
    auto rescan = [&](int i) {
        float best = FLT_MAX;
        int at = -1;
        for (int j = i + 1; j < g.n; ++j)
            if (g.active[static_cast<std::size_t>(j)] && (at < 0 || g.at(i, j) < best)) {
                best = g.at(i, j);
                at = j;
            }
        rowBest[static_cast<std::size_t>(i)] = best;
        rowAt[static_cast<std::size_t>(i)] = at;
    };
    for (int i = 0; i < g.n; ++i) rescan(i);
    for (;;) {
        int bi = -1;
        float best = threshold;
        for (int i = 0; i < g.n; ++i)
            if (g.active[static_cast<std::size_t>(i)] && rowAt[static_cast<std::size_t>(i)] >= 0 &&
                rowBest[static_cast<std::size_t>(i)] < best) {
                best = rowBest[static_cast<std::size_t>(i)];
                bi = i;
            }
        if (bi < 0) return g.result();
        const int bj = rowAt[static_cast<std::size_t>(bi)];
        if (mayMerge && !mayMerge(g.members[static_cast<std::size_t>(bi)],
                                  g.members[static_cast<std::size_t>(bj)])) {
            g.at(bi, bj) = FLT_MAX;
            rescan(bi);
            continue;
        }
        g.merge(bi, bj);
        rescan(bi);
        // Rows above that pointed at either group, or whose distance to the
        // grown group changed, are brought up to date.
        for (int k = 0; k < bi; ++k) {
            if (!g.active[static_cast<std::size_t>(k)]) continue;
            const int at = rowAt[static_cast<std::size_t>(k)];
            const float d = g.at(k, bi);
            if (at == bj || at == bi)
                rescan(k);
            else if (d < rowBest[static_cast<std::size_t>(k)] ||
                     (d == rowBest[static_cast<std::size_t>(k)] && bi < at)) {
                rowBest[static_cast<std::size_t>(k)] = d;
                rowAt[static_cast<std::size_t>(k)] = bi;
            }
        }
        for (int k = bi + 1; k < bj; ++k)
            if (g.active[static_cast<std::size_t>(k)] && rowAt[static_cast<std::size_t>(k)] == bj)
                rescan(k);
    }
}

}  // namespace quillmarsh::PeopleEngine
