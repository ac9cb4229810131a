// The sidecar layer against the two metadata tools other photo programs use:
// files in the layouts those tools write are changed through our services, then
// read back by the tools, which must find the new values, every other property
// unchanged, no new validation problem, and a file they still decode.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "app/xmp/tests/PeerTools.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/ImageSource.hpp"
#include "platform/JPEGHeader.hpp"
#include "platform/SHA256.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::URL;
using testing::ExiftoolView;
using testing::readFile;
using testing::tool;
using testing::url;
using testing::writeFile;

const char* const sRGBProfile = "/usr/share/color/icc/sRGB.icc";

// An 8 x 6 picture with varied pixels in the format of the path's extension,
// with an ICC profile when asked.
void writePicture(const fs::path& path, bool withProfile = false) {
    // An ASSERT that fails here returns from this helper alone, so the calling test runs on. The
    // tests therefore meet a missing picture later, when a tool or reader is given the path.
    ASSERT_TRUE(platform::prepareImageLibrary());
    VipsImage* coordinates = nullptr;
    VipsImage* picture = nullptr;
    // Band 0 of each pixel is its x and band 1 its y, so no two pixels are alike: the last one, at
    // the bottom right, holds (7, 5). A shift, flip or crop of the picture would change the pixel
    // digest.
    ASSERT_EQ(vips_xyz(&coordinates, 8, 6, nullptr), 0);
    ASSERT_EQ(vips_cast_uchar(coordinates, &picture, nullptr), 0);
    int saved = withProfile ? vips_image_write_to_file(picture, path.c_str(), "profile",
                                                       sRGBProfile, nullptr)
                            : vips_image_write_to_file(picture, path.c_str(), nullptr);
    // EXPECT rather than ASSERT, so that both images are still released when saving fails.
    EXPECT_EQ(saved, 0) << vips_error_buffer();
    g_object_unref(picture);
    g_object_unref(coordinates);
}

// The decoded pixels' digest.
std::string pixelDigest(const fs::path& path) {
    // A failed decode comes back as text in the digest's place, with the library's message, so it
    // shows up in the output of a failed comparison.
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) return "not decoded: " + std::string(vips_error_buffer());
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(image, &size);
    // The digest covers the bare sample bytes, not the file, so metadata may move or grow without
    // changing it. It must be taken before the buffer is freed, since the string view only points
    // into it.
    std::string digest =
        pixels ? platform::SHA256::hexDigest(std::string_view(static_cast<char*>(pixels), size))
               : "not decoded";
    g_free(pixels);
    g_object_unref(image);
    return digest;
}

// The data of every chunk of a PNG file with this type, in order.
std::vector<std::string> pngChunks(const fs::path& path, std::string_view type) {
    const std::string bytes = testing::fileText(path);
    std::vector<std::string> found;
    // The walk starts behind the 8-byte PNG signature. A chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte checksum, so the smallest takes 12 bytes, and the loop condition keeps
    // the reads of length and type inside the file. The header chunk at 8 with 13 data bytes, for
    // example, leads to the next chunk at 8 + 12 + 13 = 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        auto byte = [&](std::size_t i) {
            // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended
            // where char is signed, which would set all the higher bits of the length. The 32-bit
            // type makes the shift by 24 well defined.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
        };
        std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (bytes.compare(at + 4, 4, type) == 0) found.push_back(bytes.substr(at + 8, length));
        at += 12 + length;
    }
    return found;
}

// What another program leaves in an image: Exif, IPTC and the XMP of the usual
// schemas, a face region and develop values of its own.
const std::vector<std::string>& foreignTags() {
    // The tests rely on these values. Repeating a list tag adds an entry, so the keywords are
    // harbour, boats in that order, and the creators Ann, Bo. The # after Orientation makes
    // exiftool take the number 1 itself instead of a description. A changed value here must be
    // followed in the expected values of sidecarChanges and in the region constant for Anna.
    static const std::vector<std::string> tags{
        "-XMP-xmp:Rating=3",
        "-XMP-xmp:Label=Red",
        "-XMP-xmp:CreateDate=2020:01:02 03:04:05",
        "-XMP-dc:Subject=harbour",
        "-XMP-dc:Subject=boats",
        "-XMP-dc:Title=Harbour",
        "-XMP-dc:Description=Evening light",
        "-XMP-dc:Creator=Ann",
        "-XMP-dc:Creator=Bo",
        "-XMP-dc:Rights=CC BY",
        "-XMP-lr:HierarchicalSubject=Places|Harbour",
        "-XMP-photoshop:Headline=Quay",
        "-XMP-photoshop:City=Genova",
        "-XMP-photoshop:Credit=Studio",
        "-XMP-exif:GPSLatitude=44.4",
        "-XMP-exif:GPSLongitude=8.9",
        "-XMP-crs:Exposure2012=0.5",
        "-XMP-crs:ParametricShadows=5",
        "-XMP-crs:HasSettings=True",
        "-XMP-iptcCore:Location=Porto",
        "-RegionInfo={AppliedToDimensions={W=8,H=6,Unit=pixel},RegionList=[{Area={X=0.5,Y=0.4,"
        "W=0.2,H=0.3,Unit=normalized},Name=Anna,Type=Face}]}",
        "-Make=Canon",
        "-Model=Peer One",
        "-DateTimeOriginal=2020:01:02 03:04:05",
        "-Orientation#=1",
    };
    return tags;
}

void tagAsAnotherProgram(const fs::path& image, const fs::path& scratch) {
    // Without -overwrite_original exiftool would keep a backup copy beside the image. The
    // arguments reach the tool as a list, so values with spaces, bars or braces need no quoting of
    // their own here.
    std::vector<std::string> arguments{"exiftool", "-q", "-overwrite_original"};
    arguments.insert(arguments.end(), foreignTags().begin(), foreignTags().end());
    // The IPTC keyword goes into JPEG files only, so TIFF and PNG pictures carry just the Exif and
    // XMP tags.
    if (image.extension() == ".jpg") arguments.push_back("-IPTC:Keywords=harbour");
    arguments.push_back(image.string());
    tool(arguments, scratch);
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, because the replacement may contain what is
    // searched for. Turning "\n" into "\r\n" in "a\nb" finds position 1, then goes on from 3;
    // resuming at 1 would find the same line feed again without end. The searched text must not be
    // empty, as that matches at every position.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// --- Sidecars in the layouts the tools write ---

struct SidecarLayout {
    std::string name;
    // Writes `sidecar` for the tagged `image`.
    std::function<void(const fs::path& image, const fs::path& sidecar, const fs::path& scratch)>
        make;
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name for the
// parameter in its messages, in place of the object's raw bytes.
void PrintTo(const SidecarLayout& layout, std::ostream* out) {
    *out << layout.name;
}

void exiftoolSidecar(const fs::path& image, const fs::path& sidecar, const fs::path& scratch,
                     std::vector<std::string> options) {
    std::vector<std::string> arguments{"exiftool", "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // With -o exiftool writes a new file and leaves the image alone, and the .xmp extension makes
    // that file a sidecar. The target must not exist yet, since exiftool refuses to overwrite it.
    // The extra options come first and only affect how the XMP is laid out.
    arguments.insert(arguments.end(), {"-o", sidecar.string(), image.string()});
    tool(arguments, scratch);
}

void exiv2Sidecar(const fs::path& image, const fs::path& sidecar, const fs::path& scratch) {
    // exiv2 chooses the name itself: the image's stem with .xmp, in the folder given by -l. The
    // rename then moves it to the wanted path; for IMG_0001.jpg both paths are the same and the
    // rename does nothing.
    tool({"exiv2", "-eX", "-l", scratch.string(), image.string()}, scratch);
    fs::rename(scratch / (image.stem().string() + ".xmp"), sidecar);
}

// The names double as test name suffixes, so they must be unique and consist of letters, digits
// and underscores.
const std::vector<SidecarLayout>& sidecarLayouts() {
    static const std::vector<SidecarLayout> layouts{
        {"exiftoolDefault", [](auto& image, auto& sidecar,
                               auto& scratch) { exiftoolSidecar(image, sidecar, scratch, {}); }},
        {"exiftoolShorthand",
         [](auto& image, auto& sidecar, auto& scratch) {
             exiftoolSidecar(image, sidecar, scratch, {"-api", "compact=shorthand"});
         }},
        {"exiftoolOneDescription",
         [](auto& image, auto& sidecar, auto& scratch) {
             exiftoolSidecar(image, sidecar, scratch, {"-api", "compact=onedesc"});
         }},
        {"oldBasicPrefix",
         [](auto& image, auto& sidecar, auto& scratch) {
             // This starts from the default layout, where properties are elements, because the
             // replacements below reach only the declaration and the opening and closing tags. In
             // the shorthand layout a property written as an attribute, such as xmp:Label="Red",
             // would keep a prefix that is no longer declared. The namespace address stays as it
             // was, so the properties are still the same ones under another prefix.
             exiftoolSidecar(image, sidecar, scratch, {});
             std::string text = replacedAll(readFile(sidecar), "xmlns:xmp=", "xmlns:xap=");
             text = replacedAll(replacedAll(text, "<xmp:", "<xap:"), "</xmp:", "</xap:");
             writeFile(sidecar, text);
         }},
        {"crlfShorthand",
         [](auto& image, auto& sidecar, auto& scratch) {
             exiftoolSidecar(image, sidecar, scratch, {"-api", "compact=shorthand"});
             // Only the line ends differ from the shorthand layout, so a failure here alone points
             // at the handling of carriage returns.
             writeFile(sidecar, replacedAll(readFile(sidecar), "\n", "\r\n"));
         }},
        {"exiv2Extracted",
         [](auto& image, auto& sidecar, auto& scratch) { exiv2Sidecar(image, sidecar, scratch); }},
        {"exiv2Modified",
         [](auto& image, auto& sidecar, auto& scratch) {
             // The second exiv2 run edits the file in place: the label Red becomes Purple and a
             // photoshop Source is added. The later changes thus meet a file that exiv2 has parsed
             // and written again, not just extracted.
             exiv2Sidecar(image, sidecar, scratch);
             tool({"exiv2", "-M", "set Xmp.xmp.Label Purple", "-M", "set Xmp.photoshop.Source Peer",
                   sidecar.string()},
                  scratch);
         }},
    };
    return layouts;
}

// One change made through the services, and what the tools must then read.
struct SidecarChange {
    std::string name;
    // The changes run in list order on one sidecar, each on top of the ones before: clearedLabel,
    // for instance, removes the Blue that label has just set. An entry moved or inserted must
    // still fit the state its predecessors leave.
    std::function<bool(const URL& image)> apply;  // true on success
    std::string exiftoolTag;                      // the one tag that changes
    std::optional<json> exiftoolValue;            // none: the tag is gone
    std::string exiv2Key;
    std::optional<std::string> exiv2Value;
    std::function<bool(const URL& image)> readsBack;  // through a fresh reader
    // Tags that may appear besides: the develop values a whole model writes.
    std::string addedPrefix = "";
};

// Writes go through the shared rating service, while these readers build a new service and manager
// for each call, so the answer does not rest on anything the writing instance holds. The entries
// capture the two lambdas by copy, because the returned functions outlive this call.
std::vector<SidecarChange> sidecarChanges() {
    auto rating = [](const URL& image) {
        return XMPRatingService(std::make_shared<XMPSidecarManager>()).rating(image);
    };
    auto label = [](const URL& image) {
        return XMPRatingService(std::make_shared<XMPSidecarManager>()).label(image);
    };
    return {
        {"rating",
         [](const URL& image) {
             return XMPRatingService::shared().setRating(5, image).has_value();
         },
         "XMP-xmp:Rating", json(5), "Xmp.xmp.Rating", "5",
         [=](const URL& image) { return rating(image) == 5; }},
        {"label",
         [](const URL& image) {
             return XMPRatingService::shared().setLabel("Blue", image).has_value();
         },
         "XMP-xmp:Label", json("Blue"), "Xmp.xmp.Label", "Blue",
         [=](const URL& image) { return label(image) == "Blue"; }},
        {"clearedLabel",
         [](const URL& image) {
             return XMPRatingService::shared().setLabel(std::nullopt, image).has_value();
         },
         "XMP-xmp:Label", std::nullopt, "Xmp.xmp.Label", std::nullopt,
         [=](const URL& image) { return !label(image).has_value(); }},
        {"keywords",
         [](const URL& image) {
             // "Boats" differs from the existing "boats" only in case and counts as already there,
             // so just "peer" may be reported as added. The old spelling and order stay, which
             // gives harbour, boats, peer.
             auto added = XMPWriter::addKeywords({"Boats", "peer"}, image);
             return added && *added == std::vector<std::string>{"peer"};
         },
         "XMP-dc:Subject", json({"harbour", "boats", "peer"}), "Xmp.dc.subject",
         "harbour, boats, peer",
         [](const URL& image) {
             auto read = XMPSidecarManager().readSidecar(XMPWriter::sidecarURL(image));
             return read && read->dublinCore &&
                    read->dublinCore->subject ==
                        std::vector<std::string>{"harbour", "boats", "peer"};
         }},
        {"developSettings",
         [](const URL& image) {
             // The whole model is read, one value is raised from 0.5 to 1.25, and the whole model
             // is written back. That is why this entry alone sets an added prefix: further
             // XMP-crs: tags may appear along with the changed one.
             XMPMetadata model = XMPSidecarManager().metadata(image).value_or(XMPMetadata{});
             // The foreign tags include develop values, so a model without them means they were
             // not read. Returning false fails the test at its ASSERT on apply instead of
             // dereferencing an absent value.
             if (!model.cameraRawSettings) return false;
             model.cameraRawSettings->exposure2012 = 1.25;
             return XMPWriter::writeSidecar(model, image).has_value();
         },
         "XMP-crs:Exposure2012", json(1.25), "Xmp.crs.Exposure2012", "1.25",
         [](const URL& image) {
             auto read = XMPSidecarManager().metadata(image);
             return read && read->cameraRawSettings &&
                    read->cameraRawSettings->exposure2012 == 1.25;
         },
         "XMP-crs:"},
        {"orientation",
         [](const URL& image) {
             // The image is tagged with orientation 1, upright. One quarter turn clockwise makes
             // that 6 in Exif numbering, the value which both tools and the service must then
             // report.
             return XMPOrientationService(std::make_shared<XMPSidecarManager>())
                 .rotate(image, 1)
                 .has_value();
         },
         "XMP-tiff:Orientation", json(6), "Xmp.tiff.Orientation", "6",
         [](const URL& image) {
             auto turned = XMPOrientationService(std::make_shared<XMPSidecarManager>())
                               .sidecarOrientation(image);
             return turned && turned->exifOrientation() == 6;
         }},
    };
}

// A scratch folder and no hooks, memo or read-only roots left by other tests.
class PeerTest : public ::testing::Test {
protected:
    // The memo, the write guard and the redirect hooks are static state shared by all tests in the
    // process, so they are reset before each test touches a file. The redirect hooks are set to
    // null so that no callback of an earlier test takes part.
    void SetUp() override {
        XMPSidecarManager::clearMemo();
        XMPWriteGuard::resetForTesting();
        XMPSidecarRedirect::setResolve(nullptr);
        XMPSidecarRedirect::setDidWriteSidecar(nullptr);
        folder = platform::testing::makeScratchFolder("peer");
    }
    // Clearing the memo once more keeps entries for this scratch folder from reaching tests of
    // other fixtures, which may not clear it themselves.
    void TearDown() override { XMPSidecarManager::clearMemo(); }

    // As a member it lives from before SetUp until after TearDown, so it covers the whole test.
    platform::testing::TestTimeScope time;
    fs::path folder;
};

class XMPPeerSidecarSlow : public PeerTest, public ::testing::WithParamInterface<SidecarLayout> {};

TEST_P(XMPPeerSidecarSlow, ChangesTakeEffectWhereThePropertyStandsAndTheToolsAgree) {
    QM_SKIP_WITHOUT_PEER_TOOLS();
    const fs::path image = folder / "IMG_0001.jpg";
    const fs::path sidecar = folder / "IMG_0001.xmp";
    writePicture(image);
    tagAsAnotherProgram(image, folder);
    GetParam().make(image, sidecar, folder);
    // Without this check a tool that wrote nothing would leave our services to create a sidecar of
    // their own, and the foreign layout would go untested.
    ASSERT_TRUE(fs::exists(sidecar));

    for (const SidecarChange& change : sidecarChanges()) {
        SCOPED_TRACE(change.name);
        // Taken anew for every change, since the changes add up. The comparison below then shows
        // only what this one step did.
        const ExiftoolView before = testing::exiftoolView(sidecar, folder);
        ASSERT_TRUE(change.apply(url(image)));
        EXPECT_TRUE(change.readsBack(url(image)));

        const ExiftoolView after = testing::exiftoolView(sidecar, folder);
        auto found = after.tags.find(change.exiftoolTag);
        // An entry without a value expects the tag to be gone altogether, not present with empty
        // text.
        if (change.exiftoolValue) {
            ASSERT_NE(found, after.tags.end());
            EXPECT_EQ(found->second, *change.exiftoolValue);
        } else {
            EXPECT_EQ(found, after.tags.end());
        }
        for (const std::string& tag : testing::changedTags(before, after)) {
            // A develop tag passes only if it is new. If ParametricShadows went from 5 to
            // something else, it would be in the earlier view already and fail, even though it
            // starts with the allowed prefix. The modify date may change with any entry.
            const bool added = !before.tags.contains(tag) && !change.addedPrefix.empty() &&
                               tag.starts_with(change.addedPrefix);
            EXPECT_TRUE(tag == change.exiftoolTag || tag == "XMP-xmp:ModifyDate" || added)
                << tag << " changed";
        }
        // Only warnings that were not there before count, because a layout may draw some from
        // exiftool before we touch it.
        for (const std::string& warning : after.warnings) {
            EXPECT_TRUE(before.warnings.contains(warning)) << "new problem: " << warning;
        }

        // exiv2 parses the file with code of its own, so a packet that only exiftool tolerates is
        // caught here. Unlike the exiftool warnings, its problems are not compared with an earlier
        // state: there must be none.
        const testing::Exiv2View decoded = testing::exiv2View(sidecar, folder);
        EXPECT_EQ(decoded.problems, "");
        auto value = decoded.xmp.find(change.exiv2Key);
        if (change.exiv2Value) {
            ASSERT_NE(value, decoded.xmp.end()) << readFile(sidecar);
            EXPECT_EQ(value->second, *change.exiv2Value);
        } else {
            EXPECT_EQ(value, decoded.xmp.end());
        }
    }
}

// The generator puts the layout's name into the test name, where GoogleTest would otherwise use an
// index.
INSTANTIATE_TEST_SUITE_P(Layouts, XMPPeerSidecarSlow, ::testing::ValuesIn(sidecarLayouts()),
                         [](const auto& info) { return info.param.name; });

// --- Face regions in the forms the tools write ---

struct RegionLayout {
    // The layouts fall into two groups. Some derive the sidecar from the tagged image and ignore
    // `ours`; the others let a tool rewrite a copy of `ours` and ignore the image.
    std::string name;
    // Writes `sidecar` holding Anna's face; `ours` is a sidecar this program
    // wrote with it.
    std::function<void(const fs::path& image, const fs::path& ours, const fs::path& sidecar,
                       const fs::path& scratch)>
        make;
};

void PrintTo(const RegionLayout& layout, std::ostream* out) {
    *out << layout.name;
}

// Anna's face as the tagged image holds it: centre (0.5, 0.4), 0.2 x 0.3.
const XMPFaceRegion anna{"Anna", 0.4, 0.25, 0.2, 0.3};

const std::vector<RegionLayout>& regionLayouts() {
    static const std::vector<RegionLayout> layouts{
        {"exiftoolDefault", [](auto& image, auto&, auto& sidecar,
                               auto& scratch) { exiftoolSidecar(image, sidecar, scratch, {}); }},
        {"exiftoolShorthand",
         [](auto& image, auto&, auto& sidecar, auto& scratch) {
             exiftoolSidecar(image, sidecar, scratch, {"-api", "compact=shorthand"});
         }},
        {"exiv2Extracted", [](auto& image, auto&, auto& sidecar,
                              auto& scratch) { exiv2Sidecar(image, sidecar, scratch); }},
        {"oursRewrittenByExiftool",
         [](auto&, auto& ours, auto& sidecar, auto& scratch) {
             // The tool edits its file in place, so it gets a copy and `ours` stays as our writer
             // left it. Setting a rating is just a means to make the tool write the packet,
             // regions included, in its own form.
             fs::copy_file(ours, sidecar);
             tool({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Rating=2", sidecar.string()},
                  scratch);
         }},
        {"oursRewrittenByExiftoolShorthand",
         [](auto&, auto& ours, auto& sidecar, auto& scratch) {
             fs::copy_file(ours, sidecar);
             tool({"exiftool", "-q", "-overwrite_original", "-api", "compact=shorthand",
                   "-XMP-xmp:Rating=2", sidecar.string()},
                  scratch);
         }},
        {"oursRewrittenByExiv2",
         [](auto&, auto& ours, auto& sidecar, auto& scratch) {
             fs::copy_file(ours, sidecar);
             tool({"exiv2", "-M", "set Xmp.xmp.Rating 2", sidecar.string()}, scratch);
         }},
    };
    return layouts;
}

class XMPPeerRegionsSlow : public PeerTest, public ::testing::WithParamInterface<RegionLayout> {};

// A view without region data gives an empty list. A region without a name still contributes an
// empty string, so the list's length always matches the number of regions and a nameless extra one
// cannot go unnoticed.
std::vector<std::string> regionNames(const ExiftoolView& view) {
    std::vector<std::string> names;
    auto info = view.tags.find("XMP-mwg-rs:RegionInfo");
    if (info == view.tags.end() || !info->second.contains("RegionList")) return names;
    for (const json& region : info->second["RegionList"]) names.push_back(region.value("Name", ""));
    return names;
}

TEST_P(XMPPeerRegionsSlow, FacesOtherProgramsWroteAreReadAndNotWrittenTwice) {
    QM_SKIP_WITHOUT_PEER_TOOLS();
    const fs::path image = folder / "IMG_0001.jpg";
    const fs::path other = folder / "other.jpg";
    const fs::path ours = folder / "ours.xmp";
    const fs::path sidecar = folder / "IMG_0001.xmp";
    writePicture(image);
    tagAsAnotherProgram(image, folder);
    // This second picture gets no foreign tags. Its sidecar is created by our writer alone and
    // moved aside, so `ours` holds nothing that came from another tool.
    writePicture(other);
    auto written = XMPWriter::addPeople({anna}, 8, 6, false, url(other));
    ASSERT_TRUE(written) << written.error().description();
    fs::rename(folder / "other.xmp", ours);
    GetParam().make(image, ours, sidecar, folder);
    const std::string text = readFile(sidecar);

    auto shape = XMPSidecarMerge::mwgRegionShape(text);
    ASSERT_TRUE(shape) << text;
    ASSERT_EQ(shape->regions.size(), 1u) << text;
    const XMPFaceRegion& read = shape->regions.front();
    EXPECT_EQ(read.name, "Anna");
    // The file stores the centre of the face, while the region holds its left and top edges: x =
    // 0.5 - 0.2 / 2 = 0.4 and y = 0.4 - 0.3 / 2 = 0.25. The tolerance absorbs the rounding of this
    // conversion and of the numbers' text form.
    EXPECT_NEAR(read.x, anna.x, 1e-6);
    EXPECT_NEAR(read.y, anna.y, 1e-6);
    EXPECT_NEAR(read.width, anna.width, 1e-6);
    EXPECT_NEAR(read.height, anna.height, 1e-6);
    // Decided from the text rather than the layout's name, since it depends on what the tool kept.
    // The MWG property does not match by accident: it reads mwg-rs:RegionInfo, with "rs" before
    // the colon.
    const bool bothSchemas = text.find("MP:RegionInfo") != std::string::npos;
    if (bothSchemas) {
        auto microsoft = XMPSidecarMerge::microsoftRegionShape(text);
        ASSERT_TRUE(microsoft);
        ASSERT_EQ(microsoft->regions.size(), 1u) << text;
        EXPECT_TRUE(microsoft->regions.front().isSameFace(anna));
    }

    // The same face again, a little off: already there (a tool that wrote
    // only the MWG regions gets the Microsoft one added).
    XMPFaceRegion again = anna;
    // Lower case and a shift from 0.4 to 0.41 must not make a second Anna: the face is matched by
    // name without regard to case and by a position that is merely close.
    again.name = "anna";
    again.x += 0.01;
    auto none = XMPWriter::addPeople({again}, 8, 6, false, url(image));
    ASSERT_TRUE(none) << none.error().description();
    // With both schemas present nothing is left to add, so the returned list is empty. With only
    // the MWG region the writer still has the other schema to fill in, and the list is not empty.
    EXPECT_EQ(none->empty(), bothSchemas);
    if (bothSchemas) {
        // When nothing is added, the file must stay the same byte for byte, so not even the layout
        // or a date may be rewritten.
        EXPECT_EQ(readFile(sidecar), text);
    }
    auto kept = XMPSidecarMerge::mwgRegionShape(readFile(sidecar));
    ASSERT_TRUE(kept);
    // This holds in both cases: filling in the other schema must not repeat the MWG region.
    EXPECT_EQ(kept->regions.size(), 1u);

    // Taken after the step above, which may already have written to the sidecar, so the warnings
    // compared below concern Bert's region alone.
    const ExiftoolView before = testing::exiftoolView(sidecar, folder);
    // Bert spans 0.1 to 0.3 across and Anna 0.4 to 0.6, so the two do not overlap and he can only
    // be a new face. He must come after Anna, whose region stays first.
    auto added = XMPWriter::addPeople({{"Bert", 0.1, 0.1, 0.2, 0.2}}, 8, 6, false, url(image));
    ASSERT_TRUE(added) << added.error().description();
    EXPECT_EQ(*added, std::vector<std::string>{"Bert"});
    const ExiftoolView after = testing::exiftoolView(sidecar, folder);
    EXPECT_EQ(regionNames(after), (std::vector<std::string>{"Anna", "Bert"}));
    for (const std::string& warning : after.warnings) {
        EXPECT_TRUE(before.warnings.contains(warning)) << "new problem: " << warning;
    }
    EXPECT_EQ(testing::exiv2View(sidecar, folder).problems, "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, XMPPeerRegionsSlow, ::testing::ValuesIn(regionLayouts()),
                         [](const auto& info) { return info.param.name; });

// --- Metadata embedded in images ---

struct EmbedCase {
    std::string name;
    std::string extension;
    bool tagged;  // XMP of another program; else only Exif
};

void PrintTo(const EmbedCase& c, std::ostream* out) {
    *out << c.name;
}

class XMPPeerEmbedSlow : public PeerTest, public ::testing::WithParamInterface<EmbedCase> {};

TEST_P(XMPPeerEmbedSlow, EmbeddingChangesOnlyWhatTheModelSetsAndKeepsPixelsAndExif) {
    QM_SKIP_WITHOUT_PEER_TOOLS();
    const EmbedCase& c = GetParam();
    const fs::path image = folder / ("IMG_0001." + c.extension);
    // Only the JPEG gets a colour profile, because only there is the profile compared afterwards,
    // through the parsed header.
    writePicture(image, c.extension == "jpg");
    if (c.tagged) {
        tagAsAnotherProgram(image, folder);
    } else {
        tool({"exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Orientation#=6",
              image.string()},
             folder);
    }
    // Everything to compare with must be captured before embedding, which changes the image in
    // place. The chunks are collected for every format, but only the PNG branch at the end uses
    // them.
    const ExiftoolView before = testing::exiftoolView(image, folder);
    const std::string pixels = pixelDigest(image);
    const auto header = platform::readJPEGHeader(image);
    const auto exifChunks = pngChunks(image, "eXIf");

    XMPMetadata model;
    model.basic.emplace();
    model.basic->rating = 5;
    model.basic->label = "Blue";
    model.dublinCore.emplace();
    // These keywords differ on purpose from the image's harbour, boats. If they were embedded, the
    // tagged cases would show a changed subject, which is not in the allowed set, and the others a
    // subject that was not there before.
    model.dublinCore->subject = std::vector<std::string>{"harbour", "peer"};
    auto embedded = XMPWriter::embedPacket(model, url(image));
    ASSERT_TRUE(embedded) << embedded.error().description();

    const ExiftoolView after = testing::exiftoolView(image, folder);
    EXPECT_EQ(after.tags.at("XMP-xmp:Rating"), json(5));
    EXPECT_EQ(after.tags.at("XMP-xmp:Label"), json("Blue"));
    // Keywords are the sidecar's: the model's are not embedded, the image's stay.
    EXPECT_EQ(after.tags.contains("XMP-dc:Subject"), before.tags.contains("XMP-dc:Subject"));
    std::set<std::string> allowed{"XMP-xmp:Rating", "XMP-xmp:Label"};
    // A fresh packet names our toolkit. The metadata library lays a rewritten
    // TIFF out anew (the pixels are compared below).
    if (!c.tagged) allowed.insert("XMP-x:XMPToolkit");
    if (c.extension == "tif") allowed.insert("IFD0:StripOffsets");
    // This is the main check: whatever tag appears, vanishes or takes another value must be in the
    // allowed set. In a tagged file the rating goes from 3 to 5 and the label from Red to Blue,
    // and nothing else may move. The message prints null for a side that lacks the tag.
    for (const std::string& tag : testing::changedTags(before, after)) {
        EXPECT_TRUE(allowed.contains(tag))
            << tag << " changed: " << (before.tags.contains(tag) ? before.tags.at(tag) : json())
            << " -> " << (after.tags.contains(tag) ? after.tags.at(tag) : json());
    }
    for (const std::string& warning : after.warnings) {
        EXPECT_TRUE(before.warnings.contains(warning)) << "new problem: " << warning;
    }
    const testing::Exiv2View decoded = testing::exiv2View(image, folder);
    EXPECT_EQ(decoded.problems, "");
    EXPECT_EQ(decoded.xmp.at("Xmp.xmp.Rating"), "5");

    EXPECT_EQ(pixelDigest(image), pixels);
    if (header) {
        auto now = platform::readJPEGHeader(image);
        ASSERT_TRUE(now);
        // The two checks for content come first, since comparing two empty blocks would pass
        // without proving that anything was kept.
        EXPECT_FALSE(header->exif.empty());
        EXPECT_FALSE(header->icc.empty());
        EXPECT_EQ(now->exif, header->exif);
        EXPECT_EQ(now->icc, header->icc);
    }
    if (c.extension == "png") {
        // Exif sits in a single eXIf chunk, which must survive unchanged. XMP belongs in an iTXt
        // chunk, and exactly one afterwards means that a packet already there was replaced instead
        // of a second being added beside it.
        ASSERT_EQ(exifChunks.size(), 1u);
        EXPECT_EQ(pngChunks(image, "eXIf"), exifChunks);
        EXPECT_TRUE(pngChunks(image, "zTXt").empty());
        EXPECT_EQ(pngChunks(image, "iTXt").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, XMPPeerEmbedSlow,
                         ::testing::Values(EmbedCase{"taggedJPEG", "jpg", true},
                                           EmbedCase{"taggedTIFF", "tif", true},
                                           EmbedCase{"taggedPNG", "png", true},
                                           EmbedCase{"exifOnlyJPEG", "jpg", false},
                                           EmbedCase{"exifOnlyTIFF", "tif", false},
                                           EmbedCase{"exifOnlyPNG", "png", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillmarsh
