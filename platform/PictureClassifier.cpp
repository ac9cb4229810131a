/*
 * Sends a scaled-down copy of the picture to the runner and reads its answer as a flat run of
 * number pairs, a class index followed by a score. Pairs that name no class or score too low are
 * dropped, and the rest become observations in the order of the answer. Nothing is sorted or
 * merged here.
 */
#include "platform/PictureClassifier.hpp"

#include <cmath>

#include "platform/ModelRunner.hpp"

namespace platform {

// An entry's position is the class index the detector answers with, so the order must not change:
// index 16 is "dog".
const std::array<std::string_view, 80>& PictureClassifier::classNames() {
    static constexpr std::array<std::string_view, 80> names = {
        "person",        "bicycle",      "car",           "motorcycle",    "airplane",
        "bus",           "train",        "truck",         "boat",          "traffic light",
        "fire hydrant",  "stop sign",    "parking meter", "bench",         "bird",
        "cat",           "dog",          "horse",         "sheep",         "cow",
        "elephant",      "bear",         "zebra",         "giraffe",       "backpack",
        "umbrella",      "handbag",      "tie",           "suitcase",      "frisbee",
        "skis",          "snowboard",    "sports ball",   "kite",          "baseball bat",
        "baseball glove", "skateboard",  "surfboard",     "tennis racket", "bottle",
        "wine glass",    "cup",          "fork",          "knife",         "spoon",
        "bowl",          "banana",       "apple",         "sandwich",      "orange",
        "broccoli",      "carrot",       "hot dog",       "pizza",         "donut",
        "cake",          "chair",        "couch",         "potted plant",  "bed",
        "dining table",  "toilet",       "tv",            "laptop",        "mouse",
        "remote",        "keyboard",     "cell phone",    "microwave",     "oven",
        "toaster",       "sink",         "refrigerator",  "book",          "clock",
        "vase",          "scissors",     "teddy bear",    "hair drier",    "toothbrush",
    };
    return names;
}

bool PictureClassifier::modelsInstalled(const std::filesystem::path& folder) {
    return modelFilesPresent(folder, {"centernet.json", "centernet.bin"});
}

// Only a reference is kept, so the runner must outlive the classifier.
PictureClassifier::PictureClassifier(ModelRunner& runner) : runner_(runner) {}

std::optional<std::vector<PictureClassifier::Observation>> PictureClassifier::classify(
    const ImageThumbnail& picture) {
    const auto sent = ModelPicture::fromRGBA(picture, analysisSide);
    if (!sent) return std::nullopt;
    const auto answer = runner_.run("objects", *sent);
    // An odd count cannot be split into pairs, so the whole answer counts as failed. An empty one
    // passes and gives an empty list, not none.
    if (!answer || answer->size() % 2 != 0) return std::nullopt;
    std::vector<Observation> found;
    for (std::size_t i = 0; i < answer->size(); i += 2) {
        const float kind = (*answer)[i];
        const float score = (*answer)[i + 1];
        // Both ranges are tested in negated form so that NaN, which fails every comparison, is
        // skipped too. A kind of 16.5 or 80 is dropped before it can be used as an index.
        if (!(kind >= 0 && kind < 80) || kind != std::floor(kind) || !(score >= minimumScore)) continue;
        found.push_back({classNames()[static_cast<std::size_t>(kind)], score});
    }
    return found;
}

}  // namespace platform
