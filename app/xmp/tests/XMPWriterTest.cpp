/*
 * Runs the sidecar writer and the packet embedder against real files in scratch folders and
 * compares what lands on disk, byte for byte where that matters. Most tests write a fixture, call
 * one XMPWriter operation, then read the file back and check three side effects: the images
 * announced to the hook, the names left in the folder and the paths still locked. Refused writes
 * must leave the old bytes in place. Other tests use threads, child processes, links, a file size
 * limit and a umask to reach the failure and locking paths. The images for embedding are built by
 * hand, so pixel data can be compared without the writer's help.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/xmp/XMPPacketBuilder.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/FreshChildDeathTest.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

// Handed to posix_spawn, so that the keyword writer processes run with this process's environment.
extern char** environ;

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::packet;
using testing::readFile;
using testing::url;
using testing::writeFile;
using Kind = XMPWriteError::Kind;
using Bytes = std::vector<std::uint8_t>;

// Guard roots, redirect hooks and the sidecar memo are static and shared by the whole process, so
// they are reset around each test; otherwise a root or hook left by one test would change where
// the next one writes.
class XMPWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("writer");
        XMPWriteGuard::resetForTesting();
        XMPSidecarRedirect::setResolve(nullptr);
        // Writers call the hook from their own threads.
        XMPSidecarRedirect::setDidWriteSidecar([this](const URL& image) {
            // push_back on the shared vector needs the lock. The tests read the list without it,
            // which holds because they do so on the thread whose writes have already returned.
            std::lock_guard lock(announcedMutex);
            announced.push_back(image);
        });
        XMPSidecarManager::clearMemo();
    }
    void TearDown() override {
        XMPSidecarRedirect::setResolve(nullptr);
        // The hook captures this fixture, so it has to go before the fixture is destroyed; a later
        // write would otherwise call into a dead object.
        XMPSidecarRedirect::setDidWriteSidecar(nullptr);
        XMPWriteGuard::resetForTesting();
    }

    // An image file whose content does not matter to sidecar writes.
    URL image(const std::string& name) {
        // The name may contain a subfolder, as in "photos/A.CR2", but that folder must exist
        // already.
        writeFile(folder / name, "image");
        return url(folder / name);
    }
    fs::path file(const std::string& name) const { return folder / name; }
    // Lists everything in the folder, hidden names included, so comparing it with the expected
    // names also shows that no temporary file was left behind. It is sorted because directory
    // iteration has no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(folder)) {
            all.push_back(entry.path().filename().string());
        }
        std::ranges::sort(all);
        return all;
    }
    // A file that cannot be read gives an empty string, so a vanished sidecar shows up as a
    // mismatch with the expected bytes.
    static std::string bytesOf(const fs::path& path) {
        auto bytes = platform::FileSystem::readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    fs::path folder;
    std::mutex announcedMutex;
    std::vector<URL> announced;
};

XMPMetadata ratedModel(std::int64_t rating) {
    XMPMetadata m;
    m.basic.emplace().rating = rating;
    return m;
}

XMPParseResult parse(const std::string& text) {
    return XMPParser().parse(text);
}

// Uses EXPECT because the ASSERT macros need a function returning void. Text that does not parse
// is recorded as a failure and still yields an empty list, as does a packet without keywords.
std::vector<std::string> subjects(const std::string& text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (!parsed || !parsed->dublinCore || !parsed->dublinCore->subject) return {};
    return *parsed->dublinCore->subject;
}

// --- Where sidecars go ---

TEST_F(XMPWriterTest, SidecarNamesFollowTheRawSiblingRule) {
    URL jpeg = image("IMG_0001.JPG");
    EXPECT_EQ(XMPWriter::defaultSidecarURL(jpeg), url(file("IMG_0001.xmp")));

    URL raw = image("IMG_0001.cr2");
    // Drops what is remembered for the JPEG, so that the next answer cannot rest on the folder as
    // it was before the RAW file arrived. With IMG_0001.cr2 present the JPEG keeps its extension
    // in the sidecar name; both images would otherwise share IMG_0001.xmp.
    XMPSidecarManager::forgetMemo(jpeg);
    EXPECT_EQ(XMPWriter::defaultSidecarURL(jpeg), url(file("IMG_0001.JPG.xmp")));
    EXPECT_EQ(XMPWriter::defaultSidecarURL(raw), url(file("IMG_0001.xmp")));

    // No extension: the stem alone, even beside a RAW file of that stem.
    EXPECT_EQ(XMPWriter::sidecarBaseName(image("IMG_0001")), "IMG_0001");

    // The rule is not limited to JPEG: a TIFF beside a RAW file of its stem keeps its extension
    // too.
    image("IMG_0002.DNG");
    URL tif = image("IMG_0002.tif");
    XMPSidecarManager::forgetMemo(tif);
    EXPECT_EQ(XMPWriter::sidecarBaseName(tif), "IMG_0002.tif");
}

TEST_F(XMPWriterTest, RawStemIndexIsRenewedWhenTheFolderChanges) {
    URL jpeg = image("IMG_0005.jpg");
    EXPECT_EQ(XMPWriter::sidecarBaseName(jpeg), "IMG_0005");
    timespec before = testing::modificationTime(folder);

    // The stem differs in case from the JPEG's and must still count as its sibling.
    image("img_0005.NEF");
    // The folder's time moves on even when the clock tick has not.
    testing::setModificationTime(folder, {before.tv_sec + 1, before.tv_nsec});
    EXPECT_EQ(XMPWriter::sidecarBaseName(jpeg), "IMG_0005.jpg");
}

// The RAW sibling of an image is looked up in a per-folder index of RAW stems
// (lower case, the first listed of a stem), kept while the folder's stamp
// holds, dropped on request, and emptied whole once 512 folders are held.
TEST_F(XMPWriterTest, RawSiblingsComeFromAPerFolderIndexOfAtMost512Folders) {
    image("IMG_0002.CR2");
    image("IMG_0002.DNG");
    // No such file is created: the lookup goes by the name alone, and by its stem without regard
    // to case.
    const URL jpeg = url(file("img_0002.jpg"));
    // Two RAW files share the stem and the listing order is up to the file system, so the expected
    // winner is taken from the same listing instead of being assumed to be the CR2.
    const auto listed = platform::FileSystem::listDirectory(folder.string());
    ASSERT_TRUE(listed);
    const auto firstRaw = std::ranges::find_if(
        *listed, [](const auto& entry) { return entry.name.starts_with("IMG_0002."); });
    ASSERT_NE(firstRaw, listed->end());
    EXPECT_EQ(XMPWriter::rawSibling(jpeg), url(folder / firstRaw->name));
    EXPECT_TRUE(XMPWriter::keepsExtension(jpeg));
    // One entry for two RAW files: the second of the stem is not added, and the key is in lower
    // case while the URL keeps the real spelling.
    EXPECT_EQ(*XMPWriter::rawStemIndex(url(folder)),
              (XMPWriter::RawStemIndex{{"img_0002", url(folder / firstRaw->name)}}));
    // A RAW file has no RAW sibling; an image of another stem none either.
    EXPECT_FALSE(XMPWriter::rawSibling(url(file("IMG_0002.CR2"))));
    EXPECT_FALSE(XMPWriter::keepsExtension(url(file("IMG_0003.jpg"))));

    // A change the folder's stamp does not show is seen only once the index
    // is dropped or the memo emptied.
    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    writeFile(kept / "A.CR2", "raw");
    // A fixed time put back after each rename. Renaming changes the folder's modification time,
    // which would renew the index; with the old time restored the change stays unseen.
    const timespec settled{1600000000, 0};
    testing::setModificationTime(kept, settled);
    const URL a = url(kept / "A.jpg");
    const auto renameUnseen = [&](const char* from, const char* to) {
        fs::rename(kept / from, kept / to);
        testing::setModificationTime(kept, settled);
    };
    EXPECT_EQ(XMPWriter::rawSibling(a), url(kept / "A.CR2"));
    renameUnseen("A.CR2", "A.NEF");
    // Still the old name, although A.CR2 is gone: the folder's stamp matches, so the kept index
    // answers.
    EXPECT_EQ(XMPWriter::rawSibling(a), url(kept / "A.CR2"));
    XMPWriter::forgetRawStemIndex(url(kept));
    EXPECT_EQ(XMPWriter::rawSibling(a), url(kept / "A.NEF"));
    renameUnseen("A.NEF", "A.ARW");
    EXPECT_EQ(XMPWriter::rawSibling(a), url(kept / "A.NEF"));
    // Runs one time more than the limit, so whatever the memo held before, it has to be emptied at
    // least once in the loop. That drops the index of "kept", and the lookup after it lists the
    // folder again and finds A.ARW.
    for (std::size_t i = 0; i <= XMPWriter::rawStemMemoLimit; ++i) {
        const fs::path other = folder / fmt::format("other-{}", i);
        fs::create_directory(other);
        EXPECT_TRUE(XMPWriter::rawStemIndex(url(other))->empty());
    }
    EXPECT_EQ(XMPWriter::rawSibling(a), url(kept / "A.ARW"));
}

TEST_F(XMPWriterTest, WritesGoToTheSidecarThatExists) {
    URL jpeg = image("IMG_0003.JPG");
    // There is no RAW sibling, so a new sidecar would be called IMG_0003.xmp. The existing
    // IMG_0003.JPG.xmp takes precedence over that name, and no second sidecar may appear beside
    // it.
    writeFile(file("IMG_0003.JPG.xmp"), packet(R"(xmp:Rating="1")"));
    EXPECT_EQ(XMPWriter::sidecarURL(jpeg), url(file("IMG_0003.JPG.xmp")));
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(4), jpeg));
    EXPECT_EQ(parse(readFile(file("IMG_0003.JPG.xmp")))->basic->rating, 4);
    EXPECT_FALSE(fs::exists(file("IMG_0003.xmp")));

    // A camera-raw companion is not written to: the write creates the ".xmp".
    URL other = image("IMG_0004.JPG");
    writeFile(file("IMG_0004.acr"), packet(R"(crs:Exposure2012="1")"));
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(2), other));
    EXPECT_TRUE(fs::exists(file("IMG_0004.xmp")));
    EXPECT_EQ(readFile(file("IMG_0004.acr")), packet(R"(crs:Exposure2012="1")"));
}

TEST_F(XMPWriterTest, RedirectedSidecarIsCreatedWhereTheHookSays) {
    fs::path shadow = platform::testing::makeScratchFolder("shadow") / "IMG_0009.xmp";
    // The hook holds a reference to a local path. That path outlives the write below, and TearDown
    // clears the hook before another test could reach it.
    XMPSidecarRedirect::setResolve([&](const URL&) { return std::optional(url(shadow)); });
    URL jpeg = image("IMG_0009.JPG");
    EXPECT_EQ(XMPWriter::defaultSidecarURL(jpeg), url(shadow));
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(3), jpeg));
    // The shadow folder holds no sidecar yet, so the result is exactly a fresh packet, not a
    // merge.
    EXPECT_EQ(readFile(shadow), makePacket(ratedModel(3)));
    EXPECT_FALSE(fs::exists(file("IMG_0009.xmp")));
}

// --- Whole-model writes ---

TEST_F(XMPWriterTest, FreshPacketWhereThereIsNoSidecarOrABlankOne) {
    URL raw = image("A.CR2");
    XMPMetadata m = ratedModel(5);
    m.cameraRawSettings.emplace();
    ASSERT_TRUE(XMPWriter::writeSidecar(m, raw));
    EXPECT_EQ(bytesOf(file("A.xmp")), makePacket(m));

    // Whitespace alone counts as no sidecar: it is neither merged nor refused as broken, and the
    // result equals a fresh packet for the new model.
    writeFile(file("A.xmp"), " \n\t\n");
    ASSERT_TRUE(XMPWriter::writeSidecar(ratedModel(1), raw));
    EXPECT_EQ(bytesOf(file("A.xmp")), makePacket(ratedModel(1)));
    EXPECT_EQ(announced, (std::vector<URL>{raw, raw}));

    // A model whose packet would not be XML (a control character) writes nothing.
    URL other = image("A2.CR2");
    XMPMetadata broken;
    // U+0001 is not allowed in XML 1.0, not even as a character reference, so escaping cannot save
    // this label. The check has to come before the file is created.
    broken.basic.emplace().label = "Red\x01";
    auto refused = XMPWriter::writeSidecar(broken, other);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().writeError());
    EXPECT_EQ(refused.error().writeError()->kind, Kind::invalidMetadata);
    EXPECT_FALSE(fs::exists(file("A2.xmp")));
}

// An unset field has two meanings in a merge. For an owned property such as xmp:Label or
// crs:Exposure2012 it removes what the sidecar says; for any other property, such as
// crs:Highlights2012, the sidecar's value stays. Foreign properties and keywords are carried over
// untouched.
TEST_F(XMPWriterTest, MergeKeepsForeignPropertiesAndTheSidecarOrientation) {
    URL raw = image("B.NEF");
    writeFile(file("B.xmp"),
              packet(R"(xmlns:foo="http://example.com/foo/" foo:Keep="yes" tiff:Orientation="6"
    crs:Exposure2012="1.5" crs:Highlights2012="-40" xmp:Label="Red" xmp:Rating="2")",
                     testing::bag("dc:subject", {"Trip"})));
    XMPMetadata m;
    m.basic.emplace().rating = 4;  // label cleared
    m.cameraRawSettings.emplace();
    // The settings are reset one by one because a newly emplaced block may carry values of its
    // own, and a value present would be written instead of testing the unset case.
    m.cameraRawSettings->exposure2012.reset();
    m.cameraRawSettings->highlights2012.reset();
    m.cameraRawSettings->highlights.reset();
    m.cameraRawSettings->contrast2012 = 10;
    // Differs from the sidecar's 6 on purpose. A whole-model merge must ignore it; an existing
    // sidecar's orientation is changed through writeOrientation.
    m.tiffOrientation = 3;
    ASSERT_TRUE(XMPWriter::writeSidecar(m, raw));

    std::string text = readFile(file("B.xmp"));
    EXPECT_NE(text.find(R"(foo:Keep="yes")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(tiff:Orientation="6")"), std::string::npos);
    EXPECT_NE(text.find(R"(crs:Highlights2012="-40")"), std::string::npos);
    EXPECT_NE(text.find(R"(crs:Contrast2012="10")"), std::string::npos);
    EXPECT_NE(text.find(R"(xmp:Rating="4")"), std::string::npos);
    EXPECT_EQ(text.find("crs:Exposure2012"), std::string::npos);
    EXPECT_EQ(text.find("xmp:Label"), std::string::npos);
    EXPECT_EQ(subjects(text), (std::vector<std::string>{"Trip"}));
}

// Both a prefix and a local name are required, so "Rating" and ":Rating" are rejected. dc:subject
// is rejected too, even though the parser reads it.
TEST_F(XMPWriterTest, IsModelPropertyAsksTheParser) {
    EXPECT_TRUE(XMPWriter::isModelProperty("crs:Exposure2012"));
    EXPECT_TRUE(XMPWriter::isModelProperty("xmp:Rating"));
    EXPECT_FALSE(XMPWriter::isModelProperty("crs:Unknown"));
    EXPECT_FALSE(XMPWriter::isModelProperty("dc:subject"));
    EXPECT_FALSE(XMPWriter::isModelProperty("Rating"));
    EXPECT_FALSE(XMPWriter::isModelProperty(":Rating"));
    EXPECT_TRUE(XMPWriter::ownedCameraRawProperties().contains("crs:Exposure2012"));
    // The owned set is narrower than the fields a model has: Highlights2012 can be set, but
    // leaving it unset does not delete it from a sidecar. The merge test above depends on this
    // difference.
    EXPECT_FALSE(XMPWriter::ownedCameraRawProperties().contains("crs:Highlights2012"));
    EXPECT_EQ(XMPWriter::ownedBasicProperties(),
              (std::set<std::string>{"xmp:Label", "xmp:Rating"}));
}

// --- Sidecars that are not overwritten ---

struct Operation {
    // One kind of sidecar write behind a common signature, so that a refusal can be checked for
    // each kind in the same loop. The name labels failures and also selects the expected error
    // kind for "orientation".
    const char* name;
    std::function<XMPWriterResult<void>(const URL&)> run;
};

const Operation operations[] = {
    {"model", [](const URL& i) { return XMPWriter::writeSidecar(ratedModel(3), i); }},
    {"keywords",
     [](const URL& i) -> XMPWriterResult<void> {
         // The list of added keywords is dropped and just the error is passed on, which brings the
         // result to the common type.
         auto r = XMPWriter::addKeywords({"New"}, i);
         if (!r) return std::unexpected(r.error());
         return {};
     }},
    {"people",
     [](const URL& i) -> XMPWriterResult<void> {
         // The image size must not be 0 here: people of an image without width are skipped before
         // the sidecar is read, so the call would succeed and the refusals would go untested.
         auto r = XMPWriter::addPeople({{"Anna", 0.1, 0.1, 0.2, 0.2}}, 400, 300, true, i);
         if (!r) return std::unexpected(r.error());
         return {};
     }},
    {"orientation", [](const URL& i) { return XMPWriter::writeOrientation(6, i); }},
};

TEST_F(XMPWriterTest, UnreadableSidecarIsNeverReplaced) {
    URL raw = image("C.CR2");
    // The bytes 0xff and 0xfe do not occur in UTF-8 at all, so the content cannot be decoded as
    // text even though the tags around it look right.
    const std::string bytes = "<x:xmpmeta>\xff\xfe not UTF-8</x:xmpmeta>";
    {
        // The enclosing block closes the stream, which flushes the bytes to disk before the first
        // operation reads them.
        std::ofstream out(file("C.xmp"), std::ios::binary);
        out << bytes;
    }
    for (const Operation& op : operations) {
        auto result = op.run(raw);
        ASSERT_FALSE(result) << op.name;
        ASSERT_TRUE(result.error().writeError()) << op.name << ": " << result.error().description();
        EXPECT_EQ(result.error().writeError()->kind, Kind::sidecarNotReadable) << op.name;
        // Compared after each operation, because the file is written once: damage done by one
        // operation would otherwise change what the next one meets.
        EXPECT_EQ(bytesOf(file("C.xmp")), bytes) << op.name;
    }
    EXPECT_EQ(XMPWriter::writeSidecar(ratedModel(1), raw).error().description(),
              "Il sidecar C.xmp esiste ma non e' leggibile: non lo sostituisco, per non perdere "
              "quello che contiene.");
}

TEST_F(XMPWriterTest, SidecarsThatCannotBeMergedStayAsTheyWere) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The first case has no rdf:Description, hence no place to put a property. In the third the
    // title's end tag does not match its start tag, so the text is not well-formed XML.
    const Case cases[] = {
        {"no description",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>"},
        // The description tag merges fine, but the file is not XML: writing the
        // merge would leave a sidecar nobody can read.
        {"broken XML after the description", packet("") + "\n<unclosed>"},
        {"mismatched end tag", packet("", "<dc:title>x</dc:titel>")},
    };
    URL raw = image("D.CR2");
    for (const Case& c : cases) {
        writeFile(file("D.xmp"), c.text);
        for (const Operation& op : operations) {
            auto result = op.run(raw);
            ASSERT_FALSE(result) << c.name << " / " << op.name;
            ASSERT_TRUE(result.error().writeError()) << result.error().description();
            // Orientation reports a failed merge under a different kind than the other three. The
            // string_view makes this a comparison of text; comparing the bare pointer with a
            // literal would compare addresses.
            Kind expected = std::string_view(op.name) == "orientation" ? Kind::failedToWrite
                                                                       : Kind::sidecarNotMergeable;
            EXPECT_EQ(result.error().writeError()->kind, expected) << c.name << " / " << op.name;
            EXPECT_EQ(bytesOf(file("D.xmp")), c.text) << c.name << " / " << op.name;
        }
    }
    EXPECT_EQ(XMPWriter::writeSidecar(ratedModel(1), raw).error().description(),
              "Il sidecar D.xmp ha una struttura che non so modificare senza riscriverlo: lo "
              "lascio com'e'.");
}

// A structured value cannot be changed in place: such merges are refused, not
// written.
TEST_F(XMPWriterTest, MergesThatDoNotReadBackAreRefused) {
    // The orientation stands in the second description, as a nested node with an rdf:value instead
    // of an attribute or plain text. The write must end in an error, not in a file that still says
    // 1 or says two things.
    const std::string structuredOrientation =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"" +
        std::string(XMPNamespace::dublinCore) +
        "\" dc:format=\"x\"/><rdf:Description rdf:about=\"\" xmlns:tiff=\"" +
        std::string(XMPNamespace::tiff) +
        "\"><tiff:Orientation><rdf:Description rdf:value=\"1\"/></tiff:Orientation>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    URL raw = image("R.CR2");
    writeFile(file("R.xmp"), structuredOrientation);
    auto result = XMPWriter::writeOrientation(6, raw);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().writeError()) << result.error().description();
    EXPECT_EQ(result.error().writeError()->kind, Kind::failedToWrite);
    EXPECT_EQ(bytesOf(file("R.xmp")), structuredOrientation);
}

// Sidecars of older writers bind the basic namespace to "xap": the written
// rating and label replace theirs, whatever form and description they stand in.
TEST_F(XMPWriterTest, OldPrefixRatingAndLabelAreReplacedNotDoubled) {
    // XML identifies a property by namespace and local name, so xap:Rating and xmp:Rating are the
    // same one when both prefixes are bound to this URI. Matching by prefix alone would leave the
    // old 3 beside the new 5.
    const std::string xap = "xmlns:xap=\"" + std::string(XMPNamespace::xmp) + "\"";
    auto sidecar = [](const std::string& descriptions) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
               descriptions + "</rdf:RDF></x:xmpmeta>";
    };
    // The same rating and label in three places: as attributes, as child elements, and as
    // attributes of a second description that follows an unrelated one.
    const std::string fixtures[] = {
        sidecar("<rdf:Description rdf:about=\"\" " + xap +
                " xap:Rating=\"3\" xap:Label=\"Red\"/>"),
        sidecar("<rdf:Description rdf:about=\"\" " + xap +
                "><xap:Rating>3</xap:Rating><xap:Label>Red</xap:Label></rdf:Description>"),
        sidecar("<rdf:Description rdf:about=\"\" xmlns:dc=\"" +
                std::string(XMPNamespace::dublinCore) +
                "\" dc:format=\"x\"/><rdf:Description rdf:about=\"\" " + xap +
                " xap:Rating=\"3\" xap:Label=\"Red\"/>"),
    };
    URL raw = image("R.CR2");
    const XMPSidecarMerge::Attribute set[] = {{"", "xmp:Rating", '"', "5"},
                                              {"", "xmp:Label", '"', "Green"}};
    XMPMetadata model = ratedModel(5);
    model.basic->label = "Green";
    // Two routes to the same outcome: setting single properties and writing the whole model. Both
    // write rating 5 and label "Green", so one set of checks serves for both.
    const std::function<XMPWriterResult<void>()> writes[] = {
        [&] { return XMPWriter::updateSidecarProperties(raw, set, {}, [] { return XMPMetadata{}; }); },
        [&] { return XMPWriter::writeSidecar(model, raw); },
    };
    // Each property once: its attribute or its start tag.
    auto count = [](const std::string& text, const std::string& local) {
        std::size_t n = 0;
        for (auto at = text.find(":" + local); at != std::string::npos;
             at = text.find(":" + local, at + 1)) {
            // At an end tag the last "</" and the last "<" before the name are the same position,
            // so it is not counted. For example "<xap:Rating>3</xap:Rating>" has two hits for
            // ":Rating" and counts as one; an attribute counts as one as well.
            if (text.rfind("</", at) != text.rfind('<', at)) ++n;
        }
        return n;
    };
    for (const std::string& fixture : fixtures) {
        for (std::size_t w = 0; w < std::size(writes); ++w) {
            SCOPED_TRACE(fixture + " write " + std::to_string(w));
            // Restored before each write; the second route would otherwise start from the first
            // one's result and have no old prefix to replace.
            writeFile(file("R.xmp"), fixture);
            auto result = writes[w]();
            ASSERT_TRUE(result) << result.error().description();
            const std::string text = readFile(file("R.xmp"));
            auto parsed = parse(text);
            ASSERT_TRUE(parsed && parsed->basic) << text;
            EXPECT_EQ(parsed->basic->rating, 5) << text;
            EXPECT_EQ(parsed->basic->label, "Green") << text;
            EXPECT_EQ(count(text, "Rating"), 1u) << text;
            EXPECT_EQ(count(text, "Label"), 1u) << text;
        }
    }
}

TEST_F(XMPWriterTest, ReadOnlyShareIsRefusedBeforeAnythingIsRead) {
    URL raw = image("E.CR2");
    // This text would lead to a sidecar error if it were read. Getting the guard's error instead
    // shows that the guard is asked first.
    writeFile(file("E.xmp"), "not even XML");
    XMPWriteGuard::setReadOnlyRoots({folder.string()});
    for (const Operation& op : operations) {
        auto result = op.run(raw);
        ASSERT_FALSE(result) << op.name;
        ASSERT_TRUE(result.error().guardError()) << op.name << ": " << result.error().description();
        // The error names the image the caller passed, not the sidecar that would have been
        // written.
        EXPECT_EQ(result.error().guardError()->fileName, "E.CR2");
    }
    EXPECT_EQ(readFile(file("E.xmp")), "not even XML");
    EXPECT_TRUE(announced.empty());

    // A finished text is the caller's decision: no guard.
    ASSERT_TRUE(XMPWriter::writeSidecarText(makePacket(ratedModel(2)), url(file("E.xmp")), raw));
    EXPECT_EQ(readFile(file("E.xmp")), makePacket(ratedModel(2)));
    // The single entry comes from the text write; the four refused operations before it announced
    // nothing.
    EXPECT_EQ(announced, std::vector<URL>{raw});
}

// --- The memo and the hook ---

TEST_F(XMPWriterTest, HookAndMemoFollowEachOperation) {
    URL raw = image("F.CR2");
    writeFile(file("F.xmp"), packet(R"(xmp:Rating="1")", testing::bag("dc:subject", {"Berlin"})));
    XMPSidecarManager manager;
    // Reading fills the memo, so the checks below can tell whether an operation dropped the entry
    // or left it alone.
    ASSERT_TRUE(manager.metadata(raw));
    ASSERT_TRUE(XMPSidecarManager::isMemoised(raw));

    // Keywords all present (ignoring case): nothing written, nothing announced.
    auto none = XMPWriter::addKeywords({"berlin ", "BERLIN"}, raw);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(XMPSidecarManager::isMemoised(raw));

    // Three keywords come down to one: "paris" repeats "Paris", whose first spelling is kept, and
    // "Berlin" is already stored. The result lists what was added, not what was asked for.
    auto added = XMPWriter::addKeywords({"Paris", "paris", "Berlin"}, raw);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, std::vector<std::string>{"Paris"});
    EXPECT_EQ(subjects(readFile(file("F.xmp"))), (std::vector<std::string>{"Berlin", "Paris"}));
    EXPECT_EQ(announced, std::vector<URL>{raw});
    // The write dropped the entry; a reader would otherwise go on getting the keywords from before
    // it.
    EXPECT_FALSE(XMPSidecarManager::isMemoised(raw));

    // People of an image without width: no read, no write (the sidecar may even be unreadable).
    writeFile(file("F.xmp"), "\xff");
    auto people = XMPWriter::addPeople({{"Anna", 0.1, 0.1, 0.2, 0.2}}, 0, 300, false, raw);
    ASSERT_TRUE(people);
    EXPECT_TRUE(people->empty());

    // Removing the orientation of an image without sidecar writes nothing but is announced.
    URL bare = image("G.CR2");
    // Being announced therefore does not prove that a sidecar was written or even exists; a hook
    // has to cope with an image that has none.
    ASSERT_TRUE(XMPWriter::writeOrientation(std::nullopt, bare));
    EXPECT_FALSE(fs::exists(file("G.xmp")));
    EXPECT_EQ(announced.back(), bare);
}

TEST_F(XMPWriterTest, OrientationIsSetAndRemovedInPlace) {
    URL raw = image("H.ARW");
    ASSERT_TRUE(XMPWriter::writeOrientation(6, raw));
    std::string fresh = readFile(file("H.xmp"));
    std::string line = "tiff:Orientation=\"6\"";
    // The braces form a view of one line. With no sidecar to merge into, the result must be a
    // packet holding the orientation and nothing else.
    EXPECT_EQ(fresh, XMPPacketBuilder::packet({&line, 1}));

    writeFile(file("H.xmp"), packet(R"(xmp:Rating="2" tiff:Orientation="3")"));
    ASSERT_TRUE(XMPWriter::writeOrientation(8, raw));
    EXPECT_EQ(parse(readFile(file("H.xmp")))->tiffOrientation, 8);
    ASSERT_TRUE(XMPWriter::writeOrientation(std::nullopt, raw));
    std::string removed = readFile(file("H.xmp"));
    EXPECT_EQ(removed.find("tiff:Orientation"), std::string::npos);
    // The rating was stored in the same tag as the orientation and has to survive both the change
    // to 8 and the removal.
    EXPECT_EQ(parse(removed)->basic->rating, 2);
}

// Undo puts sidecars back through this: the check and the change happen
// under the sidecar's lock, so no writer of ours slips in between.
TEST_F(XMPWriterTest, ReplaceIfUnchangedChecksAndWritesUnderTheLock) {
    URL raw = image("R.ARW");
    URL sidecar = url(file("R.xmp"));
    // Neither "first" nor "second" is XML. This route replaces the file as a whole and does not
    // ask whether the content parses.
    writeFile(file("R.xmp"), "first");
    std::size_t lockedDuringCheck = 0;
    // Builds a check that notes how many paths are locked while it runs and then gives the chosen
    // answer. The answer is captured by value because the parameter is gone by the time the check
    // is called.
    auto still = [&](bool answer) {
        return [&, answer] {
            lockedDuringCheck = XMPWriter::lockedPathCountForTesting();
            return answer;
        };
    };

    auto refused = XMPWriter::replaceSidecarIfUnchanged(sidecar, raw, "second", still(false));
    ASSERT_TRUE(refused);
    // A failed check is not an error: the call succeeds and returns false, so a caller has to look
    // at the value as well as at the result.
    EXPECT_FALSE(*refused);
    // Exactly one path is locked while the check runs, which shows that the lock was taken before
    // the check was asked.
    EXPECT_EQ(lockedDuringCheck, 1u);
    EXPECT_EQ(readFile(file("R.xmp")), "first");

    auto written = XMPWriter::replaceSidecarIfUnchanged(sidecar, raw, "second", still(true));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written);
    EXPECT_EQ(readFile(file("R.xmp")), "second");

    // Removing takes the link away and leaves what it points to.
    writeFile(file("target.xmp"), "kept");
    // The regular file has to go first, because creating a link fails where the name is already
    // taken.
    fs::remove(file("R.xmp"));
    fs::create_symlink(file("target.xmp"), file("R.xmp"));
    ASSERT_TRUE(XMPWriter::replaceSidecarIfUnchanged(sidecar, raw, std::nullopt, still(true)));
    // symlink_status looks at the name itself. A plain exists() would follow the link and say
    // nothing about a leftover one that points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file("R.xmp"))));
    EXPECT_EQ(readFile(file("target.xmp")), "kept");
    // Removing a sidecar that is already gone succeeds too, so a repeated removal is harmless.
    ASSERT_TRUE(XMPWriter::replaceSidecarIfUnchanged(sidecar, raw, std::nullopt, still(true)));
    EXPECT_EQ(XMPWriter::lockedPathCountForTesting(), 0u);
}

TEST_F(XMPWriterTest, PeopleAreAddedOnceWithTheirKeywords) {
    URL raw = image("P.CR2");
    std::vector<XMPFaceRegion> faces{{"Anna", 0.4, 0.25, 0.2, 0.3}, {"Bert", 0.1, 0.1, 0.1, 0.1}};
    // One call writes each person in several places: as a region in the mwg-rs and in the MPReg
    // form, as a plain keyword and as a "People|" keyword. The returned names are the people who
    // were new.
    auto first = XMPWriter::addPeople(faces, 4000, 3000, true, raw);
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(*first, (std::vector<std::string>{"Anna", "Bert"}));
    std::string text = readFile(file("P.xmp"));
    EXPECT_NE(text.find("<mwg-rs:Name>Anna</mwg-rs:Name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<MPReg:PersonDisplayName>Bert</MPReg:PersonDisplayName>"),
              std::string::npos);
    EXPECT_NE(text.find("<rdf:li>People|Anna</rdf:li>"), std::string::npos);
    EXPECT_EQ(subjects(text), (std::vector<std::string>{"Anna", "Bert"}));

    auto again = XMPWriter::addPeople(faces, 4000, 3000, true, raw);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    // The same faces again leave the file identical to the byte, not just free of duplicates.
    EXPECT_EQ(readFile(file("P.xmp")), text);
}

// --- Atomicity ---

// The kernel refuses writes beyond RLIMIT_FSIZE, root included: the temporary
// file is created and partly written, then the write fails before the rename.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process, so it is ignored and the write fails with EFBIG
    // instead. Only the soft limit is lowered; keeping the hard limit lets the destructor raise
    // the soft one again without privileges. The limit applies to the whole process, so nothing
    // else should write large files meanwhile.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited{bytes, previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is lifted before the signal handler comes back. In the other order a large write
    // in between could end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

TEST_F(XMPWriterTest, InterruptedWriteLeavesTheOldSidecarWhole) {
    URL raw = image("I.CR2");
    const std::string old = packet(R"(xmp:Rating="1" crs:Exposure2012="0.5")");
    writeFile(file("I.xmp"), old);
    XMPMetadata big;
    big.cameraRawSettings.emplace();
    // 20000 characters put the packet well above the limit of 8192 bytes, so the write must break
    // off part-way. The assertion below guards that assumption in case packets get shorter.
    big.cameraRawSettings->mgCurve = std::string(20000, 'c');
    ASSERT_GT(makePacket(big).size(), 8192u);

    XMPWriterResult<void> result;
    {
        // Lives in its own block, so that the limit is gone before the checks and the second write
        // run.
        FileSizeLimit limit(8192);
        result = XMPWriter::writeSidecar(big, raw);
    }
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().fileError()) << result.error().description();
    EXPECT_EQ(result.error().fileError()->code, EFBIG);
    EXPECT_EQ(bytesOf(file("I.xmp")), old);
    // The partly written temporary file was removed as well: just the image and its sidecar are
    // left.
    EXPECT_EQ(names(), (std::vector<std::string>{"I.CR2", "I.xmp"}));
    EXPECT_EQ(announced, std::vector<URL>{raw});  // readers re-read the unchanged file

    ASSERT_TRUE(XMPWriter::writeSidecar(big, raw));  // without the limit it goes through
    EXPECT_EQ(parse(readFile(file("I.xmp")))->cameraRawSettings->mgCurve, std::string(20000, 'c'));
}

// --- Concurrent writers ---

TEST_F(XMPWriterTest, ConcurrentWritersOfOneSidecarLoseNothing) {
    URL raw = image("J.CR2");
    // Thread 0 writes the orientation, thread 1 ratings, and the other ten keywords: 10 threads by
    // 6 rounds give 60 distinct keywords. Each write reads the sidecar, changes it and replaces
    // it, so two writers overlapping without a lock would lose one of the changes.
    constexpr int threads = 12;
    constexpr int rounds = 6;
    std::vector<std::thread> workers;
    // Counted by several threads at once, hence atomic, and checked after all of them have been
    // joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                bool ok = true;
                if (t == 0) {
                    ok = XMPWriter::writeOrientation(6, raw).has_value();
                } else if (t == 1) {
                    ok = XMPWriter::writeSidecar(ratedModel(r % 6), raw).has_value();
                } else {
                    ok = XMPWriter::addKeywords({"k" + std::to_string(t) + "-" + std::to_string(r)},
                                                raw)
                             .has_value();
                }
                if (!ok) ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures, 0);

    auto parsed = parse(readFile(file("J.xmp")));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->tiffOrientation, 6);
    // One thread writes the ratings, in order, so the last one wins whatever the others do: round
    // 5 gives 5 % 6 = 5.
    EXPECT_EQ(parsed->basic->rating, (rounds - 1) % 6);
    std::vector<std::string> keywords =
        parsed->dublinCore->subject.value_or(std::vector<std::string>{});
    // The count would catch a duplicate and the loop below a missing keyword; neither check covers
    // the other's case.
    EXPECT_EQ(keywords.size(), static_cast<std::size_t>((threads - 2) * rounds));
    for (int t = 2; t < threads; ++t) {
        for (int r = 0; r < rounds; ++r) {
            const std::string k = fmt::format("k{}-{}", t, r);
            EXPECT_NE(std::ranges::find(keywords, k), keywords.end()) << k;
        }
    }
    // Lock entries are dropped when their last user is done, so the table does not grow with the
    // number of files written.
    EXPECT_EQ(XMPWriter::lockedPathCountForTesting(), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"J.CR2", "J.xmp"}));
}

// --- Other processes, links, special files, temporary files ---

std::vector<std::string> subjectsOf(const fs::path& sidecar) {
    auto parsed = XMPParser().parse(readFile(sidecar));
    if (!parsed || !parsed->dublinCore) return {};
    return parsed->dublinCore->subject.value_or(std::vector<std::string>{});
}

// Starts the helper program and waits for it. Returns its exit code, or -1 if it could not be
// started or was ended by a signal, so 0 means that it ran to its end and reported success.
int runKeywordWriter(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = QM_KEYWORD_WRITER;
    argv.push_back(program.data());
    // argv wants pointers to writable characters, which the const arguments cannot give. The
    // copies must stay alive and unchanged in number until the spawn call has returned, since argv
    // points into them.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and 0 on success, so errno is not consulted.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two processes and this one, several threads each, half of them through a
// link to the folder: every keyword arrives in both sidecars.
TEST_F(XMPWriterTest, WritersInSeveralProcessesAndThroughLinksLoseNoKeyword) {
    fs::create_directory(folder / "photos");
    // Each sidecar can now be reached by two different paths. Locks that went by the spelling of
    // the path would let a writer through "linked" overlap with one through "photos".
    fs::create_directory_symlink(folder / "photos", folder / "linked");
    const fs::path real = folder / "photos";
    const fs::path linked = folder / "linked";
    image("photos/A.CR2");
    image("photos/B.CR2");
    constexpr int threads = 3;
    constexpr int rounds = 12;
    auto spawnWriter = [&](const std::string& prefix, const fs::path& through) {
        // The call waits for the child process, so each one gets a thread of its own; both
        // children then run alongside the local writers. The values are copied because the thread
        // outlives this call.
        return std::thread([=, this] {
            (void)this;
            EXPECT_EQ(
                runKeywordWriter({prefix, std::to_string(threads), std::to_string(rounds),
                                  (through / "A.CR2").string(), (through / "B.CR2").string()}),
                0)
                << prefix;
        });
    };
    std::vector<std::thread> workers;
    workers.push_back(spawnWriter("p", real));
    workers.push_back(spawnWriter("q", linked));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Thread 1 goes through the link, threads 0 and 2 use the real folder.
            const fs::path through = t % 2 ? linked : real;
            for (int r = 0; r < rounds; ++r) {
                for (const char* name : {"A.CR2", "B.CR2"}) {
                    EXPECT_TRUE(XMPWriter::addKeywords({fmt::format("me-{}-{}", t, r)},
                                                       url(through / name)));
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();

    for (const char* sidecar : {"A.xmp", "B.xmp"}) {
        auto keywords = subjectsOf(real / sidecar);
        // Three writers ("p", "q" and "me") by 3 threads by 12 rounds make 108 keywords in each of
        // the two sidecars.
        EXPECT_EQ(keywords.size(), static_cast<std::size_t>(3 * threads * rounds)) << sidecar;
        for (const char* prefix : {"p", "q", "me"}) {
            for (int t = 0; t < threads; ++t) {
                for (int r = 0; r < rounds; ++r) {
                    const std::string k = fmt::format("{}-{}-{}", prefix, t, r);
                    EXPECT_NE(std::ranges::find(keywords, k), keywords.end()) << sidecar << k;
                }
            }
        }
    }
    EXPECT_FALSE(fs::exists(linked / "A.xmp") && fs::is_symlink(linked / "A.xmp"));
    EXPECT_EQ(XMPWriter::lockedPathCountForTesting(), 0u);
}

// What the sidecar's name is, and what a keyword write does with it: a link
// is read through and then replaced by the file written, its target left as
// it was; so is a hard link's other name. What cannot be read as a file is
// refused and left in place.
TEST_F(XMPWriterTest, LinkedSidecarsAreReplacedAndSpecialOnesRefused) {
    // make() sets up the sidecar's name and, where the case needs it, a file in another folder. If
    // no refusal is expected, written lists the keywords the new sidecar must hold.
    struct Case {
        const char* name;
        std::function<void(const fs::path& sidecar, const fs::path& elsewhere)> make;
        std::optional<Kind> refusal;  // none: the sidecar becomes a file of its own
        std::vector<std::string> written;
    };
    const std::string old = packet("", testing::bag("dc:subject", {"old"}));
    const Case cases[] = {
        {"symlink",
         [&](const fs::path& sidecar, const fs::path& elsewhere) {
             writeFile(elsewhere, old);
             fs::create_symlink(elsewhere, sidecar);
         },
         std::nullopt,
         {"old", "new"}},
        {"dangling symlink",
         [&](const fs::path& sidecar, const fs::path& elsewhere) {
             // The target is not created. Such a link counts as no sidecar, so the result holds
             // just the new keyword, and the write must not bring the target into being.
             fs::create_symlink(elsewhere, sidecar);
         },
         std::nullopt,
         {"new"}},
        {"hard link",
         [&](const fs::path& sidecar, const fs::path& elsewhere) {
             // Both names share one file, so writing in place would change the other name too.
             // Replacing the sidecar by a new file separates them.
             writeFile(elsewhere, old);
             fs::create_hard_link(elsewhere, sidecar);
         },
         std::nullopt,
         {"old", "new"}},
        {"fifo",
         [&](const fs::path& sidecar, const fs::path&) {
             // Opening a FIFO for reading normally waits until someone writes to it, so a careless
             // read would hang the test. The ASSERT leaves only this lambda, not the test.
             ASSERT_EQ(::mkfifo(sidecar.c_str(), 0600), 0);
         },
         Kind::sidecarNotReadable,
         {}},
        {"link to a fifo",
         [&](const fs::path& sidecar, const fs::path& elsewhere) {
             ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
             fs::create_symlink(elsewhere, sidecar);
         },
         Kind::sidecarNotReadable,
         {}},
        {"link to /dev/zero",
         [&](const fs::path& sidecar, const fs::path&) {
             // Reading this device does not come to an end, so the refusal cannot wait until the
             // whole content has been read.
             fs::create_symlink("/dev/zero", sidecar);
         },
         Kind::sidecarNotReadable,
         {}},
        {"link loop",
         [&](const fs::path& sidecar, const fs::path&) {
             // The link names itself, so following it fails. Unlike the dangling link this is not
             // taken for a missing sidecar: it is refused and stays.
             fs::create_symlink(sidecar.filename(), sidecar);
         },
         Kind::sidecarNotReadable,
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = folder / fmt::format("c{}", n);
        // n is raised here, after "here" has used it, which is why the image below uses n - 1: the
        // first case gets c0, other0 and c0/I.CR2.
        const fs::path there = folder / fmt::format("other{}", n++);
        fs::create_directories(here);
        fs::create_directories(there);
        URL raw = image(fmt::format("c{}/I.CR2", n - 1));
        const fs::path sidecar = here / "I.xmp";
        const fs::path elsewhere = there / "target.xmp";
        c.make(sidecar, elsewhere);
        // The type of the name itself, without following a link, so a refused link can be shown to
        // be still a link afterwards.
        const auto before = fs::symlink_status(sidecar).type();

        auto added = XMPWriter::addKeywords({"new"}, raw);
        if (c.refusal) {
            ASSERT_FALSE(added);
            ASSERT_TRUE(added.error().writeError()) << added.error().description();
            EXPECT_EQ(added.error().writeError()->kind, *c.refusal);
            EXPECT_EQ(fs::symlink_status(sidecar).type(), before);
        } else {
            ASSERT_TRUE(added) << added.error().description();
            EXPECT_EQ(fs::symlink_status(sidecar).type(), fs::file_type::regular);
            EXPECT_EQ(subjectsOf(sidecar), c.written);
        }
        // Applies to the symlink and the hard link case, the two that put a regular file there;
        // its old content must be intact.
        if (fs::is_regular_file(elsewhere)) {
            EXPECT_EQ(readFile(elsewhere), old);
        }
        // The other folder holds the target if there was one and nothing else: no temporary file
        // was put next to it, and the dangling link's target was not created.
        EXPECT_EQ(std::distance(fs::directory_iterator(there), fs::directory_iterator()),
                  fs::exists(elsewhere) || fs::is_fifo(elsewhere) ? 1 : 0);
    }
}

// Whatever temporary files lie in the folder, a killed writer's included,
// the writer leaves them as they are.
TEST_F(XMPWriterTest, TemporaryFilesLeftInTheFolderAreLeftAlone) {
    URL raw = image("K.CR2");
    // The first write takes place before the stray files appear, the second after. The second is a
    // merge, so the sidecar ends up with both keywords.
    ASSERT_TRUE(XMPWriter::addKeywords({"a"}, raw));
    const std::vector<std::string> others = {".K.xmp.tmp-Ab12Cd", ".L.XMP.tmp-000000",
                                             ".K.jpg.tmp-Ab12Cd", ".K.xmp.tmp-short",
                                             "K.xmp.tmp-Ab12Cd"};
    for (const auto& name : others) writeFile(folder / name, "partial");

    ASSERT_TRUE(XMPWriter::addKeywords({"b"}, raw));
    for (const auto& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(subjectsOf(folder / "K.xmp"), (std::vector<std::string>{"a", "b"}));
}

// The umask is read once: the first sidecar is written by a fresh process
// started under umask 077.
TEST_F(XMPWriterTest, NewSidecarsFollowTheUmaskAndExistingOnesKeepTheirMode) {
    const platform::testing::FreshChildDeathTest fresh("QM_TEST_XMP_UMASK_FOLDER", "umask");
    const URL raw = url(fresh.folder() / "U.CR2");
    writeFile(fresh.folder() / "U.CR2", "image");
    // Set before the child starts, because a process inherits its umask from its parent.
    const mode_t old = ::umask(077);
    EXPECT_EXIT(
        {
            fs::remove_all(platform::testing::scratchRoot());
            std::exit(XMPWriter::addKeywords({"a"}, raw) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::umask(022);
    // Hides the fixture's folder of the same name: the checks below look at the folder the child
    // wrote to.
    const fs::path folder = fresh.folder();
    struct stat st {};
    ASSERT_EQ(::stat((folder / "U.xmp").c_str(), &st), 0);
    // A plain 0666 under umask 077 leaves 0600; under 022 it would be 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // This write comes from the parent, now under umask 022. The mode stays 0600 because it is
    // taken from the sidecar being replaced.
    ASSERT_TRUE(XMPWriter::addKeywords({"b"}, raw));
    ASSERT_EQ(::stat((folder / "U.xmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(old);
}

// --- Embedding ---

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) has all bits set when the lowest bit is 1 and none when it is 0, so the
        // constant is mixed in just for the 1 bits, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian: the value 2 becomes
// 00 00 00 02 or 02 00 00 00. PNG needs the first form, the TIFF below the second.
void put32(Bytes& out, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put16le(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A 2 x 2 RGB PNG with an uncompressed (stored) deflate stream.
Bytes tinyPNG() {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length counts the data alone, while the checksum covers the type and the data but not
    // the length.
    auto chunk = [&](const char* type, const Bytes& data) {
        put32(out, static_cast<std::uint32_t>(data.size()), true);
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, crc32(body.data(), body.size()), true);
    };
    Bytes header;
    put32(header, 2, true);
    put32(header, 2, true);
    // Eight bits per sample and colour type 2 (RGB); compression, filter and interlace methods are
    // 0. With the two sizes this makes the 13 bytes an IHDR must have.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    Bytes raw{0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 10, 20, 30};  // filter byte + 2 pixels per row
    // The two sums of the Adler-32 checksum, taken over the uncompressed bytes, that close a zlib
    // stream.
    std::uint32_t a = 1, b = 0;
    for (auto byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // Two bytes of zlib header, then a byte that marks a final stored block. Such a block gives
    // its length and the complement of it, both little-endian: 14 bytes of pixels become 0x000E
    // and 0xFFF1.
    Bytes zlib{0x78, 0x01, 0x01};
    put16le(zlib, static_cast<std::uint16_t>(raw.size()));
    put16le(zlib, static_cast<std::uint16_t>(~raw.size()));
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    // Big-endian, unlike the two block lengths before it.
    put32(zlib, (b << 16) | a, true);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return out;
}

// A 2 x 2 RGB baseline TIFF, little-endian, one uncompressed strip.
Bytes tinyTIFF() {
    const Bytes pixels{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    Bytes out{'I', 'I', 42, 0};
    put32(out, 8, false);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t entries = 10;
    // Header 8, entry count 2, ten entries of 12 bytes and the 4 bytes of the next-directory
    // offset give 134. The three sample sizes take 6 bytes there, so the pixels start at 140.
    // Adding a tag means changing the entry count, or both offsets go wrong.
    const std::uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    const std::uint32_t pixelOffset = bitsOffset + 6;
    // Tags stand in ascending order, as TIFF demands. A value that fits in four bytes is stored in
    // the entry itself; the three 16-bit sample sizes do not fit, so entry 258 holds their offset.
    // A 16-bit value written as 32 bits still reads correctly because the file is little-endian.
    const Entry ifd[entries] = {
        {256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 3, bitsOffset},
        {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, pixelOffset},
        {277, 3, 1, 3}, {278, 3, 1, 2}, {279, 4, 1, static_cast<std::uint32_t>(pixels.size())},
        {284, 3, 1, 1},
    };
    put16le(out, entries);
    for (const Entry& e : ifd) {
        put16le(out, e.tag);
        put16le(out, e.type);
        put32(out, e.count, false);
        put32(out, e.value, false);
    }
    // Offset 0 ends the chain of directories. The sample sizes and then the pixels must follow in
    // this order to land on the offsets computed above.
    put32(out, 0, false);
    for (int i = 0; i < 3; ++i) put16le(out, 8);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes tinyJPEG() {
    return Bytes(std::begin(platform::testing::tinyJPEG), std::end(platform::testing::tinyJPEG));
}

// The bytes that carry the picture, found without trusting the writer.
Bytes imageData(const fs::path& path, const std::string& format) {
    auto bytes = platform::FileSystem::readFile(path);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    const Bytes& b = *bytes;
    if (format == "jpeg") {  // from the quantisation tables to the end of the scan
        for (std::size_t i = 0; i + 1 < b.size(); ++i) {
            // Segments ahead of the first quantisation table, where metadata normally stands, are
            // left out, so a new packet there does not disturb the comparison.
            if (b[i] == 0xff && b[i + 1] == 0xdb) return Bytes(b.begin() + i, b.end());
        }
        return {};
    }
    if (format == "png") {  // the header and the compressed pixels
        Bytes data;
        // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data (length,
        // type and checksum), so the walk stops once fewer are left.
        for (std::size_t at = 8; at + 12 <= b.size();) {
            std::uint32_t length = (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
            std::string type(b.begin() + at + 4, b.begin() + at + 8);
            if (type == "IHDR" || type == "IDAT") {
                // Copies the chunk with its length and checksum, so a chunk rewritten with the
                // same pixels but other framing would count as changed.
                data.insert(data.end(), b.begin() + at, b.begin() + at + 12 + length);
            }
            at += 12 + length;
        }
        return data;
    }
    // TIFF: the strip where the file's own tags say it is.
    platform::ImageSource::prepareMetadataLibrary();
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    auto& exif = image->exifData();
    auto offset = exif.findKey(Exiv2::ExifKey("Exif.Image.StripOffsets"));
    auto count = exif.findKey(Exiv2::ExifKey("Exif.Image.StripByteCounts"));
    if (offset == exif.end() || count == exif.end()) return {};
    auto start = static_cast<std::size_t>(offset->toLong());
    auto size = static_cast<std::size_t>(count->toLong());
    // A strip that reaches past the end gives an empty result, which the embedding test catches
    // before it compares anything. The offset may differ after embedding, so it is read from the
    // file each time.
    if (start + size > b.size()) return {};
    return Bytes(b.begin() + start, b.begin() + start + size);
}

// The packet as stored in the file, not as the library would serialise it anew.
std::string embeddedPacket(const fs::path& path) {
    platform::ImageSource::prepareMetadataLibrary();
    auto image = Exiv2::ImageFactory::open(path.string());
    // The packet is empty until the metadata has been read.
    image->readMetadata();
    return image->xmpData().xmpPacket();
}

TEST_F(XMPWriterTest, EmbeddingKeepsThePixelsAndReadsBack) {
    struct Case {
        const char* name;
        const char* format;
        Bytes bytes;
    };
    const Case cases[] = {
        {"photo.JPG", "jpeg", tinyJPEG()},
        {"scan.png", "png", tinyPNG()},
        {"print.tiff", "tiff", tinyTIFF()},
    };
    XMPMetadata m = ratedModel(4);
    m.btAssetID = "ASSET-1";
    m.cameraRawSettings.emplace().exposure2012 = 0.5;
    m.dublinCore.emplace().subject = std::vector<std::string>{"harbour"};  // not embedded
    for (const Case& c : cases) {
        fs::path path = file(c.name);
        // An unusual mode on purpose: a file replaced with default permissions would not come out
        // as 0640.
        ASSERT_TRUE(platform::FileSystem::writeAtomically(path, c.bytes, 0640));
        // Taken before embedding and required to be non-empty; two empty results would otherwise
        // compare equal and prove nothing.
        Bytes before = imageData(path, c.format);
        ASSERT_FALSE(before.empty()) << c.name;

        auto embedded = XMPWriter::embedPacket(m, url(path));
        ASSERT_TRUE(embedded) << c.name << ": " << embedded.error().description();
        EXPECT_EQ(imageData(path, c.format), before) << c.name;

        std::string packet = embeddedPacket(path);
        // A fresh packet, in the wrapper file readers look for.
        EXPECT_EQ(packet, XMPPacketBuilder::wrappedPacket(makePacket(m))) << c.name;
        auto parsed = parse(packet);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->basic->rating, 4);
        EXPECT_EQ(parsed->btAssetID, "ASSET-1");
        EXPECT_FALSE(parsed->dublinCore && parsed->dublinCore->subject) << c.name;

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    }
    // Embedding left neither a sidecar nor a temporary file next to the images.
    EXPECT_EQ(names(), (std::vector<std::string>{"photo.JPG", "print.tiff", "scan.png"}));
    EXPECT_TRUE(announced.empty());  // embedding does not call the sidecar hook
}

// A PNG chunk as stored: length, type, data, checksum.
Bytes pngChunk(std::string_view type, std::string_view data) {
    // Built by hand with the same layout as in tinyPNG(). The data may contain null bytes, so
    // callers pass strings of explicit length.
    Bytes out;
    put32(out, static_cast<std::uint32_t>(data.size()), true);
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()), true);
    return out;
}

// Every chunk of a PNG as stored, in order.
std::vector<Bytes> pngChunks(const Bytes& png) {
    std::vector<Bytes> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // Each byte is widened to an unsigned 32-bit value before the shift; a plain byte would be
        // promoted to a signed int.
        std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                               std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        at += 12 + length;
    }
    return chunks;
}

// The PNG's own Exif, text and old packet chunks around the image data: only
// the packet's chunk changes, in its place, and a damaged file is refused.
TEST_F(XMPWriterTest, PNGKeepsEveryChunkButItsPacketByteForByte) {
    // 17 characters and 5 null bytes: the end of the keyword, the compression flag and method, and
    // the ends of an empty language tag and an empty translated keyword. The length is given
    // because a plain literal would stop at the first null.
    const std::string xmpKeyword("XML:com.adobe.xmp\0\0\0\0\0", 22);
    Bytes png = tinyPNG();
    // The signature takes 8 bytes and the IHDR chunk 12 + 13 = 25, so the extra chunks go in right
    // behind the header.
    const std::size_t afterHeader = 8 + 25;
    // A minimal big-endian Exif block of 14 bytes: a header pointing to offset 8, and there a
    // directory without entries.
    const Bytes exif = pngChunk("eXIf", std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14));
    const Bytes text = pngChunk("tEXt", std::string("Comment\0kept", 12));
    const Bytes oldPacket = pngChunk("iTXt", xmpKeyword + packet(R"(xmp:Rating="1")"));
    Bytes extra = exif;
    extra.insert(extra.end(), oldPacket.begin(), oldPacket.end());
    extra.insert(extra.end(), text.begin(), text.end());
    png.insert(png.begin() + afterHeader, extra.begin(), extra.end());
    const fs::path path = file("chunks.png");
    ASSERT_TRUE(platform::FileSystem::writeAtomically(path, png));

    // The second round has to replace the packet written by the first. Adding one instead would
    // show up as an extra chunk in the count below.
    for (int round = 0; round < 2; ++round) {
        auto embedded = XMPWriter::embedPacket(ratedModel(4 + round), url(path));
        ASSERT_TRUE(embedded) << embedded.error().description();
    }
    const Bytes written = platform::FileSystem::readFile(path).value_or(Bytes{});
    auto before = pngChunks(png);
    auto after = pngChunks(written);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == oldPacket) {
            // Skips the length and type (8 bytes) and the 22 bytes in front of the packet, and
            // leaves out the 4-byte checksum at the end.
            auto parsed = parse(std::string(after[i].begin() + 8 + 22, after[i].end() - 4));
            ASSERT_TRUE(parsed);
            // The rounds wrote 4 and then 5, so the last one counts.
            EXPECT_EQ(parsed->basic->rating, 5);
        } else {
            EXPECT_EQ(after[i], before[i]) << "chunk " << i;
        }
    }

    Bytes damaged = written;
    // The Exif chunk starts at afterHeader and its data 8 bytes later, so this flips one bit in
    // the second data byte. The stored checksum no longer fits, and the writer must refuse the
    // file although the damage lies outside its own chunk.
    damaged[afterHeader + 9] ^= 0x01;  // inside the Exif chunk's data
    ASSERT_TRUE(platform::FileSystem::writeAtomically(path, damaged));
    auto refused = XMPWriter::embedPacket(ratedModel(2), url(path));
    ASSERT_FALSE(refused);
    EXPECT_EQ(platform::FileSystem::readFile(path).value_or(Bytes{}), damaged);
    EXPECT_EQ(names(), (std::vector<std::string>{"chunks.png"}));
}

TEST_F(XMPWriterTest, EmbeddingRefusesWhatItCannotWriteAndLeavesTheFile) {
    const std::pair<const char*, Bytes> cases[] = {
        {"not-an-image.jpg", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"other.gif", tinyJPEG()},  // would need re-encoding under another format
    };
    for (const auto& [name, bytes] : cases) {
        ASSERT_TRUE(platform::FileSystem::writeAtomically(file(name), bytes));
        auto result = XMPWriter::embedPacket(ratedModel(1), url(file(name)));
        ASSERT_FALSE(result) << name;
        ASSERT_TRUE(result.error().writeError()) << result.error().description();
        EXPECT_EQ(result.error().writeError()->kind, Kind::failedToWrite) << name;
        // The refused file keeps its exact bytes, and the check after the loop shows that no
        // temporary file or sidecar was added.
        EXPECT_EQ(platform::FileSystem::readFile(file(name)).value_or(Bytes{}), bytes) << name;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"not-an-image.jpg", "other.gif"}));
}

}  // namespace
}  // namespace quillmarsh
