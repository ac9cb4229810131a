// A scene of the benchmark tree's shape (20 × 10 × 10 folders of 50 files,
// largest first at every level) for the layout and painting benchmarks.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "app/spacemap/SpaceMapLayout.hpp"

namespace spacemapbench {

// Builds the scene in memory from one running serial number, so every call yields the same names,
// families and byte counts without touching the disk. Each folder is completed from the bottom up:
// children added, bytes summed, children sorted, and only then moved into its parent. The layout
// benchmark focuses on /t/A3/B2/C1, so the paths made here must keep that form.
inline quillmarsh::SpaceMapSceneEntry sceneOfT1() {
    using quillmarsh::SpaceMapSceneEntry;
    SpaceMapSceneEntry root;
    int serial = 0;
    auto folder = [](std::string path) {
        SpaceMapSceneEntry e;
        // The name is cut out before the path is moved from; "/t/A3" gives "A3".
        e.name = path.substr(path.find_last_of('/') + 1);
        e.path = std::move(path);
        e.isDir = true;
        e.sizeText = "1.2 GB";
        e.family = 6;
        return e;
    };
    for (int a = 0; a < 20; ++a) {
        auto A = folder("/t/A" + std::to_string(a));
        for (int b = 0; b < 10; ++b) {
            auto B = folder(A.path + "/B" + std::to_string(b));
            for (int c = 0; c < 10; ++c) {
                auto C = folder(B.path + "/C" + std::to_string(c));
                for (int i = 0; i < 50; ++i, ++serial) {
                    SpaceMapSceneEntry f;
                    f.name = "IMG_" + std::to_string(serial) + ".CR2";
                    f.path = C.path + "/" + f.name;
                    // Files cycle through families 0 to 5, which leaves 6 to the folders alone.
                    f.family = serial % 6;
                    f.sizeText = "24.5 MB";
                    // Serial 6000 gives 47,514,000, which wraps to 7,514,000 and ends as 7,515,000
                    // bytes.
                    f.bytes = 1000 + static_cast<std::uint64_t>((serial * 7919L) % 40'000'000);
                    C.bytes += f.bytes;
                    C.children.push_back(std::move(f));
                }
                std::ranges::sort(C.children, std::greater{}, &SpaceMapSceneEntry::bytes);
                B.bytes += C.bytes;
                B.children.push_back(std::move(C));
            }
            std::ranges::sort(B.children, std::greater{}, &SpaceMapSceneEntry::bytes);
            A.bytes += B.bytes;
            A.children.push_back(std::move(B));
        }
        std::ranges::sort(A.children, std::greater{}, &SpaceMapSceneEntry::bytes);
        root.children.push_back(std::move(A));
    }
    std::ranges::sort(root.children, std::greater{}, &SpaceMapSceneEntry::bytes);
    return root;
}

}  // namespace spacemapbench
