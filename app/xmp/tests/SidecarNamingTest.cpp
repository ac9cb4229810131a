/*
 * Tests how an image's sidecar is chosen from the names in its folder. Names plays the folder and
 * answers the questions sidecarName asks; its lookup of numbered copies goes through servedBases,
 * which has a test of its own, so a change there also moves the results of the table test. The
 * last test fixes which extensions count as RAW, the check that hasRawStem relies on.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/xmp/SidecarNaming.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::sidecar {
namespace {

// A folder given by its names; RAW stems and copies found the way a listing would.
class Names final : public FolderNames {
public:
    Names(std::initializer_list<std::string> names) : names_(names) {}
    bool contains(const std::string& name) const override { return names_.contains(name); }
    // Cuts at the last dot and ignores case in the stem, so "img_1.CR2" counts as a RAW for
    // "IMG_1". A name with no dot is passed over.
    bool hasRawStem(std::string_view stem) const override {
        for (const auto& name : names_) {
            const auto dot = name.rfind('.');
            if (dot != std::string::npos &&
                platform::FileFacts::isCameraRawExtension(name.substr(dot + 1)) &&
                platform::Text::lowercased(name.substr(0, dot)) == platform::Text::lowercased(stem))
                return true;
        }
        return false;
    }
    // Takes the first match in the set's byte order. "IMG_1 (1).xmp" loses its four-character
    // ending, and the bases of "IMG_1 (1)" include "IMG_1", so it serves that base; a name ending
    // in ".XMP" is skipped.
    std::optional<std::string> xmpServing(const std::string& base) const override {
        for (const auto& name : names_) {
            if (!name.ends_with(".xmp")) continue;
            for (const auto& served : servedBases(name.substr(0, name.size() - 4)))
                if (served == base) return name;
        }
        return std::nullopt;
    }

private:
    std::set<std::string> names_;
};

TEST(SidecarNaming, PicksTheSidecarInTheOrderTheRuleGives) {
    struct Case {
        const char* image;
        Names folder;
        std::optional<std::string> sidecar;
    };
    const Case cases[] = {
        {"IMG_1.jpg", {"IMG_1.jpg"}, std::nullopt},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.xmp"}, "IMG_1.xmp"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.jpg.xmp"}, "IMG_1.jpg.xmp"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.xmp", "IMG_1.jpg.xmp"}, "IMG_1.xmp"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1 (1).xmp"}, "IMG_1 (1).xmp"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1(2).xmp"}, "IMG_1(2).xmp"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.acr"}, "IMG_1.acr"},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.acr", "IMG_1 (1).xmp"}, "IMG_1 (1).xmp"},
        // Beside a RAW of the same stem the JPEG's sidecar carries its extension.
        {"IMG_1.jpg", {"IMG_1.jpg", "img_1.CR2", "IMG_1.xmp"}, std::nullopt},
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.CR2", "IMG_1.jpg.xmp"}, "IMG_1.jpg.xmp"},
        {"IMG_1.CR2", {"IMG_1.jpg", "IMG_1.CR2", "IMG_1.xmp"}, "IMG_1.xmp"},
        {"IMG_1.CR2", {"IMG_1.CR2", "IMG_1.CR2.xmp"}, "IMG_1.CR2.xmp"},
        // The extension is matched as written.
        {"IMG_1.jpg", {"IMG_1.jpg", "IMG_1.XMP"}, std::nullopt},
        {"README", {"README", "README.xmp"}, "README.xmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sidecarName(c.image, c.folder), c.sidecar) << c.image;
    }
}

TEST(SidecarNaming, ACopyServesItsBaseWithAndWithoutTheBlanks) {
    EXPECT_EQ(servedBases("IMG"), (std::vector<std::string>{"IMG"}));
    EXPECT_EQ(servedBases("IMG (1)"), (std::vector<std::string>{"IMG (1)", "IMG ", "IMG"}));
    // Dropping "(2)" leaves "A (1) " and then "A (1)"; dropping "(1)" as well leaves "A " and "A".
    // The vectors are compared in order, so the sequence counts too.
    EXPECT_EQ(servedBases("A (1) (2)"),
              (std::vector<std::string>{"A (1) (2)", "A ", "A", "A (1) ", "A (1)"}));
    // With nothing before the number, the remaining base is the empty string.
    EXPECT_EQ(servedBases("(1)"), (std::vector<std::string>{"(1)", ""}));
}

TEST(SidecarNaming, RawExtensionsMatchInAnyCase) {
    for (const char* raw : {"cr2", "CR2", "Nef", "dng", "KDC"})
        EXPECT_TRUE(platform::FileFacts::isCameraRawExtension(raw));
    for (const char* other : {"jpg", "", "cr", "xmp", "tiff"})
        EXPECT_FALSE(platform::FileFacts::isCameraRawExtension(other));
}

}  // namespace
}  // namespace quillmarsh::sidecar
