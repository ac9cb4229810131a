// The offline disk journey: a favourite folder on a removable disk, shown by
// A; the disk is unplugged and A rates its photos from the offline shadow;
// meanwhile another computer rates one photo on the disk later and saves
// another one anew; the disk is plugged in again twice. The disk's newer
// rating survives, the offline rating that lost is kept as a conflict copy,
// the edits of the photos whose sidecars did not change are written back,
// and nothing on the disk is overwritten. On the embedded
// store and on PostgreSQL.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <map>
#include <regex>

#include "app/shell/tests/journeys/RemovableDisk.hpp"
#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SHA256.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace journeys {
namespace {

using platform::cloud::Record;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

// Seconds serverRatings keeps reading the server's records before it fails the test.
constexpr double uploadBound = 120;
// The mount table is polled every 2 s; the reconciliation and the shadow's
// save (2 s after a change) follow within a few seconds.
constexpr double mountBound = 30;

// Each photo plays one part: kept.jpg is rated on both sides while the disk is away, quiet.jpg is
// rated only offline, and replaced.jpg is rated offline while its image is saved anew on the disk.
const std::vector<std::string> kPhotos = {"kept.jpg", "quiet.jpg", "replaced.jpg"};

// A sidecar as another computer writes it.
std::string sidecarText(int rating, const platform::Date& modified) {
    // The rating is written as an attribute, the first of the two forms ratingIn reads. The modify
    // date is what lets a test make one sidecar older or newer than an edit made in A.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmp:Rating=\"" +
           std::to_string(rating) + "\" xmp:ModifyDate=\"" + modified.iso8601() +
           "\"/>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

// The rating a sidecar's text holds, in either of XMP's forms.
std::optional<int> ratingIn(const std::string& text) {
    // Matches both xmp:Rating="4" and <xmp:Rating>4</xmp:Rating>, and captures the 4. A minus sign
    // is captured too, so a rating of -1 comes back as -1. One digit is enough, as ratings here
    // stay within 1 to 5.
    static const std::regex rating(R"(xmp:Rating(?:="|>)(-?\d))");
    std::smatch match;
    // Nullopt equals no number, so comparing a sidecar without a rating with an expected one fails
    // the expectation instead of throwing.
    if (!std::regex_search(text, match, rating)) return std::nullopt;
    return std::stoi(match[1]);
}

// Every file of a folder by name, with its bytes' digest.
std::map<std::string, std::string> filesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With the error code, a folder that cannot be opened gives an empty map rather than an
    // exception. Since the map is ordered by name, two snapshots compare equal whatever order the
    // directory is read in, and differ when a file was added, removed or changed in its bytes.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] =
                platform::SHA256::hexDigest(readText(entry.path()));
    return files;
}

std::vector<fs::path> conflictCopies(const fs::path& folder, const std::string& base) {
    std::vector<fs::path> copies;
    std::error_code ec;
    // For the base "kept" this takes names such as kept.xmp.conflict- followed by anything, but
    // not kept.xmp itself.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(base + ".xmp.conflict-"))
            copies.push_back(entry.path());
    return copies;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping hits count as well: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A photo that has no record yet gives nullopt, which equals no wanted rating, so serverRatings
// goes on polling.
std::optional<std::int64_t> ratingOn(const std::vector<Record>& records, const std::string& name) {
    const Record* asset = assetNamed(records, name);
    return asset ? ratingOf(*asset) : std::nullopt;
}

// Holds what one run needs: the server, the disk and computer A, created by the test body and
// taken down here. The helpers look at A from outside, through its stored index, its log and its
// window's state, and at the server through its records.
class OfflineJourney : public ::testing::TestWithParam<Store> {
protected:
    // A is stopped first, because it works on both the disk and the server; the folder goes last,
    // because the disk's contents and the server's data lie in it. A run skipped early never made
    // A, hence the null check.
    void TearDown() override {
        if (a_) stopAndReport(*a_);
        a_.reset();
        disk_.reset();
        cloud_.reset();
        removeJourneyFolder(root_);
    }

    // The shadow's stored index of the disk, or null.
    json shadowIndex() const {
        // The last part of the folder's name is the label the test gives the disk, "Card"; the two
        // have to change together.
        const fs::path file = a_->dataFolder() / "OfflineDisks" / "name-Card" / "index.json";
        // Parsing without exceptions turns missing or incomplete text into a discarded value,
        // returned as null, so a poll that reads at a bad moment simply tries again.
        json index = json::parse(readText(file), nullptr, false);
        return index.is_discarded() ? json() : index;
    }
    std::vector<std::string> pendingEdits() const {
        const json index = shadowIndex();
        // No index and an index without this key both give an empty list.
        return index.is_object() ? index.value("pendingOfflineEdits", std::vector<std::string>{})
                                 : std::vector<std::string>{};
    }
    // Waits until A's session log holds `part` `count` times.
    bool logged(const std::string& part, std::size_t count, double seconds) {
        // The count runs over the whole log, not from the time of the call: the second unplug
        // therefore has to wait for 2, as a 1 would be met at once by the first unplug's line.
        const bool seen = pollUntil([&] { return occurrences(a_->log(), part) >= count; }, seconds);
        EXPECT_TRUE(seen) << "the log never said \"" << part << "\" " << count << " times";
        return seen;
    }
    // Rates the photo with its digit key in A's grid.
    void rate(const std::string& photo, int rating) {
        // The key acts on the selected cell, so the selection has to succeed first. Waiting for
        // the grid to show the rating keeps a following call from moving the selection too early.
        // Callers wrap this in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT leaves only this
        // method.
        ASSERT_NO_FATAL_FAILURE(selectCell(*a_, photo));
        a_->keys(std::to_string(rating));
        json last;
        ASSERT_TRUE(a_->waitFor(showsRating(photo, rating), 10, &last)) << last.dump(1);
    }
    // Whether the server comes to hold every photo, those of `ratings` with
    // their ratings.
    bool serverRatings(const CloudUser& user, const std::map<std::string, int>& ratings) {
        std::vector<Record> records;
        const bool held = pollUntil(
            [&] {
                auto read = cloud_->records(user);
                // A failed read leaves the last good records in place, so the failure message can
                // still describe them.
                if (read) records = *read;
                return read &&
                       std::ranges::all_of(kPhotos,
                                           [&](const auto& name) {
                                               return assetNamed(records, name) != nullptr;
                                           }) &&
                       std::ranges::all_of(ratings, [&](const auto& wanted) {
                           // A rating not yet arrived or still the old one makes the whole check
                           // false. Photos left out of `ratings` need only a record, which is how
                           // the first call can name kept.jpg alone.
                           return ratingOn(records, wanted.first) == wanted.second;
                       });
            },
            uploadBound);
        EXPECT_TRUE(held) << describe(records);
        return held;
    }

    // Set at the start of the test, before anything can skip or fail, so TearDown has the right
    // folder to remove.
    fs::path root_;
    std::unique_ptr<Cloud> cloud_;
    std::unique_ptr<RemovableDisk> disk_;
    std::unique_ptr<Device> a_;
};

// Each step's outcome is handed to the steps that build on it. The other computer is played by
// writing straight into the folder behind the disk while A has it unmounted.
TEST_P(OfflineJourney, AnUnpluggedDiskKeepsTheNewerRatingAndOverwritesNothing) {
    const Store store = GetParam();
    // The store's name in the path keeps the two runs' files apart.
    root_ = platform::testing::scratchRoot() / ("offline-" + storeName(store));
    const fs::path contents = root_ / "disk";
    fs::create_directories(contents / "Trip");
    auto disk = RemovableDisk::make(contents, "Card");
    if (!disk) GTEST_SKIP() << disk.error();
    disk_ = std::move(*disk);
    auto made = Cloud::make(store, root_ / "cloud");
    // Only a store that may be missing on this machine skips the test; for the other one the
    // assertion below reports the error.
    if (!made && Cloud::maySkip(store)) GTEST_SKIP() << made.error();
    ASSERT_TRUE(made) << made.error();
    cloud_ = std::move(*made);
    auto user = cloud_->addUser("ada@example.org", "Ada Rowe");
    ASSERT_TRUE(user) << user.error();

    // The same folder has two paths: this one reaches the files whether or not the disk is plugged
    // in, while `trip` goes through the mount point and is the one A opens.
    const fs::path onDisk = contents / "Trip";
    ASSERT_NO_FATAL_FAILURE(writePhoto(onDisk / "kept.jpg", QColor(30, 90, 200)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(onDisk / "quiet.jpg", QColor(200, 120, 40)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(onDisk / "replaced.jpg", QColor(60, 160, 60)));
    const platform::Date january = *platform::Date::parseISO8601("2026-01-02T10:00:00Z");
    // Only kept.jpg starts with a sidecar. Those of quiet.jpg and replaced.jpg first appear when A
    // writes its offline ratings back.
    ASSERT_TRUE(
        platform::FileSystem::writeAtomically(onDisk / "kept.xmp", sidecarText(1, january), 0644));
    const fs::path trip = disk_->mountPoint() / "Trip";

    Steps steps(storeName(store), kPendingSteps);
    a_ = std::make_unique<Device>("A", root_ / "A");
    a_->signIn(*user);
    a_->setLauncher(disk_->launcher());

    const bool shown = steps.step("A shows the disk's folder as a favourite", [&] {
        // The disk has to be mounted before the folder below its mount point can be opened.
        ASSERT_TRUE(disk_->plug()) << "the disk cannot be plugged in";
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, trip));
        json last;
        ASSERT_TRUE(
            a_->waitFor([](const json& s) { return showsWithPictures(s, kPhotos); }, 60, &last))
            << last.dump(1);
        // The shadow has the folder with the disk's sidecar.
        ASSERT_TRUE(pollUntil(
            [&] {
                const json index = shadowIndex();
                if (!index.is_object() || !index["folders"].contains("Trip")) return false;
                const json& files = index["folders"]["Trip"]["files"];
                return files.size() == kPhotos.size() &&
                       std::ranges::any_of(files, [](const json& f) {
                           // Both the three files and this digest must be stored before the
                           // unplug, as afterwards A has nothing but the shadow to show the folder
                           // and its rating from.
                           return f["name"] == "kept.jpg" && f.contains("sidecarDigest");
                       });
            },
            mountBound))
            << shadowIndex().dump(1);
    });
    // This step's outcome is not kept: the offline steps depend on the shadow, not on the upload.
    steps.step(
        "the server holds the disk's photos",
        [&] {
            serverRatings(*user, {{"kept.jpg", 1}});
        },
        shown);

    const auto beforeUnplug = filesOf(onDisk);
    const auto unplugged = Clock::now();
    const bool offline = steps.step(
        "unplugged, A shows the folder from its shadow",
        [&] {
            ASSERT_TRUE(disk_->unplug()) << "the disk cannot be unplugged";
            ASSERT_TRUE(logged("passa all'ombra", 1, mountBound));
            json last;
            ASSERT_TRUE(a_->waitFor(
                [&](const json& s) {
                    // The folder is still named by its path on the unmounted disk, and the rating
                    // 1 can now come only from what A stored.
                    return s["folder"] == trip.string() && showsWithPictures(s, kPhotos) &&
                           showsRating("kept.jpg", 1)(s);
                },
                mountBound, &last))
                << last.dump(1);
            steps.time("the unplug to the shadow's listing", secondsSince(unplugged));
        },
        shown);

    const bool rated = steps.step(
        "ratings made while unplugged show and stay off the disk",
        [&] {
            // The offline ratings 2, 4 and 3 differ from each other and from kept.jpg's 1 and
            // later 5, so any rating found afterwards tells which side it came from.
            ASSERT_NO_FATAL_FAILURE(rate("kept.jpg", 2));
            ASSERT_NO_FATAL_FAILURE(rate("quiet.jpg", 4));
            ASSERT_NO_FATAL_FAILURE(rate("replaced.jpg", 3));
            const std::vector<std::string> all = {"Trip/kept.jpg", "Trip/quiet.jpg",
                                                  "Trip/replaced.jpg"};
            EXPECT_TRUE(pollUntil(
                [&] {
                    auto pending = pendingEdits();
                    // The order of the stored edits does not matter; sorted, they match the
                    // alphabetical list above.
                    std::ranges::sort(pending);
                    return pending == all;
                },
                mountBound))
                << shadowIndex().dump(1);
            // Compared only once the edits are in the index, so that A has already handled all
            // three ratings.
            EXPECT_EQ(filesOf(onDisk), beforeUnplug);
        },
        offline);

    // Meanwhile another computer rates kept.jpg later and saves replaced.jpg anew.
    const std::string newerKept = sidecarText(5, platform::Date::now().addingSeconds(60));
    // Dated a minute ahead, this sidecar is newer than the offline rating of 2 made just before.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(onDisk / "kept.xmp", newerKept, 0644));
    const std::string oldReplaced = readText(onDisk / "replaced.jpg");
    {
        QImage larger(1280, 960, QImage::Format_RGB32);
        larger.fill(QColor(160, 40, 160));
        ASSERT_TRUE(
            larger.save(QString::fromStdString((onDisk / "replaced.jpg").string()), "JPEG", 95));
    }
    const std::string newReplaced = readText(onDisk / "replaced.jpg");
    // Confirms that the photo really was replaced; otherwise the later check of its bytes would
    // prove nothing.
    ASSERT_NE(newReplaced.size(), oldReplaced.size());

    const auto replugged = Clock::now();
    const bool reconciled = steps.step(
        "replugged: the disk's newer rating survives, the offline one is a conflict copy",
        [&] {
            ASSERT_TRUE(disk_->plug());
            // The files on the disk are read only after this line is logged, since before it the
            // write-back may still be running.
            ASSERT_TRUE(logged("riconciliati", 1, mountBound));
            steps.time("the replug to the reconciliation", secondsSince(replugged));
            EXPECT_EQ(readText(onDisk / "kept.xmp"), newerKept) << "the newer sidecar was changed";
            const auto copies = conflictCopies(onDisk, "kept");
            // Fatal, because front() below needs a copy to exist; a second copy would be wrong as
            // well.
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(ratingIn(readText(copies.front())), 2) << readText(copies.front());
            EXPECT_EQ(ratingIn(readText(onDisk / "quiet.xmp")), 4)
                << "the offline rating of the untouched photo was not written back";
            // The photo saved anew keeps its new bytes and gets its offline rating.
            EXPECT_EQ(readText(onDisk / "replaced.jpg"), newReplaced);
            // The image changed but no sidecar stood in the way, so the rating is written without
            // a conflict copy.
            EXPECT_EQ(ratingIn(readText(onDisk / "replaced.xmp")), 3);
            EXPECT_TRUE(conflictCopies(onDisk, "replaced").empty());
            // Polled, because the index is saved a little after the reconciliation is logged.
            EXPECT_TRUE(pollUntil([&] { return pendingEdits().empty(); }, mountBound))
                << shadowIndex().dump(1);
            json last;
            const bool shown = a_->waitFor(
                                     [](const json& s) {
                                         return showsRating("kept.jpg", 5)(s) &&
                                                showsRating("quiet.jpg", 4)(s) &&
                                                showsRating("replaced.jpg", 3)(s);
                                     },
                                     mountBound, &last)
                                   .has_value();
            EXPECT_TRUE(shown) << last.dump(1);
            if (shown)
                steps.time("the replug to the disk's ratings in the grid", secondsSince(replugged));
        },
        rated);

    steps.step(
        "the disk's newer rating and the written-back ones reach the server",
        [&] {
            if (serverRatings(*user, {{"kept.jpg", 5}, {"quiet.jpg", 4}, {"replaced.jpg", 3}}))
                steps.time("the replug to the ratings on the server", secondsSince(replugged));
        },
        reconciled);

    steps.step(
        "unplugged again, one more rating is written back and nothing else is touched",
        [&] {
            // Taken after the first reconciliation, so it includes the conflict copy and the
            // sidecars written back.
            auto settled = filesOf(onDisk);
            ASSERT_TRUE(disk_->unplug());
            ASSERT_TRUE(logged("passa all'ombra", 2, mountBound));
            ASSERT_NO_FATAL_FAILURE(rate("replaced.jpg", 1));
            // Exactly this one edit: the three settled earlier must not come back.
            EXPECT_TRUE(pollUntil(
                [&] { return pendingEdits() == std::vector<std::string>{"Trip/replaced.jpg"}; },
                mountBound))
                << shadowIndex().dump(1);
            const auto again = Clock::now();
            ASSERT_TRUE(disk_->plug());
            ASSERT_TRUE(logged("riconciliati", 2, mountBound));
            steps.time("the second replug to its reconciliation", secondsSince(again));
            json last;
            EXPECT_TRUE(a_->waitFor(
                [](const json& s) {
                    return showsRating("kept.jpg", 5)(s) && showsRating("quiet.jpg", 4)(s) &&
                           showsRating("replaced.jpg", 1)(s);
                },
                mountBound, &last))
                << last.dump(1);
            EXPECT_EQ(ratingIn(readText(onDisk / "replaced.xmp")), 1);
            auto now = filesOf(onDisk);
            // The one file meant to change is taken out of both snapshots, its rating having been
            // checked above. Everything else, the conflict copy included, must be the same, and a
            // new file would show up too.
            settled.erase("replaced.xmp");
            now.erase("replaced.xmp");
            EXPECT_EQ(now, settled);
            EXPECT_TRUE(pollUntil([&] { return pendingEdits().empty(); }, mountBound))
                << shadowIndex().dump(1);
        },
        reconciled);
}

// Runs the test once for each store. The store's name becomes the end of the test's name, so it
// has to be unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Stores, OfflineJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
