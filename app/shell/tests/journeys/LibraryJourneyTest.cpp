// The library journey: device A makes a folder of photos a favourite through
// its window; the server holds their records with every asset; device B shows
// them under "From my devices"; an exposure set in A's RAW editor reaches the
// server and B as an edit-history version; a rating made on A reaches B; a
// sidecar reset on A stays reset when B's older copy of the record arrives;
// device C, signed in while it runs, starts syncing. On the embedded store and
// on PostgreSQL.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "app/shell/tests/journeys/JourneyHarness.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace journeys {
namespace {

using platform::cloud::Record;
using Clock = std::chrono::steady_clock;
using Field = librarykit::BTSchema::AssetField;
using Type = librarykit::BTSchema::RecordType;

// Steps whose expectation today's program does not meet yet, each with the
// fault it waits for. They are skipped and named in the output;
// QM_JOURNEY_RUN_PENDING=1 runs them.
const std::map<std::string, std::string> kPendingSteps = {};

// The engines poll every 20 s; a change reaches the other device within one
// poll after the server holds it, with room for the upload's own passes.
constexpr double pollSeconds = 20;
constexpr double uploadBound = 120;

const std::vector<std::string> kPhotos = {"edited.jpg", "masked.jpg", "plain.jpg", "sidecar.jpg"};

// The library journey's steps, with its pending list.
class Journey : public Steps {
public:
    explicit Journey(std::string store) : Steps(std::move(store), kPendingSteps) {}
};

void writeJPEG(const fs::path& path, QColor colour) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(80, 60, 200, 150, colour.darker(180));
    painter.end();
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 90)) << path;
}

// A sidecar with a rating and a description long enough to travel as an asset.
std::string largeSidecar(std::size_t bytes) {
    const std::string head =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"2\" "
        "xmp:ModifyDate=\"2026-01-02T10:00:00Z\">\n"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    const std::string tail =
        "</rdf:li></rdf:Alt></dc:description>\n</rdf:Description></rdf:RDF></x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n";
    std::string text = head;
    while (text.size() + tail.size() < bytes) text += "A long caption of a long trip. ";
    return text + tail;
}

// The photos of A's folder: one with a mask, one with a large sidecar.
void makeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    writeJPEG(folder / "plain.jpg", QColor(200, 60, 40));
    writeJPEG(folder / "masked.jpg", QColor(40, 160, 90));
    writeJPEG(folder / "sidecar.jpg", QColor(50, 80, 200));
    writeJPEG(folder / "edited.jpg", QColor(210, 190, 60));
    QImage mask(640, 480, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.fillRect(100, 100, 300, 200, Qt::white);
    painter.end();
    ASSERT_TRUE(mask.save(QString::fromStdString((folder / "masked.mask.png").string()), "PNG"));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "sidecar.xmp",
                                                      largeSidecar(600 * 1024), 0644));
}

std::optional<std::string> assetUUIDText(const Record& asset) {
    const std::string& name = asset.recordID().recordName;
    const auto id = librarykit::BTAssetID::assetUUID(name);
    if (!id) return std::nullopt;
    return id->string();
}

// The records of `type` whose "assetID" names the photo.
const Record* partOf(const std::vector<Record>& records, std::string_view type,
                     const Record& asset) {
    const auto id = assetUUIDText(asset);
    for (const auto& record : records) {
        if (record.recordType() != type) continue;
        const auto* named = record.get<std::string>("assetID");
        if (named && id && platform::Text::lowercased(*named) == platform::Text::lowercased(*id))
            return &record;
    }
    return nullptr;
}

bool hasAsset(const Record& record, std::string_view key) {
    return record.get<platform::cloud::Asset>(key) != nullptr;
}

std::string describe(const std::vector<Record>& records) {
    std::string text;
    for (const auto& record : records) {
        text += record.recordType() + " " + record.recordID().recordName + ":";
        for (const auto& key : record.allKeys()) text += " " + key;
        text += "\n";
    }
    return text;
}

// What A's editor sets, and how its slider shows it.
constexpr double kEditedExposure = 0.7;
constexpr const char* kEditedExposureText = "0.70";

// The editor's window bears its file's name.
bool showsEditor(const json& state) {
    return std::ranges::any_of(state["windows"],
                               [](const json& w) { return w["title"] == "edited.jpg"; });
}

bool hasTheEditedExposure(const cameraraw::DevelopPayload& payload) {
    return !payload.values.empty() && std::abs(payload.values[0] - kEditedExposure) < 1e-6;
}

// Whether a history version of the server holds the editor's exposure.
bool isTheEdit(const librarykit::BTHistoryVersion& version) {
    const auto payload =
        cameraraw::DevelopPayload::fromJSON(json::parse(version.payload, nullptr, false));
    return payload && hasTheEditedExposure(*payload);
}

// Whether a device's edit histories hold a version with the editor's exposure.
bool holdsTheEdit(const fs::path& deviceData) {
    std::error_code ec;
    const fs::path root = deviceData / "EditHistory";
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const auto stored =
            cameraraw::RawEditHistory::StoredVersion::fromJSON(json::parse(in, nullptr, false));
        if (stored && hasTheEditedExposure(stored->payload)) return true;
    }
    return false;
}

class LibraryJourney : public ::testing::TestWithParam<Store> {
protected:
    void TearDown() override {
        for (Device* device : {a_.get(), b_.get(), c_.get(), d_.get()})
            if (device) stopAndReport(*device);
        a_.reset();
        b_.reset();
        c_.reset();
        d_.reset();
        cloud_.reset();
        removeJourneyFolder(root_);
    }

    fs::path root_;
    std::unique_ptr<Cloud> cloud_;
    std::unique_ptr<Device> a_, b_, c_, d_;
};

TEST_P(LibraryJourney, AFavouriteFolderReachesTheOtherDevices) {
    const Store store = GetParam();
    root_ = platform::testing::scratchRoot() / ("journey-" + storeName(store));
    auto made = Cloud::make(store, root_ / "cloud");
    if (!made && Cloud::maySkip(store)) GTEST_SKIP() << made.error();
    ASSERT_TRUE(made) << made.error();
    cloud_ = std::move(*made);
    auto user = cloud_->addUser("ada@example.org", "Ada Rowe");
    ASSERT_TRUE(user) << user.error();

    Journey journey(storeName(store));
    a_ = std::make_unique<Device>("A", root_ / "A");
    b_ = std::make_unique<Device>("B", root_ / "B");
    c_ = std::make_unique<Device>("C", root_ / "C");
    d_ = std::make_unique<Device>("D", root_ / "D");
    const fs::path folder = root_ / "A" / "home" / "Pictures" / "Trip";
    ASSERT_NO_FATAL_FAILURE(makeFolder(folder));
    a_->signIn(*user);
    b_->signIn(*user);

    auto serverRecords = [&] {
        auto records = cloud_->records(*user);
        return records ? *records : std::vector<Record>{};
    };

    // A adds the folder through "Add Folder…" and its file dialog.
    const bool favourite = journey.step("A makes the folder a favourite", [&] {
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_TRUE(a_->click("Add Folder…").value("ok", false));
        ASSERT_TRUE(a_->waitFor(
            [](const json& s) {
                return s["focus"].is_object() && s["focus"]["class"] == "QLineEdit";
            },
            20))
            << "no file dialog took the keys";
        a_->keys("Ctrl+A");
        a_->type(folder.string());
        // Return takes the path's completion first, then the dialog's button.
        json last;
        EXPECT_TRUE(pollUntil(
            [&] {
                a_->keys("Return");
                return a_->waitFor([](const json& s) { return s["windows"].size() == 1; }, 1, &last)
                    .has_value();
            },
            10))
            << last.dump(1);
        ASSERT_TRUE(a_->waitFor(
            [&](const json& s) {
                const auto favourites = s["sidebar"].value("favorites", json::array());
                return std::ranges::any_of(
                    favourites, [&](const json& f) { return f["path"] == folder.string(); });
            },
            10, &last))
            << last.dump(1);
        ASSERT_TRUE(pollUntil([&] { return a_->click("Trip").value("ok", false); }, 10));
        EXPECT_TRUE(a_->waitFor(
            [&](const json& s) {
                return s["folder"] == folder.string() && showsWithPictures(s, kPhotos);
            },
            60, &last))
            << last.dump(1);
    });
    if (!favourite) return;
    journey.step("A's favourites are the one folder it chose", [&] {
        const json state = a_->state();
        ASSERT_EQ(state["sidebar"]["favorites"].size(), 1u) << state["sidebar"].dump(1);
        EXPECT_EQ(state["sidebar"]["favorites"][0]["path"], folder.string());
    });

    std::vector<Record> records;
    const auto uploadStart = Clock::now();
    // Whether the server comes to hold what `holds` asks for within the upload
    // bound; the time it took from `since`.
    auto serverHolds = [&](const std::string& what, Clock::time_point since,
                           const std::function<bool(const std::vector<Record>&)>& holds) {
        const bool held = pollUntil(
            [&] {
                records = serverRecords();
                return holds(records);
            },
            uploadBound);
        if (held) journey.time(what, secondsSince(since));
        EXPECT_TRUE(held) << what << "\n" << describe(records);
    };
    journey.step("the server holds each photo's record", [&] {
        serverHolds("A's photo records on the server", uploadStart,
                    [](const std::vector<Record>& all) {
                        return std::ranges::all_of(
                            kPhotos, [&](const auto& name) { return assetNamed(all, name); });
                    });
    });
    journey.step("the server holds each photo's thumbnails and proxy", [&] {
        serverHolds("thumbnails and proxies on the server", uploadStart,
                    [](const std::vector<Record>& all) {
                        return std::ranges::all_of(kPhotos, [&](const auto& name) {
                            const Record* asset = assetNamed(all, name);
                            const Record* proxy =
                                asset ? partOf(all, Type::assetProxy, *asset) : nullptr;
                            return asset && hasAsset(*asset, Field::thumb) && proxy &&
                                   hasAsset(*proxy, librarykit::BTSchema::AssetProxyField::proxy);
                        });
                    });
    });
    journey.step("the server holds the mask", [&] {
        serverHolds("the mask on the server", uploadStart, [](const std::vector<Record>& all) {
            const Record* masked = assetNamed(all, "masked.jpg");
            return masked && hasAsset(*masked, Field::maskAsset);
        });
    });
    journey.step("the server holds the large sidecar", [&] {
        serverHolds("the large sidecar on the server", uploadStart,
                    [](const std::vector<Record>& all) {
                        const Record* large = assetNamed(all, "sidecar.jpg");
                        return large && hasAsset(*large, Field::xmpAsset);
                    });
    });
    // A opens a photo in its RAW editor from the Photo menu, sets Exposure
    // through the slider the panel offers to assistive technology and saves.
    auto saved = Clock::now();
    const bool editedOnA = journey.step("A changes a photo's exposure in the RAW editor", [&] {
        ASSERT_TRUE(a_->clickCell("edited.jpg").value("ok", false));
        json last;
        ASSERT_TRUE(a_->waitFor(
            [](const json& s) {
                const json* c = cell(s, "edited.jpg");
                return c && (*c)["selected"] == true;
            },
            10, &last))
            << last.dump(1);
        ASSERT_TRUE(a_->menu({"Photo", "Edit Image..."}).value("ok", false));
        ASSERT_TRUE(a_->waitFor(showsEditor, 20, &last)) << last.dump(1);
        ASSERT_TRUE(pollUntil([&] { return a_->element("Exposure").value("ok", false); }, 20))
            << a_->element("Exposure").dump();
        ASSERT_TRUE(a_->setElement("Exposure", kEditedExposure).value("ok", false));
        EXPECT_TRUE(pollUntil(
            [&] { return a_->element("Exposure").value("value", "") == kEditedExposureText; }, 10))
            << a_->element("Exposure").dump();
        ASSERT_TRUE(a_->actOnElement("Save", "Press").value("ok", false));
        saved = Clock::now();
        EXPECT_TRUE(a_->waitFor([](const json& s) { return !showsEditor(s); }, 20, &last))
            << last.dump(1);
        EXPECT_TRUE(pollUntil([&] { return fs::exists(folder / "edited.xmp"); }, 10))
            << "the edit wrote no sidecar";
    });
    const bool historyUploaded = journey.step(
        "the server holds the edit history",
        [&] {
            serverHolds(
                "an edit from A's editor to the server", saved, [](const std::vector<Record>& all) {
                    const Record* edited = assetNamed(all, "edited.jpg");
                    const Record* history =
                        edited ? partOf(all, Type::assetHistory, *edited) : nullptr;
                    const auto read =
                        history ? librarykit::BTAssetHistoryRecord::read(*history) : std::nullopt;
                    return read && std::ranges::any_of(read->versions, isTheEdit);
                });
        },
        editedOnA);

    // B shows A's folder under "From my devices" and opens it.
    const bool mirrored =
        journey.step("B shows the photos with pictures under From my devices", [&] {
            ASSERT_TRUE(b_->start()) << "B did not start";
            const auto started = Clock::now();
            json last;
            ASSERT_TRUE(
                b_->waitFor([](const json& s) { return hasRow(s, "fromMyDevices", "Trip"); },
                            uploadBound, &last))
                << last.dump(1);
            journey.time("A's folder under B's From my devices", secondsSince(started));
            ASSERT_TRUE(pollUntil([&] { return b_->click("Trip").value("ok", false); }, 10));
            ASSERT_TRUE(b_->waitFor([](const json& s) { return showsWithPictures(s, kPhotos); },
                                    uploadBound, &last))
                << last.dump(1);
            journey.time("A's photos with pictures on B", secondsSince(started));
        });

    journey.step(
        "B receives the edit history",
        [&] {
            const auto started = Clock::now();
            EXPECT_TRUE(pollUntil([&] { return holdsTheEdit(b_->dataFolder()); }, pollSeconds + 10))
                << "no version of B's edit history holds the exposure";
            journey.time("A's edit history on B", secondsSince(started));
        },
        mirrored && historyUploaded);

    // A rates a photo with the key 3 in its grid.
    const fs::path plainSidecar = folder / "plain.xmp";
    const auto rated = Clock::now();
    const bool ratedOnA = journey.step("A rates a photo with a key in its grid", [&] {
        ASSERT_TRUE(a_->clickCell("plain.jpg").value("ok", false));
        json last;
        ASSERT_TRUE(a_->waitFor(
            [](const json& s) {
                return s["focus"].is_object() && s["focus"]["class"] == "quillmarsh::SkiaGridView";
            },
            10, &last))
            << last.dump(1);
        a_->keys("3");
        EXPECT_TRUE(a_->waitFor(showsRating("plain.jpg", 3), 10, &last)) << last.dump(1);
        EXPECT_TRUE(pollUntil([&] { return fs::exists(plainSidecar); }, 10))
            << "the rating wrote no sidecar";
    });
    const bool ratingUploaded = journey.step(
        "a rating made on A reaches the server",
        [&] {
            serverHolds("a rating from A's key to the server", rated,
                        [](const std::vector<Record>& all) {
                            const Record* plain = assetNamed(all, "plain.jpg");
                            return plain && ratingOf(*plain) == 3;
                        });
        },
        ratedOnA);
    journey.step(
        "a rating made on A reaches B within one poll",
        [&] {
            const auto onServer = Clock::now();
            json last;
            ASSERT_TRUE(b_->waitFor(showsRating("plain.jpg", 3), pollSeconds + 10, &last))
                << last.dump(1);
            journey.time("a rating from the server to B", secondsSince(onServer));
            journey.time("a rating from A's key to B", secondsSince(rated));
        },
        mirrored && ratingUploaded);

    // A resets the rated photo's sidecar; B's copy of the record from before
    // the reset then reaches the server again.
    const Record* beforeReset = assetNamed(records, "plain.jpg");
    const std::optional<Record> olderCopy =
        beforeReset ? std::optional<Record>(*beforeReset) : std::nullopt;
    const bool reset = journey.step(
        "A resets a sidecar through the Photo menu",
        [&] {
            // A second start hands the photo to the running program, which selects it.
            const ProgramRun handed = a_->secondStart({(folder / "plain.jpg").string()});
            EXPECT_EQ(handed.status, 0) << handed.output;
            // One photo is reset without a confirmation.
            ASSERT_TRUE(a_->menu({"Photo", "Reset XMP Metadata"}).value("ok", false));
            EXPECT_TRUE(pollUntil([&] { return !fs::exists(plainSidecar); }, 10));
        },
        ratedOnA);
    journey.step(
        "a sidecar reset on A stays reset when B's older copy arrives",
        [&] {
            ASSERT_TRUE(olderCopy) << "the server never held the rated photo's record";
            // What B sends is the record as it held it before the reset.
            records = serverRecords();
            const Record* current = assetNamed(records, "plain.jpg");
            ASSERT_TRUE(current);
            Record older = *current;
            for (std::string_view key :
                 {Field::xmpContent, Field::xmpModifiedAt, Field::rating, Field::xmpWriterDevice})
                if (const auto* value = olderCopy->get(key)) older.set(std::string(key), *value);
            ASSERT_TRUE(cloud_->save(*user, older));
            const auto saved = Clock::now();
            // One poll of A later the sidecar is still gone and the cell shows no rating.
            const bool reappeared =
                pollUntil([&] { return fs::exists(plainSidecar); }, pollSeconds + 10);
            EXPECT_FALSE(reappeared)
                << "the reset sidecar came back after " << secondsSince(saved) << " s";
            const json state = a_->state();
            const json* c = cell(state, "plain.jpg");
            ASSERT_TRUE(c) << state.dump(1);
            EXPECT_EQ((*c)["rating"], 0) << state.dump(1);
        },
        reset);

    // C and D start signed out; the user signs in by giving each its
    // cloud.json. C's switch follows the account; on D the user turned it on.
    d_->setDefaults({{"BTLibrarySyncEnabled", true}});
    for (Device* device : {c_.get(), d_.get()}) {
        const std::string name = device->name();
        journey.step("signing in on a running device " + name + " starts its sync", [&] {
            ASSERT_TRUE(device->start()) << name << " did not start";
            device->signIn(*user);
            const auto signedIn = Clock::now();
            json last;
            ASSERT_TRUE(
                device->waitFor([](const json& s) { return hasRow(s, "fromMyDevices", "Trip"); },
                                uploadBound, &last))
                << last.dump(1);
            journey.time(name + "'s sign-in to A's folder under From my devices",
                         secondsSince(signedIn));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, LibraryJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
