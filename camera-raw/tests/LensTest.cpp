/*
 * Tests the path from lens database XML to a corrected image. The first three tests work in
 * memory: parsing, name matching, and the correction arithmetic on small images. The others use a
 * fixture that gives them a temporary folder, where they write system XML, point the database at
 * it, and let the first database request install and load the data. Only then are profiles looked
 * up, by name or from the facts read out of an image file. Database and catalog state is shared by
 * the whole process, so the fixture resets it around the tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RafCameraAspect.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

TEST(LensTest, ReaderTakesTheSubsetAndSkipsTheRest) {
    // Each oddity here has one expected outcome below. A camera without a model is dropped, so two
    // of the three remain. The second lens has no closing tag and is not recorded. Makers outside
    // a camera or lens, and elements inside an XML comment, leave no trace.
    const std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE lensdatabase>
<lensdatabase>
  <!-- <lens><model>commented</model></lens> -->
  <maker>outside</maker>
  <camera>
    <maker lang="ru">Ru</maker><maker>Plain</maker><maker lang="en">English</maker>
    <model>Body One</model><mount>MountA</mount><mount></mount><cropfactor>1.5</cropfactor>
  </camera>
  <camera><maker>NoModel</maker></camera>
  <lens>
    <maker>Maker</maker>
    <model lang="de">Objektiv</model><model>Zoom 24-70mm &amp; f/2.8 &#65;&#x41;&#X41;&#200;&bogus;</model>
    <model lang="en">Zoom 24-70mm</model>
    <mount>MountA</mount><mount>MountB</mount>
    <calibration>
      <distortion model="poly3" focal="24" k1="0.01" k2="5"/>
      <distortion model="poly5" focal='50' k1=0.02 k2=0.001></distortion>
      <distortion model="acm" focal="70" k1="1"/>
      <tca model="poly3" focal="24" vr="x" br="0.001" br="9"/>
      <tca model="linear" focal="50" kr="1.0003" kb="0.9998"/>
      <vignetting model="pa" focal="24" aperture="2.8" k1="-0.3"/>
      <vignetting ="nameless"focal="35" aperture=4/>
    </calibration>
  </lens>
  <camera><distortion model="poly3" focal="1" k1="1"/><model>Body Two</model></camera>
  <lens><model>Unclosed</model>
)";
    std::vector<MGLensCameraRecord> cameras;
    std::vector<MGLensRecord> lenses;
    MGLensParseDocument(xml, cameras, lenses);
    ASSERT_EQ(cameras.size(), 2u);
    // The maker marked as English wins over both the Russian one and the one without a language,
    // wherever it stands in the list.
    EXPECT_EQ(cameras[0].maker, "English");
    EXPECT_EQ(cameras[0].model, "Body One");
    // The empty mount element that follows must not overwrite MountA.
    EXPECT_EQ(cameras[0].mount, "MountA");
    EXPECT_FLOAT_EQ(cameras[0].cropFactor, 1.5f);
    ASSERT_EQ(lenses.size(), 1u);
    const auto& lens = lenses[0];
    EXPECT_EQ(lens.model, "Objektiv");  // the first non-English model
    EXPECT_EQ(lens.modelEn, "Zoom 24-70mm");
    EXPECT_EQ(lens.mounts, (std::vector<std::string>{"MountA", "MountB"}));
    // Three distortion entries go in and two come out, because the acm model is not taken. For
    // poly3 only k1 counts, so the k2 of 5 in the XML reads back as 0.
    ASSERT_EQ(lens.distortion.size(), 2u);
    EXPECT_EQ(lens.distortion[0].model, 0);
    EXPECT_FLOAT_EQ(lens.distortion[0].k2, 0);
    EXPECT_EQ(lens.distortion[1].model, 1);
    EXPECT_FLOAT_EQ(lens.distortion[1].focal, 50);
    ASSERT_EQ(lens.tca.size(), 2u);
    EXPECT_FLOAT_EQ(lens.tca[0].vr, 1);        // not a number
    EXPECT_FLOAT_EQ(lens.tca[0].br, 0.001f);   // the first of two
    // The model is not read: an entry without the six terms is the identity.
    EXPECT_FLOAT_EQ(lens.tca[1].vr, 1);
    EXPECT_FLOAT_EQ(lens.tca[1].vb, 1);
    EXPECT_FLOAT_EQ(lens.tca[1].focal, 50);
    ASSERT_EQ(lens.vignetting.size(), 2u);
    // The entry gives no distance, and 1000 is the value filled in.
    EXPECT_FLOAT_EQ(lens.vignetting[0].distance, 1000);
    // A nameless attribute is dropped; the one right after it is read.
    EXPECT_FLOAT_EQ(lens.vignetting[1].focal, 35);
    EXPECT_FLOAT_EQ(lens.vignetting[1].aperture, 4);

    std::vector<MGLensCameraRecord> c2;
    std::vector<MGLensRecord> l2;
    // Decimal 65 and lowercase hex x41 both decode to A. The uppercase X form, code 200, unknown
    // names and a bare ampersand stay in the text exactly as written, so malformed input loses no
    // characters.
    MGLensParseDocument(
        "<lens><model>A &amp; &#65;&#x41;&#X41;&#200;&bogus; &toolongentity; & x</model></lens>",
        c2, l2);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0].model, "A & AA&#X41;&#200;&bogus; &toolongentity; & x");
}

TEST(LensTest, NamesTokensAndSimilarity) {
    // Tokens are lowercased, split where digits meet letters, and stripped of trailing zeros after
    // the decimal point. That way 5.60 and 5.6 compare equal as text, and 1.0x becomes 1 and x.
    EXPECT_EQ(MGLensNameTokens("AB-C 18-55mm f/3.5-5.60 II"),
              (std::vector<std::string>{"ab", "c", "18", "55", "mm", "f", "3.5", "5.6", "ii"}));
    EXPECT_TRUE(MGLensNameTokens("--//").empty());
    EXPECT_EQ(MGLensNameTokens("1.0x"), (std::vector<std::string>{"1", "x"}));
    // The score depends on the order of the arguments. Both values fit a weight of 2 per number
    // and 1 per word: 24, 70, 2.8, mm and f give 8. The three extra words DG, OS and HSM add half
    // a point each when they are in the first name, 8 / 9.5, and a full point each in the second,
    // 8 / 11.
    EXPECT_NEAR(MGLensNameSimilarity("24-70mm F2.8 DG OS HSM", "24-70mm f/2.8"), 8 / 9.5, 1e-6);
    EXPECT_NEAR(MGLensNameSimilarity("24-70mm f/2.8", "24-70mm F2.8 DG OS HSM"), 8.0 / 11, 1e-6);
    EXPECT_EQ(MGLensNameSimilarity("", "x"), 0.0f);
    EXPECT_EQ(MGLensNameSimilarity("A 50mm", "a 50MM"), 1.0f);
    for (const char* fixed : {"fixed lens", " Fixed Lens ", "fixed lens, 28mm", "fixed lens 28mm"})
        EXPECT_TRUE(MGLensIsFixedLens(fixed)) << fixed;
    // The phrase has to end there or be followed by a space or comma; a longer word or a hyphen
    // makes it a different name.
    for (const char* other : {"fixed lenses", "fixed lens-28"})
        EXPECT_FALSE(MGLensIsFixedLens(other)) << other;
    // The maker is not repeated when the model already begins with it, whatever the case.
    EXPECT_EQ(MGLensFullName("Maker", "maker 50mm"), "maker 50mm");
    EXPECT_EQ(MGLensFullName(" Maker ", "50mm"), "Maker 50mm");
    EXPECT_EQ(MGLensFullName("Maker", ""), "Maker");
}

TEST(LensTest, FillFactorAndIdentity) {
    MGLensCorrection c;
    c.hasDistortion = true;
    c.k1 = -0.1f;
    EXPECT_NEAR(MGLensFillFactor(c, 200, 100), 1.08216f, 1e-5f);
    c.k1 = 0.1f;
    EXPECT_FLOAT_EQ(MGLensFillFactor(c, 200, 100), 1.0f);
    // An amount this close to zero counts as no distortion, although k1 is still 0.1 and
    // hasDistortion is still set.
    c.distScale = 0.0004f;
    EXPECT_TRUE(MGLensCorrectionIsIdentity(c));
    MGLensCorrection tca;
    tca.hasTCA = true;  // identity polynomial, still redrawn
    EXPECT_FALSE(MGLensCorrectionIsIdentity(tca));
    MGLensCorrection vig;
    vig.hasVignetting = true;
    EXPECT_TRUE(MGLensCorrectionIsIdentity(vig));
    // An image one pixel wide is handed back as the same shared object, even though this
    // correction is not the identity. A caller therefore cannot count on getting a fresh image.
    auto image = std::make_shared<HalfImage>(1, 500);
    EXPECT_EQ(MGLensCorrectF16(image, tca), image);
    // Vignetting brightens the corners of a flat picture, not the centre.
    auto flat = std::make_shared<HalfImage>(40, 30);
    // 0x3400 is 0.25 and 0x3C00 is 1.0 as half floats, so this is a flat grey with opaque alpha.
    for (std::size_t i = 0; i < flat->rgba.size(); ++i)
        flat->rgba[i] = i % 4 == 3 ? 0x3C00 : 0x3400;
    vig.v1 = -0.3f;
    auto out = MGLensCorrectF16(flat, vig);
    EXPECT_GT(MGHalfToFloat(out->pixel(0, 0)[0]), 0.3f);
    EXPECT_NEAR(MGHalfToFloat(out->pixel(20, 15)[0]), 0.25f, 0.002f);
}

// Gives each test its own folder tree and a database with no state left from the test before. The
// folder name comes from the process id, which keeps test processes running at the same time
// apart. Tests within one process share that name, so the tree has to be removed after each one,
// or installed copies would carry over.
class LensDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-lens-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "system");
        MGLensDatabaseResetForTesting();
        MGLensCatalog::resetForTesting();
    }
    void TearDown() override {
        MGLensDatabaseResetForTesting();
        fs::remove_all(dir_);
    }
    void system(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller goes on. Writing the same name again replaces the old content.
        std::ofstream(dir_ / "system" / name) << text;
    }
    fs::path dir_;
};

TEST_F(LensDatabaseTest, SystemDataIsInstalledUnderTheLocatorsNames) {
    system("mil-maker.xml", R"(<lensdatabase>
  <camera><maker>Maker</maker><model>Body X</model><mount>M1</mount><cropfactor>1.5</cropfactor></camera>
  <lens><maker>Maker</maker><model>Maker 18-55mm f/3.5-5.6</model><mount>M1</mount><cropfactor>1.5</cropfactor>
    <calibration>
      <distortion model="ptlens" focal="18" a="0.01" b="-0.02" c="0.005"/>
      <distortion model="ptlens" focal="55" a="0.03" b="-0.04" c="0.007"/>
      <distortion model="poly3" focal="70" k1="0.5"/>
      <tca model="poly3" focal="18" vr="1" vb="1"/>
      <vignetting model="pa" focal="35" aperture="2.8" k1="-0.5"/>
      <vignetting model="pa" focal="35" aperture="5.6" k1="-0.2"/>
      <vignetting model="pa" focal="34.995" aperture="4" distance="10" k1="-0.9"/>
    </calibration></lens>
  <lens><maker>Other</maker><model>Other 50mm f/1.8</model><mount>M2</mount></lens>
</lensdatabase>)");
    // The root must be set before the first database request, since that request copies the system
    // file into LensDB under the lensfun- prefix.
    MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "system");
    ASSERT_TRUE(MGLensDatabase());
    EXPECT_TRUE(fs::exists(dir_ / "LensDB" / "lensfun-mil-maker.xml"));
    EXPECT_EQ(MGLensDatabaseLensCount(), 2u);
    EXPECT_EQ(MGLensCatalog::makers(), (std::vector<std::string>{"Maker", "Other"}));
    auto lenses = MGLensCatalog::lensesForMaker("Maker");
    ASSERT_EQ(lenses.size(), 1u);
    EXPECT_EQ(lenses[0].display, "18-55mm f/3.5-5.6");
    // The catalog matches a maker by exact case, while the profile lookup that follows accepts a
    // lowercase maker.
    EXPECT_TRUE(MGLensCatalog::lensesForMaker("maker").empty());

    // Interpolation: t = (47 - 18) / (55 - 18); no extrapolation at 200 mm.
    auto c = MGLensCorrectionForProfile("maker 18-55mm f/3.5-5.6", 47, 0, 1.0f, 1.5f, -0.2f, 0.5f);
    EXPECT_TRUE(c.hasDistortion);
    EXPECT_EQ(c.distModel, 2);
    // The first ptlens coefficient, a, is stored in k1. At 47 mm, 29/37 of the way from 0.01 to
    // 0.03 gives about 0.0257.
    EXPECT_NEAR(c.k1, 0.01f + (29.0f / 37.0f) * 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(c.distScale, 1.5f);
    // A negative amount is clamped to 0, while the distortion amount of 1.5 passes through
    // unchanged.
    EXPECT_FLOAT_EQ(c.vigScale, 0.0f);
    EXPECT_FLOAT_EQ(c.tcaScale, 0.5f);
    EXPECT_FALSE(c.hasTCA);  // the identity terms switch TCA off
    // The lens's crop factor of 1.5 over the 1.0 passed in gives 1.5. The next lookup passes 0.04,
    // which is too small to use, so the scale falls back to 1 instead of becoming 37.5.
    EXPECT_FLOAT_EQ(c.radiusScale, 1.5f);
    EXPECT_TRUE(c.hasVignetting);
    EXPECT_FLOAT_EQ(c.v1, -0.2f);  // no f-number: the f/5.6 entry
    auto far = MGLensCorrectionForProfile("Maker 18-55mm f/3.5-5.6", 200, 4, 0.04f, 1, 1, 1);
    EXPECT_EQ(far.distModel, 0);  // the 70 mm entry, unchanged
    EXPECT_FLOAT_EQ(far.k1, 0.5f);
    EXPECT_FLOAT_EQ(far.radiusScale, 1.0f);
    auto unknown = MGLensCorrectionForProfile("Nothing Like It 400mm", 50, 4, 1.5f, 1, 1, 1);
    EXPECT_FALSE(unknown.hasDistortion || unknown.hasTCA || unknown.hasVignetting);

    MGLensExif facts;
    facts.make = "Maker";
    facts.model = "Body X";
    facts.lensModel = "18-55mm f/3.5-5.6";
    facts.focalLength = 35;
    EXPECT_FLOAT_EQ(MGLensCameraCropFactor(facts), 1.5f);
    // The Exif lens name lacks the maker, yet the result is the full profile name as the database
    // lists it.
    EXPECT_EQ(MGLensAutoProfileName(facts), "Maker 18-55mm f/3.5-5.6");
    EXPECT_EQ(MGLensDisplayLine(facts, ""), "Body X \xC2\xB7 18-55mm f/3.5-5.6");
    EXPECT_EQ(MGLensDisplayLine(MGLensExif{}, ""), "");
}

// A changed system file is copied again even at the same size; an unchanged
// one is left as installed.
TEST_F(LensDatabaseTest, SystemDataIsCopiedAgainWhenItChanges) {
    // Both times lie in the same whole second, and the two texts have the same length. The change
    // can thus be seen only in the nanoseconds. A failed assertion in here leaves the lambda, not
    // the test.
    const auto setTime = [](const fs::path& path, long nanoseconds) {
        const timespec times[2] = {{1'700'000'000, nanoseconds}, {1'700'000'000, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const fs::path source = dir_ / "system" / "a.xml", copy = dir_ / "LensDB" / "lensfun-a.xml";
    const auto text = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    system("a.xml", "<lensdatabase>old</lensdatabase>");
    setTime(source, 100);
    EXPECT_EQ(MGLensInstallSystemData(dir_ / "system", dir_ / "LensDB"), 1u);
    EXPECT_EQ(text(copy), "<lensdatabase>old</lensdatabase>");

    system("a.xml", "<lensdatabase>new</lensdatabase>");
    setTime(source, 200);
    EXPECT_EQ(MGLensInstallSystemData(dir_ / "system", dir_ / "LensDB"), 1u);
    EXPECT_EQ(text(copy), "<lensdatabase>new</lensdatabase>");

    // A file newly created beside the old copy and moved over it has another inode, so an equal
    // number shows that no such replacement took place.
    const auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode(copy);
    MGLensInstallSystemData(dir_ / "system", dir_ / "LensDB");
    EXPECT_EQ(inode(copy), before) << "an unchanged file is not copied again";
}

// A reader that opens a FIFO blocks until a writer comes; the test opens the
// write end itself when a read has not come back, so a failure never hangs.
TEST_F(LensDatabaseTest, ReadersRefuseAFifoBehindAnImageName) {
    system("lensfun-db.xml", "<lensdatabase><lens><maker>M</maker><model>M 50mm</model>"
                             "</lens></lensdatabase>");
    MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "system");
    // Loading is confirmed first, so that an empty answer below cannot be put down to a missing
    // database.
    ASSERT_TRUE(MGLensDatabase());
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<void(const std::string&)> read;
    } readers[] = {
        {"facts.jpg", [](const std::string& p) { EXPECT_EQ(MGLensExifForPath(p).model, ""); }},
        {"default.cr2",
         [](const std::string& p) { EXPECT_EQ(MGDefaultLensProfileName(p), ""); }},
        {"correction.nef",
         [](const std::string& p) {
             MGLensOptions options;
             options.enabled = true;
             EXPECT_FALSE(MGLensCorrectionForFile(p, options).hasDistortion);
         }},
        {"aspect.raf", [](const std::string& p) { EXPECT_EQ(rafCameraAspectOfFile(p), 0.0f); }},
    };
    for (const auto& reader : readers) {
        const fs::path link = dir_ / reader.name;
        // The link carries an image extension while its target is the FIFO, so the name alone does
        // not give it away.
        fs::create_symlink(fifo, link);
        // The read runs on its own thread so that the test can time it. A future from std::async
        // waits for its task when destroyed, so giving up after five seconds would still hang
        // unless the reader is released.
        auto done = std::async(std::launch::async, reader.read, link.string());
        const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!returned) {
            // With O_NONBLOCK this open succeeds only if a reader has the FIFO open, and otherwise
            // fails at once instead of blocking. Closing the write end then gives the reader end
            // of file, and get() can return.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        done.get();
        EXPECT_TRUE(returned) << reader.name << " waited on the FIFO";
    }
}

// A lens named only in the maker notes is matched like one named in the Exif
// lens model, which comes first when present; the focal and aperture ranges
// alone name no lens.
TEST_F(LensDatabaseTest, LensNamesComeFromTheExifAndTheMakerNotesNotTheRanges) {
    system("lensfun-canon.xml", R"(<lensdatabase>
  <lens><maker>Canon</maker><model>Canon EF-S 18-55mm f/3.5-5.6</model></lens>
  <lens><maker>Canon</maker><model>Canon EF 50mm f/1.8</model></lens>
</lensdatabase>)");
    MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "system");
    ASSERT_TRUE(MGLensDatabase());
    // EF-S18-55mm differs from the database name by one space, which disappears once letters and
    // digits are split into tokens. The zoom ranges spell out 18-55mm at f/3.5-5.6, yet must
    // produce neither a lens name nor a profile.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> tags;
        const char* lensModel;
        const char* profile;
    } files[] = {
        {"makernote.jpg",
         {{"Exif.Image.Make", "Canon"},
          {"Exif.Image.Model", "Canon EOS 30D"},
          {"Exif.Canon.LensModel", "EF-S18-55mm f/3.5-5.6"}},
         "EF-S18-55mm f/3.5-5.6",
         "Canon EF-S 18-55mm f/3.5-5.6"},
        {"exif-first.jpg",
         {{"Exif.Image.Make", "Canon"},
          {"Exif.Canon.LensModel", "EF-S18-55mm f/3.5-5.6"},
          {"Exif.Photo.LensModel", "EF50mm f/1.8"}},
         "EF50mm f/1.8",
         "Canon EF 50mm f/1.8"},
        {"zoom-ranges.jpg",
         {{"Exif.Image.Make", "Other"}, {"Exif.Photo.LensSpecification", "18/1 55/1 35/10 56/10"}},
         "",
         ""},
        {"prime-ranges.jpg", {{"Exif.Image.LensInfo", "50/1 50/1 18/10 0/0"}}, "", ""},
        {"unknown-ranges.jpg", {{"Exif.Photo.LensSpecification", "0/0 0/0 0/0 0/0"}}, "", ""},
    };
    for (const auto& f : files) {
        const fs::path path = dir_ / f.name;
        platform::testing::writeTinyJPEG(path);
        {
            // The metadata library is prepared before Exiv2 is first used here. The enclosing
            // block then destroys the image object before the same file is read back.
            platform::ImageSource::prepareMetadataLibrary();
            auto image = Exiv2::ImageFactory::open(path.string());
            image->readMetadata();
            for (const auto& [key, value] : f.tags) image->exifData()[key] = value;
            image->writeMetadata();
        }
        const MGLensExif facts = MGLensExifForPath(path.string());
        EXPECT_EQ(facts.lensModel, f.lensModel) << f.name;
        EXPECT_EQ(MGLensAutoProfileName(facts), f.profile) << f.name;
    }
}

TEST_F(LensDatabaseTest, AFolderWithoutPrefixedFilesYieldsNoDatabase) {
    fs::create_directories(dir_ / "LensDB");
    std::ofstream(dir_ / "LensDB" / "plain.xml") << "<lensdatabase/>";
    // This file has the right prefix but sits one folder too deep, under DaveRod, and must not be
    // picked up from this root. The one directly in LensDB lacks the prefix, and the system folder
    // does not exist, so nothing gets installed either.
    fs::create_directories(dir_ / "DaveRod" / "LensDB");
    std::ofstream(dir_ / "DaveRod" / "LensDB" / "lensfun-x.xml") << "<lens><model>M</model></lens>";
    MGLensDatabaseSetResourcesRootForTesting(dir_, dir_ / "no-system-data");
    EXPECT_FALSE(MGLensDatabase());
    EXPECT_TRUE(MGLensCatalog::makers().empty());
    EXPECT_EQ(MGLensCatalog::lensCount(), 0u);
    MGLensOptions options;
    options.enabled = true;
    // M is the model in the file under DaveRod. Had the amounts been applied, distScale would be
    // 0, so the 1 below shows that the neutral correction came back.
    options.profileName = "M";
    options.distortionAmount = 0;
    auto c = MGLensCorrectionForFile("/any.cr2", options);
    EXPECT_FLOAT_EQ(c.distScale, 1.0f);  // neutral: amounts not applied
}

}  // namespace
}  // namespace cameraraw
