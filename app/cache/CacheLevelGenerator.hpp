// Level generation: an image's levels made from a developed source the
// launch hooks offer, a larger cached level, a document's render, the develop
// engine or the image decoder, drawn, written and recorded in the level
// store. It owns the develop engine and the pause that watches a young file;
// it has no lock of its own and runs on the calling thread (the processing
// queue). The source facts, the written
// level's check and the log are the owner's `CacheFacts`; the render
// observer comes from the launch hooks.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheFacts.hpp"
#include "app/cache/CacheLaunchHooks.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheLevelGenerator {
public:
    // The RAW develop engine: the image developed and scaled to each size
    // (long edge), or an error text. Absent: no engine, the platform decoder
    // makes every level.
    using DevelopEngine = std::function<std::expected<std::map<int, BitmapImage>, std::string>(
        const platform::URL& sourceURL, const std::vector<int>& sizes,
        const XMPTransformState& state)>;

    struct Produced {
        platform::URL url;
        bool madeNow = false;
    };

    // `pause` blocks the calling thread while a young file is watched for growth.
    CacheLevelGenerator(CacheLevelStore& levels, const CacheLaunchHooks& launchHooks,
                        DevelopEngine engine, std::function<void(double seconds)> pause,
                        CacheFacts facts);
    CacheLevelGenerator(const CacheLevelGenerator&) = delete;
    CacheLevelGenerator& operator=(const CacheLevelGenerator&) = delete;

    // RAW files always, vector documents and undecodable kinds never, the
    // rest when the state asks for a develop.
    static bool takesDevelopPath(const platform::URL& imageURL, const XMPTransformState& state);
    // Sizes drawn largest first, each from the previous, truncating every step;
    // a size above the image's long edge gets none; one not larger than the
    // current image gets that image itself.
    static std::map<int, LevelImage> drawLevelImage(const LevelImage& image,
                                                    std::vector<int> sizes);
    // The image mirrored and turned, both of its planes when it is deep; none
    // when it cannot be.
    static LevelImage orientedLevel(const LevelImage& image, bool mirrored, int quarterTurnsCW);
    // The image turned by the user's rotation of its file (itself when none).
    static LevelImage applyUserRotation(LevelImage image, const platform::URL& imageURL);

    // The name of the colour space the decoder turns the file's pixels from
    // into sRGB: the embedded profile's description, or the colour model of
    // a file without profile; none when the pixels are sRGB already.
    static std::optional<std::string> convertedColorSpace(const platform::URL& imageURL);

    // A download's name, a young file that is empty or still growing.
    bool isSourceStillArriving(const platform::URL& imageURL) const;
    // sourceStillArriving (logged, unless this version was given up on
    // already) for a source still arriving; none for a complete one.
    std::optional<CacheFailure> requireCompleteSource(const platform::URL& imageURL) const;

    // The level written and recorded; true when drawn from a larger cached
    // level, the develop engine or the decoder's thumbnail.
    std::expected<std::pair<platform::URL, bool>, CacheFailure> generateLevel(
        const platform::URL& imageURL, CacheLevel level, const XMPTransformState& state);
    // The valid levels as they are, the missing ones made together.
    std::expected<std::map<CacheLevel, Produced>, CacheFailure> levelsForBatch(
        const platform::URL& imageURL, const std::vector<CacheLevel>& levels,
        const XMPTransformState& state);

private:
    std::expected<std::map<CacheLevel, Produced>, CacheFailure> generateLevels(
        const platform::URL& imageURL, const std::vector<CacheLevel>& levels,
        const XMPTransformState& state);
    std::expected<platform::URL, CacheFailure> storeLevel(const LevelImage& image,
                                                          const platform::URL& imageURL,
                                                          CacheLevel level,
                                                          const XMPTransformState& state);
    std::optional<std::map<int, LevelImage>> developed(const platform::URL& imageURL,
                                                       const std::vector<int>& sizes,
                                                       const XMPTransformState& state);
    void log(std::string message) const { facts_.log(std::move(message)); }
    void logColorConversion(const std::optional<std::string>& colorSpace,
                            const std::string& label) const;

    CacheLevelStore& levels_;
    const CacheLaunchHooks& launchHooks_;
    const DevelopEngine engine_;
    const std::function<void(double)> pause_;
    const CacheFacts facts_;
};

}  // namespace quillmarsh
