// Faces found, outlined by 68 landmarks and described by 128-value vectors,
// by the face models of the model helper (`ModelRunner`). Pictures are scaled
// down to `analysisSide` before they are sent; boxes and landmarks come back
// as fractions of the picture given. Any thread; the runner bounds the work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ImageSource.hpp"

namespace platform {

class ModelRunner;

class FaceEngine {
public:
    // Faces smaller than this (pixels of the picture given, the box's longer
    // side) get no vector.
    static constexpr int smallestDescribedFace = 100;
    static constexpr int analysisSide = 640;
    static constexpr int landmarkCount = 68;
    static constexpr int descriptorLength = 128;

    struct Point {
        double x = 0;
        double y = 0;
    };
    struct Face {
        double x = 0;  // box as fractions of the picture, from the top left
        double y = 0;
        double width = 0;
        double height = 0;
        double score = 0;
        int sizePixels = 0;
        std::vector<Point> landmarks;                 // fractions; empty when only counted
        std::optional<std::vector<float>> embedding;  // unit length
    };

    explicit FaceEngine(ModelRunner& runner);

    // The model files the engine needs in the runner's "face-api" folder.
    static const std::vector<std::string>& modelFiles();
    static bool modelsInstalled(const std::filesystem::path& folder);
    // Node.js and the helper are found, and the face models are installed in
    // the program's model folder or still in the helper's packages.
    static bool modelsAvailable();

    // The faces of an upright RGBA picture; none when the models cannot run
    // on it (the helper missing or failing, an empty picture).
    std::optional<std::vector<Face>> detect(const ImageThumbnail& picture);
    // Only the boxes: no landmarks, no vectors.
    std::optional<std::vector<Face>> boxes(const ImageThumbnail& picture);

private:
    std::optional<std::vector<Face>> run(const ImageThumbnail& picture, bool described);

    ModelRunner& runner_;
};

}  // namespace platform
