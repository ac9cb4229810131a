/*
 * Tests the text and title of the XMP data window against real files in a scratch folder. The
 * model looks for a sidecar first, then for an embedded packet, and otherwise shows a fixed note;
 * opensWindow answers separately whether a window should open. A table of cases builds the files,
 * makes the model and compares the result, and a last test changes the sidecar after the model is
 * made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/xmp/XMPDataWindowModel.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

const std::string sidecarText = testing::packet(R"(xmp:Rating="3")");
const std::string embeddedText = testing::packet(R"(xmp:Rating="5")");
const std::string noXMP =
    "=== No XMP Metadata Found ===\n\n"
    "This image does not have XMP sidecar file or embedded XMP metadata.";

// A JPEG whose XMP segment holds `packet` byte for byte, even when the
// metadata library would refuse to write it.
void writeJPEGWithRawXMP(const fs::path& path, const std::string& packet) {
    // The explicit length of 29 keeps the closing NUL, which is part of the signature; without it
    // the string would stop at 28 characters.
    const std::string signature("http://ns.adobe.com/xap/1.0/\0", 29);
    // The segment length counts its own two bytes but not the marker, and is stored high byte
    // first. A 500-byte packet gives 2 + 29 + 500 = 531, written as 02 13. Two bytes hold at most
    // 65535, so the packet may have up to 65504.
    const std::size_t length = 2 + signature.size() + packet.size();
    std::string segment = "\xff\xe1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xff);
    segment += signature + packet;
    const auto* jpeg = reinterpret_cast<const char*>(platform::testing::tinyJPEG);
    std::ofstream out(path, std::ios::binary);
    out.write(jpeg, 2);  // start of image
    out << segment;
    out.write(jpeg + 2, sizeof platform::testing::tinyJPEG - 2);
}

class XMPDataWindowModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memo belongs to the class, not to a test, so it could carry over from an earlier one
        // in the same process.
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("xmp-window");
    }

    fs::path folder;
};

TEST_F(XMPDataWindowModelTest, ShowsTheSidecarElseTheEmbeddedXMPElseANote) {
    struct Case {
        const char* name;
        const char* image;
        std::function<void(const fs::path& folder)> make;
        bool opensWindow;
        std::string text;
    };
    const Case cases[] = {
        {"sidecar beside a RAW file", "IMG_0001.CR3",
         [](const fs::path& f) {
             std::ofstream(f / "IMG_0001.CR3") << "raw";
             testing::writeFile(f / "IMG_0001.xmp", sidecarText);
         },
         true, "=== XMP Sidecar File: IMG_0001.xmp ===\n\n" + sidecarText},
        {"sidecar wins over the embedded packet", "photo.jpg",
         [](const fs::path& f) {
             platform::testing::writeTinyJPEG(f / "photo.jpg");
             platform::testing::embedXMPPacket(f / "photo.jpg", embeddedText);
             testing::writeFile(f / "photo.xmp", sidecarText);
         },
         true, "=== XMP Sidecar File: photo.xmp ===\n\n" + sidecarText},
        {"sidecar that is not UTF-8", "photo.jpg",
         [](const fs::path& f) {
             platform::testing::writeTinyJPEG(f / "photo.jpg");
             platform::testing::embedXMPPacket(f / "photo.jpg", embeddedText);
             // Neither ff nor fe can occur in UTF-8, so reading fails; the model reports that
             // instead of falling back to the embedded packet.
             testing::writeFile(f / "photo.xmp", "<x:xmpmeta>\xff\xfe</x:xmpmeta>");
         },
         true, "Error reading sidecar XMP file: "},
        {"embedded packet only", "photo.jpg",
         [](const fs::path& f) {
             platform::testing::writeTinyJPEG(f / "photo.jpg");
             platform::testing::embedXMPPacket(f / "photo.jpg", embeddedText);
         },
         true, "=== Embedded XMP Metadata ===\n\n" + embeddedText},
        {"metadata that is no XMP text", "photo.jpg",
         [](const fs::path& f) {
             // The byte e9 followed by "d" is not valid UTF-8. The letter is written as \x64
             // because a plain d would be read as part of the hex escape. The window opens, yet
             // its text is the note.
             writeJPEGWithRawXMP(f / "photo.jpg", testing::packet("xmp:Label=\"R\xe9\x64\""));
         },
         true, noXMP},
        {"no metadata at all", "photo.jpg",
         [](const fs::path& f) { platform::testing::writeTinyJPEG(f / "photo.jpg"); }, false,
         noXMP},
        {"no file", "gone.jpg", [](const fs::path&) {}, false, noXMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use photo.jpg, so separate folders keep one case's sidecar from showing up
        // in the next.
        const fs::path caseFolder = folder / c.name;
        fs::create_directories(caseFolder);
        c.make(caseFolder);
        const URL image = URL::fileURL((caseFolder / c.image).string());

        EXPECT_EQ(XMPDataWindowModel::opensWindow(image), c.opensWindow);
        const XMPDataWindowModel model(image);
        EXPECT_EQ(XMPDataWindowModel::windowTitle(image), std::string("XMP Data - ") + c.image);
        EXPECT_EQ(model.fileName(), c.image);
        EXPECT_EQ(model.heading(), "XMP Metadata");
        if (c.text.starts_with("Error"))
            EXPECT_TRUE(model.text().starts_with(c.text)) << model.text();
        else
            EXPECT_EQ(model.text(), c.text);
    }
}

TEST_F(XMPDataWindowModelTest, ReadsOnceWhenMadeAndAnewForTheNextWindow) {
    const fs::path raw = folder / "DSC_0001.NEF";
    std::ofstream(raw) << "raw";
    testing::writeFile(folder / "DSC_0001.xmp", sidecarText);
    const URL image = URL::fileURL(raw.string());

    const XMPDataWindowModel first(image);
    testing::writeFile(folder / "DSC_0001.xmp", embeddedText);
    // The first model was made before the replacement, so it must still show 3, while a new model
    // for the same path must show 5.
    EXPECT_NE(first.text().find("xmp:Rating=\"3\""), std::string::npos);
    EXPECT_NE(XMPDataWindowModel(image).text().find("xmp:Rating=\"5\""), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh
