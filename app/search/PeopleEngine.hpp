// The face engine's side that the rest of the program relies on: whether its
// two models are installed, the face record it gives, the byte form of an
// embedding, and the grouping of faces by their average similarity. Pure
// functions and a test of files; any thread. Distances are 1 - the average
// dot product of two groups' unit vectors, in 32-bit floats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quillmarsh {

struct PeopleFace {
    double x = 0;  // box as fractions of the image the engine was given, from the top left
    double y = 0;
    double width = 0;
    double height = 0;
    double score = 0;
    int sizePixels = 0;
    std::optional<std::vector<float>> embedding;
};

namespace PeopleEngine {

// The face engine's models in the model helper's folder ("Models/face-api"
// of the data folder, installed there from the helper's packages).
std::filesystem::path modelFolder();
// Every model file of the face engine is in the folder.
bool modelsAvailable(const std::filesystem::path& folder);
// The people features are offered: the model helper can run and the face
// models are installed, or its packages hold them to be installed at its start.
bool modelsAvailable();

// Little-endian 32-bit floats, no header; none for an empty blob or one whose
// length is not a multiple of 4.
std::optional<std::vector<float>> embedding(const std::vector<std::uint8_t>& blob);
std::vector<std::uint8_t> embeddingBlob(const std::vector<float>& vector);

// Groups of sums `a` and `b` with `na` and `nb` members (at least 1); the
// largest float when the lengths differ or are empty.
float groupDistance(const std::vector<float>& a, int na, const std::vector<float>& b, int nb);

// Whether the groups with these member indexes may be merged.
using MergeVeto = std::function<bool(const std::vector<int>&, const std::vector<int>&)>;

// Average linkage: merges the nearest pair of groups (the first pair in index
// order on equal distances) while it is nearer than the threshold and the
// veto lets it; a refused pair waits until one of its groups grows. Returns
// the member lists of the groups left, in index order. Keeps the least
// distance of each row, so a merge costs one row instead of a scan of all pairs.
std::vector<std::vector<int>> agglomerate(std::vector<std::vector<float>> vectors,
                                          const std::vector<int>& counts, float threshold,
                                          const MergeVeto& mayMerge = {});
// The same grouping by a scan of every pair before each merge: the reference
// the tests and the benchmark hold agglomerate() to.
std::vector<std::vector<int>> agglomerateByFullScan(std::vector<std::vector<float>> vectors,
                                                    const std::vector<int>& counts, float threshold,
                                                    const MergeVeto& mayMerge = {});

}  // namespace PeopleEngine
}  // namespace quillmarsh
