/*
 * Drives the publishing service's two ways of resending: `republishPhoto()`, which rewrites a
 * changed photo in the public web galleries, and `republishAsShare()`, which turns a legacy web
 * gallery into a cloud share. A test typically publishes real galleries first, puts their entries
 * in `galleryList` or passes one directly, arranges faults through `injector`, and then compares
 * the stored records, phases and log lines. The helpers run the loop until it is idle, so the
 * asynchronous answers can be checked in sequence.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/publishing/tests/PublishServiceFixture.hpp"
#include "library-kit/BTSchema.hpp"

namespace {

using namespace publishtesting;
using quillmarsh::RepublishResult;
using RepublishAnswer = std::expected<RepublishResult, PublishError>;

class CloudKitPublishServiceRepublishTest : public PublishServiceFixture {
protected:
    // Runs one resend to its end and returns its answer. The phases are cleared first, so a test
    // sees those of the latest call. If no answer came, the expectation fails and a network error
    // is returned, which keeps the caller from reading an empty optional.
    std::expected<int, PublishError> republish(const URL& url) {
        std::optional<std::expected<int, PublishError>> answer;
        republishPhases.clear();
        service->republishPhoto(
            url, [this](const PublishPhase& phase) { republishPhases.push_back(phase.kind); },
            [&](auto result) { answer = result; });
        // The callbacks write to locals by reference, so the loop has to be idle before this
        // function returns.
        time.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(std::unexpected(PublishError::network()));
    }

    // A record that is not there makes `value()` throw, which fails the test at once; use it only
    // for records that must exist.
    cloud::Record publicRecord(const std::string& name) {
        return container->publicCloudDatabase().fetchRecord({name, {}}).value();
    }

    // The blob a record's asset key holds; empty when the key is absent.
    std::string blob(const cloud::Record& record, std::string_view key) {
        const auto* asset = record.get<cloud::Asset>(key);
        // Returns the content's hash, which is enough to tell two renditions apart. Two absent
        // assets compare as equal, both being empty.
        return asset && asset->content() ? asset->content()->sha256 : std::string();
    }

    // The counterpart of `republish()` for conversions; it collects progress texts instead of
    // phases.
    RepublishAnswer convert(const PublishedGalleryEntry& entry) {
        std::optional<RepublishAnswer> answer;
        progressTexts.clear();
        service->republishAsShare(
            entry, [this](const std::string& text) { progressTexts.push_back(text); },
            [&](RepublishAnswer result) { answer = std::move(result); });
        time.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(std::unexpected(PublishError::network()));
    }

    // A web gallery of `names` as a legacy web link entry.
    PublishedGalleryEntry legacyGallery(std::vector<std::string> names) {
        // Publishing for real puts the gallery and photo records in the public database, so a
        // conversion has something to download and delete. Only the returned entry is then
        // altered: its kind changes and its three source lists are removed.
        auto entry = publish(photos(std::move(names)), PublishDestination::publicWeb, "Old trip");
        EXPECT_TRUE(entry);
        auto legacy = entry.value_or(PublishedGalleryEntry{});
        legacy.kind = PublishedGalleryKind::webLink;
        legacy.sourcePaths.reset();
        legacy.sourceAssetIDs.reset();
        legacy.sourceNames.reset();
        return legacy;
    }

    bool workFoldersLeft(std::string_view prefix) {
        std::error_code error;
        // With the error code, a `work` folder that does not exist gives an empty listing rather
        // than an exception, and so counts as nothing left.
        for (const auto& item : std::filesystem::directory_iterator(fixture->folder() / "work", error))
            if (item.path().filename().string().starts_with(prefix)) return true;
        return false;
    }

    std::vector<PublishPhase::Kind> republishPhases;
    std::vector<std::string> progressTexts;
};

using RepublishedPhotoKey = librarykit::BTSchema::GalleryPhotoField;
using RepublishedGalleryKey = librarykit::BTSchema::GalleryField;

// `a.jpg` is in four galleries, but only the three public web ones are rewritten: First, Second
// and Originals. The share holds it too and must not be counted.
TEST_F(CloudKitPublishServiceRepublishTest, ChangedPhotoIsRenderedOncePerSizeAndRewrittenEverywhere) {
    const auto files = photos({"a.jpg", "b.jpg", "c.jpg"});
    const auto first = publish({files[0], files[1]}, PublishDestination::publicWeb, "First");
    const auto second = publish({files[2], files[0]}, PublishDestination::publicWeb, "Second");
    const auto originals = publish({files[0]}, PublishDestination::publicWeb, "Originals",
                                   PublishLinkAccess::anyoneWithLink, PublishSizeOption::original);
    const auto shared = publish({files[0]}, PublishDestination::iCloudShare, "Shared");
    ASSERT_TRUE(first && second && originals && shared);
    galleryList = {*first, *second, *originals, *shared};

    // The indexes follow the order of publishing: `a.jpg` is first in First and Originals but
    // second in Second, where `c.jpg` comes first.
    const auto firstA = first->photoRecordNames[0], secondA = second->photoRecordNames[1];
    const auto originalA = originals->photoRecordNames[0], secondC = second->photoRecordNames[0];
    // An old rendition the new export no longer makes.
    auto withLarge = publicRecord(firstA);
    withLarge.set(std::string(RepublishedPhotoKey::image2048), cloud::Asset(files[1].path()));
    ASSERT_TRUE(container->publicCloudDatabase().saveRecord(withLarge, cloud::SavePolicy::changedKeys));
    const auto before = [&](const std::string& name) { return publicRecord(name); };
    const auto oldFirstA = before(firstA), oldSecondC = before(secondC), oldOriginal = before(originalA);
    const auto oldFirstCover = publicRecord(first->id), oldSecondCover = publicRecord(second->id);

    // A different shade makes the new renditions differ from the stored ones. The counter is reset
    // because publishing the four galleries has already rendered photos.
    shade = 200;
    renders = 0;
    // The path goes through `a.jpg/../a.jpg`, so the photo is found only if paths are standardised
    // before they are compared.
    const auto answer = republish(URL::fileURL(files[0].path() + "/../a.jpg"));
    ASSERT_TRUE(answer) << answer.error().description();
    EXPECT_EQ(*answer, 3);
    // Three galleries share two renders: First and Second use the same web size, and Originals
    // needs its own.
    EXPECT_EQ(renders, 2);  // web and original, once each
    EXPECT_EQ(republishPhases, (std::vector{PublishPhase::Kind::exporting,
                                            PublishPhase::Kind::uploading,
                                            PublishPhase::Kind::done}));

    const auto newFirstA = publicRecord(firstA);
    for (const auto key : {RepublishedPhotoKey::thumb, RepublishedPhotoKey::image})
        EXPECT_NE(blob(newFirstA, key), blob(oldFirstA, key)) << key;
    // A null pointer means that the key is gone from the record, not merely unchanged.
    EXPECT_EQ(newFirstA.get(RepublishedPhotoKey::image2048), nullptr);
    EXPECT_EQ(*newFirstA.get<std::string>(RepublishedPhotoKey::filename), *oldFirstA.get<std::string>(RepublishedPhotoKey::filename));
    EXPECT_NE(blob(publicRecord(secondA), RepublishedPhotoKey::thumb), blob(oldFirstA, RepublishedPhotoKey::thumb));
    // `c.jpg` sits in a gallery that was rewritten, yet only the record of `a.jpg` may change
    // there.
    EXPECT_EQ(blob(publicRecord(secondC), RepublishedPhotoKey::thumb), blob(oldSecondC, RepublishedPhotoKey::thumb));

    // The cover follows only where the photo comes first.
    EXPECT_NE(blob(publicRecord(first->id), RepublishedGalleryKey::coverThumb),
              blob(oldFirstCover, RepublishedGalleryKey::coverThumb));
    // Comparing the whole record shows that Second's gallery record was not saved with other
    // values, since its cover comes from `c.jpg`.
    EXPECT_EQ(publicRecord(second->id), oldSecondCover);

    // Originals keep their main file and its facts; only the renditions change.
    const auto newOriginal = publicRecord(originalA);
    EXPECT_NE(blob(newOriginal, RepublishedPhotoKey::thumb), blob(oldOriginal, RepublishedPhotoKey::thumb));
    for (const auto key : {RepublishedPhotoKey::image, RepublishedPhotoKey::width, RepublishedPhotoKey::height, RepublishedPhotoKey::byteSize})
        EXPECT_EQ(*newOriginal.get(key), *oldOriginal.get(key)) << key;
}

// Having nothing to resend is a success with a count of 0. It also has to be silent: no phase, no
// cloud call and no log line.
TEST_F(CloudKitPublishServiceRepublishTest, PhotosOutsideTheListedWebGalleriesChangeNothing) {
    const auto files = photos({"a.jpg", "moved.jpg"});
    const auto web = publish({files[0]}, PublishDestination::publicWeb);
    ASSERT_TRUE(web);
    // These copies differ from the web gallery only in `kind` and still list `a.jpg`, so the kind
    // alone must rule them out.
    auto shareOnly = *web;
    shareOnly.kind = PublishedGalleryKind::iCloudShare;
    auto legacyOnly = *web;
    legacyOnly.kind = PublishedGalleryKind::webLink;
    struct Case {
        std::string name;
        std::vector<PublishedGalleryEntry> list;
        URL photo;
    };
    const std::vector<Case> cases = {
        {"a photo no gallery holds", {*web}, files[1]},
        {"a photo of a share", {shareOnly}, files[0]},
        {"a photo of a legacy web link", {legacyOnly}, files[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        galleryList = c.list;
        logLines.clear();
        // Publishing in the setup has made calls of its own, so the count is compared with its
        // value just before the resend.
        const auto callsBefore = injector->calls().size();
        const auto answer = republish(c.photo);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, 0);
        EXPECT_TRUE(republishPhases.empty());
        EXPECT_EQ(injector->calls().size(), callsBefore);
        EXPECT_TRUE(logLines.empty());
    }
}

TEST_F(CloudKitPublishServiceRepublishTest, GalleriesTakenDownAreSkippedAndFailuresCountOnlyAlone) {
    const auto files = photos({"a.jpg", "b.jpg"});
    const auto kept = publish({files[1], files[0]}, PublishDestination::publicWeb, "Kept");
    const auto gone = publish({files[1], files[0]}, PublishDestination::publicWeb, "Gone");
    ASSERT_TRUE(kept && gone);
    // `gone` stays in the list after it is unpublished, as in a list that lags behind the cloud,
    // and it comes first so that skipping it must not end the run.
    galleryList = {*gone, *kept};
    std::optional<std::expected<void, PublishError>> removed;
    service->unpublish(*gone, [&](auto result) { removed = result; });
    time.runUntilIdle();
    ASSERT_TRUE(removed && *removed);

    auto answer = republish(files[0]);
    ASSERT_TRUE(answer) << answer.error().description();
    // Only Kept is counted; the missing gallery is logged and does not turn the answer into an
    // error.
    EXPECT_EQ(*answer, 1);
    EXPECT_TRUE(logged("REPUBLISH: a.jpg — la galleria " + gone->id + " non e' piu' online, salto"));

    // The only gallery still online refuses the save: the run fails with it.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, kept->photoRecordNames[1],
                            std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::failCall,
                                        CloudErrorCode::serverRejectedRequest)});
    answer = republish(files[0]);
    // Gone is skipped and Kept fails, so no gallery was updated. That is when a gallery's failure
    // becomes the answer of the whole run.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, PublishError::Kind::underlying);
    // The photo was exported and its upload began, but `done` must not be reported after a
    // failure.
    EXPECT_EQ(republishPhases.back(), PublishPhase::Kind::uploading);
    EXPECT_TRUE(logged("⚠️ REPUBLISH: a.jpg in " + kept->id + " — "));

    // A cover that cannot be saved still counts the photo.
    injector->clear();
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, kept->id, std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::failCall,
                                        CloudErrorCode::serverRejectedRequest)});
    // `b.jpg` comes first in Kept, so its resend also updates the cover. The fault names the
    // gallery record, which leaves the photo's own save untouched.
    answer = republish(files[1]);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 1);
    EXPECT_TRUE(logged("REPUBLISH: cover di " + kept->id + " non aggiornata — "));
}

// Checks how often and how long a failed fetch is retried. `sleeps` holds the waits the service
// asked for.
TEST_F(CloudKitPublishServiceRepublishTest, TransientFailuresAreRetriedWithinTheirBounds) {
    const auto files = photos({"a.jpg"});
    const auto web = publish(files, PublishDestination::publicWeb);
    ASSERT_TRUE(web);
    galleryList = {*web};
    struct Case {
        std::string name;
        std::size_t failures;
        std::optional<double> retryAfter;
        std::vector<double> waits;
        bool succeeds;
    };
    // Three failures cost three waits of 2 seconds, and the fourth call succeeds. With four
    // failures the same three waits pass and the fourth call ends the run. A requested delay of 45
    // seconds is not waited for at all, so one failure is enough.
    const std::vector<Case> cases = {
        {"three without a delay", 3, std::nullopt, {2, 2, 2}, true},
        {"four in a row", 4, std::nullopt, {2, 2, 2}, false},
        {"a delay above half a minute", 1, 45.0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty slate, or the rules, waits and log lines of the one before
        // would be counted with its own.
        injector->clear();
        sleeps.clear();
        logLines.clear();
        // The rule hits only fetches of this photo's record, `c.failures` times, and passes the
        // requested delay along with the error.
        injector->add(FaultRule{CallKind::fetchRecords, std::nullopt, web->photoRecordNames[0],
                                std::nullopt, 1, c.failures,
                                FaultAction(FaultAction::Kind::failCall,
                                            CloudErrorCode::networkFailure, c.retryAfter)});
        const auto answer = republish(files[0]);
        EXPECT_EQ(bool(answer), c.succeeds);
        EXPECT_EQ(sleeps, c.waits);
        if (!c.waits.empty()) {
            // Both cases with waits use up all three retries, so both reach this line.
            EXPECT_TRUE(logged("🔁 REPUBLISH fetch: errore transitorio, ritento fra 2s (tentativo 3/3)"));
        }
        if (!c.succeeds) {
            EXPECT_EQ(answer.error().kind, PublishError::Kind::network);
        }
    }
}

TEST_F(CloudKitPublishServiceRepublishTest, UnverifiedOrUnexportablePhotoChangesNoRecord) {
    const auto files = photos({"a.jpg", "broken.jpg"});
    const auto web = publish({files[0]}, PublishDestination::publicWeb);
    ASSERT_TRUE(web);
    auto withBroken = *web;
    // This entry pairs the source path of `broken.jpg` with the record of `a.jpg`. If a failed
    // export still wrote something, it would show in that record.
    withBroken.sourcePaths = {files[1].standardized().path()};
    galleryList = {*web, withBroken};
    const auto old = publicRecord(web->photoRecordNames[0]);

    blockEverything = true;
    auto answer = republish(files[0]);
    ASSERT_FALSE(answer);
    ASSERT_NE(answer.error().serviceError(), nullptr);
    EXPECT_EQ(answer.error().serviceError()->kind, PublishServiceError::Kind::contentNotVerified);
    EXPECT_EQ(answer.error().serviceError()->count, 1);
    // The content check comes before the export, so a photo that does not pass it reports no
    // phase.
    EXPECT_TRUE(republishPhases.empty());

    blockEverything = false;
    shade = 10;
    answer = republish(files[1]);
    ASSERT_FALSE(answer);
    // The failure falls in the export, before `uploading` is reported.
    EXPECT_EQ(republishPhases, std::vector{PublishPhase::Kind::exporting});
    EXPECT_EQ(publicRecord(web->photoRecordNames[0]), old);
}

// Follows a conversion from start to end: the photos are downloaded, checked and uploaded to a new
// private zone, and the public copy is removed last. A photo that has vanished from the public
// database is left out instead of stopping the run.
TEST_F(CloudKitPublishServiceRepublishTest, LegacyWebGalleryBecomesAShareAndItsPublicCopyGoes) {
    // Twelve photos: two download batches; the second misses one record.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    auto legacy = legacyGallery(names);
    legacy.sizeOption = PublishSizeOption::fullRes;
    // Index 10 is `p10.jpg`, the eleventh photo, which falls in the second batch of downloads.
    // Eleven photos remain.
    const std::string missing = legacy.photoRecordNames[10];
    ASSERT_TRUE(container->publicCloudDatabase().deleteRecord({missing, {}}));

    const auto answer = convert(legacy);
    ASSERT_TRUE(answer) << answer.error().description();
    const auto& entry = answer->entry;
    EXPECT_FALSE(answer->legacyStillOnline);
    EXPECT_EQ(entry.kind, PublishedGalleryKind::iCloudShare);
    EXPECT_EQ(entry.photoCount, 11);
    EXPECT_EQ(entry.title, legacy.title);
    EXPECT_EQ(entry.createdAt, legacy.createdAt);
    // Size, title and creation date are carried over from the old entry, while the id is new.
    EXPECT_EQ(entry.sizeOption, PublishSizeOption::fullRes);
    EXPECT_EQ(entry.linkAccess, PublishLinkAccess::anyoneWithLink);
    EXPECT_NE(entry.id, legacy.id);
    // Downloads are counted by records asked for, so the second text says 12 although one is
    // missing; from the check onwards the total is 11. Uploads advance in steps of five: 5, 10,
    // 11.
    EXPECT_EQ(progressTexts,
              (std::vector<std::string>{"Downloading 10 of 12…", "Downloading 12 of 12…",
                                        "Checking 11 photos for explicit content…",
                                        "Uploading 11 photos to the cloud…", "Uploading 5 of 11…",
                                        "Uploading 10 of 11…", "Uploading 11 of 11…",
                                        "Removing the old public copy…"}));

    // The new zone holds the photos in their old order, with the share's link.
    const cloud::RecordZoneID zone{*entry.zoneName, std::string(cloud::currentUserDefaultName)};
    auto& db = container->privateCloudDatabase();
    const auto gallery = librarykit::GalleryRecord::read(db.fetchRecord({entry.id, zone}).value());
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->photoCount, 11);
    EXPECT_TRUE(gallery->coverThumb);
    // `at()` throws for an index of 11 or more, so the sort orders must run from 0 to 10. With
    // `p10.jpg` gone, `p11.jpg` has to move up to the last place, 10.
    std::vector<std::string> order(11);
    for (const auto& name : entry.photoRecordNames) {
        const auto photo = librarykit::GalleryPhotoRecord::read(db.fetchRecord({name, zone}).value());
        ASSERT_TRUE(photo && photo->image && photo->thumb);
        // The converted photos carry the main image and a thumbnail but neither of these other
        // renditions.
        EXPECT_FALSE(photo->image1024 || photo->thumb256);
        order.at(static_cast<std::size_t>(photo->sortOrder)) = photo->filename;
    }
    EXPECT_EQ(order.front(), "p0.jpg");
    EXPECT_EQ(order.back(), "p11.jpg");
    // The share is reached through the zone's own reference, which proves that it belongs to the
    // zone and not just that some share exists.
    const auto share = db.fetchRecord(db.fetchRecordZone(zone).value().share.value().recordID);
    ASSERT_TRUE(share && share->share());
    EXPECT_EQ(share->share()->url, entry.link.absoluteString());
    EXPECT_EQ(share->share()->publicPermission, cloud::ParticipantPermission::readOnly);

    // The old gallery record and all twelve photo names are looked up, including the one deleted
    // beforehand; none may remain.
    std::vector<cloud::RecordID> old{{legacy.id, {}}};
    for (const auto& name : legacy.photoRecordNames) old.push_back({name, {}});
    EXPECT_TRUE(stored(container->publicCloudDatabase(), old).empty());
    EXPECT_TRUE(logged("✅ REPUBLISH: “Old trip” ora e' una share cloud (11 foto)"));
    EXPECT_FALSE(workFoldersLeft("BTRepublish-"));
    EXPECT_FALSE(service->isPublishing());
}

// Whatever step fails, a conversion must leave no zone, no work folder and no running state
// behind, and the old gallery must stay complete.
TEST_F(CloudKitPublishServiceRepublishTest, FailedConversionsLeaveTheLegacyGalleryAsItWas) {
    const auto legacy = legacyGallery({"a.jpg", "b.jpg", "c.jpg"});
    // These variants keep the ids of the real gallery, so a refusal that came too late could
    // damage the records counted at the end.
    auto web = legacy;
    web.kind = PublishedGalleryKind::publicWeb;
    auto empty = legacy;
    empty.photoRecordNames.clear();
    struct Case {
        std::string name;
        PublishedGalleryEntry entry;
        std::function<void()> arrange;
        std::optional<PublishServiceError::Kind> kind;  // none: a cloud error
    };
    const std::vector<Case> cases = {
        {"not a legacy gallery", web, [] {}, PublishServiceError::Kind::wrongGeneration},
        {"no photo names", empty, [] {}, PublishServiceError::Kind::nothingToMigrate},
        {"a photo the filter does not pass", legacy, [this] { blockEverything = true; },
         PublishServiceError::Kind::contentNotVerified},
        {"the share cannot be saved", legacy,
         [this] {
             injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt,
                                     std::string(cloud::shareRecordType), 1, 0,
                                     FaultAction(FaultAction::Kind::failCall,
                                                 CloudErrorCode::serverRejectedRequest)});
         },
         std::nullopt},
        {"a chunk too large even alone", legacy,
         [this] {
             // With a limit of 0 items even a single record is too many. Splitting the chunk
             // cannot help, so the conversion has to give up instead of halving without end.
             injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Photo",
                                     1, 0,
                                     FaultAction(FaultAction::Kind::limitAboveItems,
                                                 CloudErrorCode::limitExceeded, std::nullopt, 0)});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and the content filter are reset before `arrange()`, so each case fails for its
        // own reason.
        injector->clear();
        blockEverything = false;
        c.arrange();
        const auto answer = convert(c.entry);
        ASSERT_FALSE(answer);
        if (c.kind) {
            ASSERT_NE(answer.error().serviceError(), nullptr);
            EXPECT_EQ(answer.error().serviceError()->kind, *c.kind);
        }
        // For the two cases that fail while saving, this shows that the new zone was rolled back.
        EXPECT_TRUE(galleryZones().empty());
        EXPECT_FALSE(workFoldersLeft("BTRepublish-"));
        EXPECT_FALSE(service->isPublishing());
    }
    // Comes from the entry without photo names: the start is logged with its count of 0 before the
    // conversion is refused. The log is not cleared between cases, so the line can be checked
    // here.
    EXPECT_TRUE(logged("♻️ REPUBLISH: “Old trip” (" + legacy.id + ") — 0 foto da riprendere"));
    std::vector<cloud::RecordID> old{{legacy.id, {}}};
    for (const auto& name : legacy.photoRecordNames) old.push_back({name, {}});
    // The gallery record and its three photos make four.
    EXPECT_EQ(stored(container->publicCloudDatabase(), old).size(), 4u);
}

TEST_F(CloudKitPublishServiceRepublishTest, PublicCopyThatStaysIsReportedAndASecondRunIsBusy) {
    const auto legacy = legacyGallery({"a.jpg", "b.jpg"});
    // The old gallery record refuses its deletion.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, legacy.id, std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::failCall,
                                        CloudErrorCode::serverRejectedRequest)});
    // A second conversion is asked for while the first makes its zone.
    std::optional<RepublishAnswer> first, second;
    FaultAction askAgain(FaultAction::Kind::run);
    // The hook runs inside the first conversion's zone request, so the second call arrives while
    // the first is certainly unfinished. The check on `first` confirms that the refusal is
    // delivered without waiting for it.
    askAgain.hook = [&] {
        service->republishAsShare(legacy, {}, [&](RepublishAnswer a) {
            EXPECT_FALSE(first);
            second = std::move(a);
        });
    };
    injector->add(FaultRule{CallKind::modifyRecordZones, std::nullopt, std::nullopt, std::nullopt,
                            1, 1, askAgain});
    service->republishAsShare(legacy, {}, [&](RepublishAnswer a) { first = std::move(a); });
    time.runUntilIdle();
    // Each part guards the next: an answer arrived, it is an error, and it carries a service error
    // whose kind can be read.
    ASSERT_TRUE(second && !*second && second->error().serviceError());
    EXPECT_EQ(second->error().serviceError()->kind, PublishServiceError::Kind::busy);

    ASSERT_TRUE(first && *first) << first->error().description();
    // A public copy that cannot be removed does not undo the conversion: the answer is a success,
    // and `legacyStillOnline` carries a text about what stayed.
    ASSERT_TRUE((*first)->legacyStillOnline);
    EXPECT_FALSE((*first)->legacyStillOnline->empty());
    // Exactly one zone, the first conversion's; the refused second one made none.
    EXPECT_EQ(galleryZones(), std::vector{*(*first)->entry.zoneName});
    EXPECT_TRUE(logged("la copia pubblica di “Old trip” non si e' ritirata"));
    EXPECT_TRUE(container->publicCloudDatabase().fetchRecord({legacy.id, {}}));
}

TEST_F(CloudKitPublishServiceRepublishTest, CancelStopsAConversionAndDeletesItsZone) {
    const auto legacy = legacyGallery({"a.jpg", "b.jpg"});
    FaultAction cancelNow(FaultAction::Kind::run);
    // Cancels from within the save of the gallery record, when the new zone already exists. The
    // service therefore has to delete the zone, while the public gallery stays as it was.
    cancelNow.hook = [this] { service->cancel(); };
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Gallery", 1, 1,
                            cancelNow});
    const auto answer = convert(legacy);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, PublishError::Kind::cancelled);
    EXPECT_TRUE(galleryZones().empty());
    EXPECT_TRUE(logged("rollback — cancello la zona BTGallery-"));
    EXPECT_TRUE(container->publicCloudDatabase().fetchRecord({legacy.id, {}}));
}

// A cancel while only an unpublish runs stops that unpublish; what is asked
// for afterwards is not cancelled.
TEST_F(CloudKitPublishServiceRepublishTest, ACancelBesideNoPublishStopsOnlyTheRequestsInFlight) {
    const auto legacy = legacyGallery({"a.jpg"});
    const auto stoppedWeb = publish(photos({"b.jpg"}), PublishDestination::publicWeb, "Stopped");
    const auto laterWeb = publish(photos({"c.jpg"}), PublishDestination::publicWeb, "Later");
    const auto shared = publish(photos({"d.jpg"}), PublishDestination::iCloudShare, "Shared");
    ASSERT_TRUE(stoppedWeb && laterWeb && shared);
    // The deletion is held, so it is still in flight when the cancel comes.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, stoppedWeb->id, std::nullopt, 1,
                            1, FaultAction(FaultAction::Kind::hold)});
    // The loop below drains until this count changes, which means that the deletion has been sent.
    // A cancel before that would not test a request in flight.
    const auto sent = injector->callCount(CallKind::modifyRecords);
    std::optional<std::expected<void, PublishError>> stopped;
    service->unpublish(*stoppedWeb, [&](auto a) { stopped = a; });
    while (injector->callCount(CallKind::modifyRecords) == sent) time.mainLoop().drain();
    service->cancel();
    time.runUntilIdle();
    ASSERT_TRUE(stopped && !*stopped);
    EXPECT_EQ(stopped->error().kind, PublishError::Kind::cancelled);

    // Everything from here on is asked for after the cancel. An unpublish, a change of access and
    // an invitation run together, and a conversion follows; a cancel that lingered would make one
    // of them fail.
    std::optional<std::expected<void, PublishError>> unpublished;
    service->unpublish(*laterWeb, [&](auto a) { unpublished = a; });
    std::optional<PublishAnswer> access;
    service->setLinkAccess(PublishLinkAccess::invitedOnly, *shared, [&](auto a) { access = a; });
    std::optional<std::expected<std::string, PublishError>> invited;
    service->invite("bob@example.org", *shared, [&](auto a) { invited = a; });
    time.runUntilIdle();
    ASSERT_TRUE(unpublished && access && invited);
    EXPECT_TRUE(*unpublished) << unpublished->error().description();
    EXPECT_TRUE(*access) << access->error().description();
    EXPECT_TRUE(*invited) << invited->error().description();
    const auto converted = convert(legacy);
    EXPECT_TRUE(converted) << converted.error().description();
}

// The cancel still has a deletion in flight when a conversion begins: the
// conversion is not its to stop.
TEST_F(CloudKitPublishServiceRepublishTest, AConversionBegunAfterACancelIsNotCancelled) {
    const auto legacy = legacyGallery({"a.jpg"});
    const auto web = publish(photos({"b.jpg"}), PublishDestination::publicWeb, "Web");
    ASSERT_TRUE(web);
    // Two promises put the threads in step: `entered` tells the test that the deletion has begun,
    // and `release` lets it end.
    std::promise<void> entered;
    std::promise<void> release;
    FaultAction slow(FaultAction::Kind::run);  // a deletion that takes its time to end
    // The hook must be copyable to be stored, which a plain future is not, hence `share()`. It may
    // run only once, because a second `set_value()` would throw; the rule's count of 1 sees to
    // that.
    slow.hook = [&entered, done = release.get_future().share()] {
        entered.set_value();
        done.wait();
    };
    injector->add(
        FaultRule{CallKind::modifyRecords, std::nullopt, web->id, std::nullopt, 1, 1, slow});
    std::optional<std::expected<void, PublishError>> unpublished;
    service->unpublish(*web, [&](auto a) { unpublished = a; });
    // Blocks this thread, so the hook has to run on another one. Once it returns, the cancel is
    // sure to find the deletion under way.
    entered.get_future().wait();
    service->cancel();

    std::optional<RepublishAnswer> answer;
    service->republishAsShare(legacy, {}, [&](RepublishAnswer a) { answer = std::move(a); });
    while (!answer) time.mainLoop().drain();
    // Released only after the conversion has answered, so the cancelled deletion was pending for
    // the conversion's whole run. It has to come before the loop is run until idle, since the hook
    // waits for it.
    release.set_value();
    time.runUntilIdle();
    EXPECT_TRUE(*answer) << answer->error().description();
    // Only the arrival of an answer is checked; whether the deletion ended or was cancelled is
    // left open.
    EXPECT_TRUE(unpublished);
}

}  // namespace
