/*
 * Drives the palette's chat model through its ports, with the outbox, the clock and the downloads
 * replaced by members of the fixture. Sending takes the draft and the pending attachments, adds a
 * history entry, builds the payload and hands it to the recording outbox; outcomes come back as
 * PNWEFeedbackQueueDidUpdate notifications that name the entry by its id. The history is written
 * to a defaults file, so building a second model over the same file acts as a relaunch. The intake
 * tests feed files, pasted images, drops and links in and look at the pending list and the notice.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "app/feedback/AttachmentConversion.hpp"
#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/tests/FeedbackItalianSession.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UUID.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using EntryState = PNWEFeedbackEntry::State;
using Delivery = PNWEFeedbackDelivery::State;

// Noise barely compresses, so the dimensions control the size in bytes: 2100 × 2100 already
// exceeds the attachment limit, which the tests that rely on it assert.
std::string chatPNG(int width, int height, unsigned seed = 1) {
    return *encodePNG(AttachmentImage::noise(width, height, seed));
}

std::vector<std::string> attachmentNames(const std::vector<PNWEFeedbackPendingAttachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.file.name);
    return out;
}

// The model over its own defaults file, a clock that the test sets, and an
// outbox that only records what it is handed.
class ChatModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("chat");
        // Has to exist before make is called, which passes it to the model by reference.
        defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
        make();
    }

    // Can be called again to build a new model over the same defaults. The new model is built
    // before the old one is destroyed, so a test that must not have both at once resets vm first.
    void make() {
        PNWEFeedbackChatVM::Ports ports;
        // The real payload builder runs here with a fixed host and time, so refusals by type and
        // size are the real ones too.
        ports.makePayload = [](std::string_view message,
                               const std::vector<PNWEFeedbackAttachment>& attachments) {
            return makeFeedbackPayload(message, attachments, nlohmann::json::object(), "host", 0);
        };
        ports.enqueue = [this](nlohmann::json payload, double id) {
            handed.emplace_back(id, std::move(payload));
        };
        ports.byteCount = fileStyleByteCount;
        // Reads the member at the time of the call, so a test can move the clock after the model
        // is built.
        ports.nowMilliseconds = [this] { return now; };
        ports.dropFolder = [this] { return folder / "drops"; };
        // Answers before it returns, so a test can look at the pending list right after a drop. An
        // empty nextDownload stands for a failed download.
        ports.download =
            [this](std::string url,
                   std::function<void(std::optional<PNWEFeedbackChatVM::Download>)> done) {
                downloads.push_back(url);
                done(nextDownload);
            };
        vm = std::make_unique<PNWEFeedbackChatVM>(std::move(ports), *defaults);
    }

    void sendText(const std::string& text) {
        vm->draft.set(text);
        vm->send();
    }
    void post(double id, Delivery state, std::optional<std::string> reason = std::nullopt) {
        platform::NotificationCenter::defaultCenter().post(
            PNWEFeedbackQueueDidUpdate{.id = id, .state = state, .reason = std::move(reason)});
        // Runs the loop so that the model has handled the update before the test reads the
        // history.
        time.runUntilIdle();
    }
    // Needs at least one entry, since back() on an empty list is undefined.
    PNWEFeedbackEntry last() const { return vm->history.get().back(); }
    nlohmann::json stored() const {
        const auto data = defaults->dataForKey(std::string(PNWEFeedbackChatVM::historyKey));
        // Nothing stored gives a null JSON value, and stored text that isn't JSON makes parse
        // throw; the test with damaged histories therefore reads the bytes themselves.
        return data ? nlohmann::json::parse(data->begin(), data->end()) : nlohmann::json();
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void pendAttachments(int count) {
        std::vector<std::string> images(count, chatPNG(8, 8));
        vm->addPastedImages(images);
        // Compares the whole list with the count, so the helper expects an empty pending list
        // beforehand.
        ASSERT_EQ(vm->pending.get().size(), std::size_t(count));
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    // Declared after the defaults and thus destroyed before them, so the model doesn't outlive the
    // store it was built over.
    std::unique_ptr<PNWEFeedbackChatVM> vm;
    double now = 1'767'225'600'000.25;
    std::vector<std::pair<double, nlohmann::json>> handed;
    std::vector<std::string> downloads;
    std::optional<PNWEFeedbackChatVM::Download> nextDownload;
};

TEST_F(ChatModelTest, SendTrimsAndGivesStrictlyRisingIds) {
    vm->draft.set("  \n\t ");
    vm->send();
    EXPECT_TRUE(vm->history.get().empty());
    EXPECT_EQ(vm->draft.get(), "  \n\t ");  // nothing sent, white space kept
    EXPECT_TRUE(handed.empty());

    // White space beyond ASCII (no-break space, line separator) is white space too.
    vm->draft.set("\xC2\xA0\xE2\x80\xA8 ");
    vm->send();
    EXPECT_TRUE(vm->history.get().empty());
    EXPECT_TRUE(handed.empty());

    sendText("  it crashed \n");
    EXPECT_EQ(last().text, "it crashed");
    EXPECT_EQ(last().ts, now);
    EXPECT_EQ(last().state(), EntryState::sending);
    EXPECT_EQ(vm->draft.get(), "");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, now);
    EXPECT_EQ(handed[0].second["message"], "it crashed");

    // The same instant, and a clock set back: previous + 0.001 exactly.
    sendText("again");
    // Near 1.77e12 neighbouring doubles are about 0.00024 apart, so a step of 0.001 still gives a
    // new id, and the sum can be compared exactly.
    EXPECT_EQ(last().ts, now + 0.001);
    const double previous = last().ts;
    // The clock now lies a minute before the last id. The next id follows that id, not the clock,
    // because ids must keep rising.
    now -= 60'000;
    sendText("back");
    EXPECT_EQ(last().ts, previous + 0.001);

    // White space with two attachments is an attachment-only message.
    pendAttachments(2);
    // A successful send clears the notice of an earlier intake, together with the draft and the
    // pending list.
    vm->attachNotice.set("old notice");
    sendText(" ");
    EXPECT_EQ(last().text, "(attachment only)");
    EXPECT_EQ(last().imageCount, 2);
    EXPECT_FALSE(vm->attachNotice.get());
    EXPECT_TRUE(vm->pending.get().empty());
    EXPECT_EQ(handed.back().second["images"].size(), 2u);
    // The stored copy decodes back to the same entries, ids exact.
    ASSERT_EQ(stored().size(), 4u);
    // Three texts were sent before, so the attachment-only message is at index 3.
    EXPECT_EQ(*PNWEFeedbackEntry::fromJSON(stored()[3]), last());
    EXPECT_FALSE(stored()[0].contains("ok"));  // absent fields are left out
}

// The hand-over is logged at once with the id's whole milliseconds and the
// number of attachments.
TEST_F(ChatModelTest, TheHandOverIsLoggedWithTheIdsWholeMilliseconds) {
    const auto log = FileLogger::shared().logFileURL();
    ASSERT_FALSE(log.empty());
    // The fraction .75 tells cutting from rounding: the log has to show …123, where rounding would
    // give …124.
    now = 1'767'225'600'123.75;
    pendAttachments(2);
    sendText("logged");
    const auto text = platform::FileSystem::readUTF8(log);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("📨 Feedback (palette) submitted (id 1767225600123, 2 attachment(s))"),
              std::string::npos);
}

TEST_F(ChatModelTest, OutcomesMoveEntriesAndRetryFollowsInFlight) {
    sendText("one");
    const double id = last().ts;
    EXPECT_TRUE(vm->isInFlight(id));
    // canRetry tells that the report's copy is still held, not that a retry would do anything now:
    // it is true while the entry is in flight, when retry has no effect.
    EXPECT_TRUE(vm->canRetry(id));

    vm->retry(id);  // in flight: nothing
    EXPECT_EQ(handed.size(), 1u);

    post(id, Delivery::queued, "you’re offline");
    EXPECT_EQ(last().state(), EntryState::queued);
    EXPECT_EQ(last().err, "you’re offline");
    EXPECT_TRUE(vm->isInFlight(id));  // the outbox tries again itself

    post(id, Delivery::failedPermanent, "rejected");
    EXPECT_EQ(last().state(), EntryState::failed);
    EXPECT_EQ(last().err, "rejected");
    EXPECT_FALSE(vm->isInFlight(id));
    EXPECT_TRUE(vm->canRetry(id));
    EXPECT_EQ(stored()[0]["ok"], false);

    // The entry returns to sending, loses its error and keeps its id, so the update posted below
    // under the old id still finds it.
    vm->retry(id);
    EXPECT_EQ(last().state(), EntryState::sending);
    EXPECT_FALSE(last().err);
    EXPECT_EQ(handed.size(), 2u);

    post(id, Delivery::delivered);
    EXPECT_EQ(last().state(), EntryState::delivered);
    // With delivery the way back is closed, and the retry that follows hands nothing over.
    EXPECT_FALSE(vm->canRetry(id));
    vm->retry(id);
    EXPECT_EQ(handed.size(), 2u);

    // An update for an id with no entry changes and stores nothing.
    const auto before = stored();
    post(id + 5, Delivery::delivered);
    EXPECT_EQ(stored(), before);
}

TEST_F(ChatModelTest, ARejectedPayloadFailsAtOnceAndCanGoWithoutAttachments) {
    // Set directly, past the intake, which labels its archives image/png. The type application/zip
    // makes the payload builder refuse, so the failure arises inside send.
    vm->pending.set({{.id = "x",
                      .file = {.name = "a.zip", .mime = "application/zip", .data = "z"},
                      .note = std::nullopt}});
    sendText("with a bad file");
    const double id = last().ts;
    // No payload was made, so the outbox got nothing and no update will follow; the entry has to
    // be marked as failed during the send itself.
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(last().state(), EntryState::failed);
    EXPECT_EQ(last().err, "attachment rejected: unsupported type or over 5.2 MB");
    EXPECT_FALSE(vm->isInFlight(id));
    EXPECT_TRUE(vm->hasAttachments(id));

    // Sends the same text under the same entry, now without its attachments, and sets the entry's
    // image count to zero.
    vm->retryWithoutAttachments(id);
    EXPECT_EQ(last().imageCount, 0);
    EXPECT_EQ(last().state(), EntryState::sending);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].second["message"], "with a bad file");
    EXPECT_FALSE(vm->hasAttachments(id));
    vm->retryWithoutAttachments(id);  // none left: nothing
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(ChatModelTest, RestoreAppendsTextAndFillsOnlyFreeSlots) {
    pendAttachments(4);
    sendText("");
    const double id = last().ts;
    post(id, Delivery::failedPermanent, "no");

    vm->draft.set("draft so far");
    // Three pending attachments leave three of the six slots free, so of the entry's four
    // attachments one finds no room: the result is 6, not 7.
    pendAttachments(3);
    vm->restoreToComposer(id);
    // The entry was attachments alone, so an empty text is put behind the newline that separates
    // it from the draft.
    EXPECT_EQ(vm->draft.get(), "draft so far\n");
    EXPECT_EQ(vm->pending.get().size(), 6u);
    EXPECT_TRUE(vm->canRetry(id));  // the entry stays

    sendText("plain");
    vm->draft.set("");
    vm->restoreToComposer(last().ts);
    // With an empty draft no newline is placed in front.
    EXPECT_EQ(vm->draft.get(), "plain");
}

TEST_F(ChatModelTest, HistoryKeepsFiftyStoredAndSurvivesARelaunch) {
    // The model in memory keeps all 51 entries, while the stored copy holds the latest 50, so m0
    // is missing there.
    for (int i = 0; i < 51; ++i) sendText(fmt::format("m{}", i));
    EXPECT_EQ(vm->history.get().size(), 51u);
    ASSERT_EQ(stored().size(), 50u);
    EXPECT_EQ(stored()[0]["text"], "m1");

    // The old model is gone before the new one reads the defaults, as in a real relaunch.
    vm.reset();
    make();
    EXPECT_EQ(vm->history.get().size(), 50u);
    EXPECT_EQ(vm->history.get().front().text, "m1");
    // The attachments and text to send again were held in memory and not in the history, so
    // entries read from the defaults can be shown but not retried.
    EXPECT_FALSE(vm->canRetry(vm->history.get().front().ts));  // the outbox copy is gone
}

TEST_F(ChatModelTest, StoredHistoryDecodesOrIsLeftAlone) {
    // The history is read when a model is built, so the stored bytes have to be in place first and
    // the model built anew.
    const auto setStored = [&](const std::string& text) {
        defaults->set(std::string(PNWEFeedbackChatVM::historyKey),
                      platform::Value(platform::Data(text.begin(), text.end())));
        vm.reset();
        make();
    };
    // A member that the program doesn't know is ignored, and an entry with neither ok nor queued
    // reads as sending.
    setStored(R"([{"text":"a","imageCount":1,"ts":5.5,"extra":1}])");
    ASSERT_EQ(vm->history.get().size(), 1u);
    EXPECT_EQ(vm->history.get()[0].state(), EntryState::sending);
    EXPECT_EQ(vm->history.get()[0].ts, 5.5);

    // From broken text, an object in place of the list, an entry without imageCount and an "ok" of
    // the wrong type no entry can be read. The history stays empty, and the stored bytes are not
    // replaced by an empty list.
    for (const char* bad : {"not json", R"({"text":"a"})", R"([{"text":"a","ts":1}])",
                            R"([{"text":"a","imageCount":1,"ts":1,"ok":"yes"}])"}) {
        setStored(bad);
        EXPECT_TRUE(vm->history.get().empty()) << bad;
        const auto data = defaults->dataForKey(std::string(PNWEFeedbackChatVM::historyKey));
        EXPECT_EQ(std::string(data->begin(), data->end()), bad);  // left untouched
    }
    // Null optional members read as absent; one unreadable entry costs only itself.
    setStored(R"([{"text":"a","imageCount":0,"ts":1,"ok":null,"err":null,"queued":null},)"
              R"({"text":"b","ts":2},{"text":"c","imageCount":2,"ts":3,"ok":true}])");
    // The entry b has no imageCount and is dropped, while its neighbours on both sides are kept.
    ASSERT_EQ(vm->history.get().size(), 2u);
    EXPECT_EQ(vm->history.get()[0].text, "a");
    EXPECT_EQ(vm->history.get()[0].state(), EntryState::sending);
    EXPECT_EQ(vm->history.get()[1].text, "c");
}

TEST_F(ChatModelTest, IntroHiddenIsStoredAtOnce) {
    PNWEFeedbackPaletteSettings settings(*defaults);
    EXPECT_FALSE(settings.feedback_intro_hidden.get());
    settings.setIntroHidden(true);
    // A second settings object reads the value from the defaults, which shows that it was stored
    // and not just kept in the first object.
    EXPECT_TRUE(PNWEFeedbackPaletteSettings(*defaults).feedback_intro_hidden.get());
}

// Intake.

TEST_F(ChatModelTest, PastedImagesStopAtSixWithOneNotice) {
    std::vector<std::string> images(8, chatPNG(10, 10));
    // Seven good pictures remain for six slots. The numbers in the names follow the place in the
    // pending list, not in the input: the third picture given becomes screenshot-2.
    images[1] = "not a picture";
    vm->addPastedImages(images);
    EXPECT_EQ(
        attachmentNames(vm->pending.get()),
        (std::vector<std::string>{"screenshot-1.png", "screenshot-2.png", "screenshot-3.png",
                                  "screenshot-4.png", "screenshot-5.png", "screenshot-6.png"}));
    // The notice gathers one line per kind of trouble in a single run, whatever the number of
    // pictures concerned.
    EXPECT_EQ(vm->attachNotice.get(),
              "A pasted image could not be encoded.\n"
              "Only 6 attachments per message — extra images were not added.");
    vm->addPastedImages({});
    EXPECT_FALSE(vm->attachNotice.get());  // a run with nothing to tell clears it

    vm->removeAttachment(6);  // one past the end: nothing
    EXPECT_EQ(vm->pending.get().size(), 6u);
    const std::string third = vm->pending.get()[2].id;
    vm->removeAttachment(2);
    EXPECT_EQ(vm->pending.get().size(), 5u);
    // Looks for the removed attachment by id, since the others move up and the count alone
    // wouldn't tell which one is gone.
    for (const auto& a : vm->pending.get()) EXPECT_NE(a.id, third);
}

TEST_F(ChatModelTest, FilesAreSentAsTheyAreRecompressedOrConverted) {
    const std::size_t limit = PNWEFeedbackChatVM::maxAttachmentBytes;
    std::string small = chatPNG(40, 40);
    // Zero bytes after the end of a PNG don't disturb its decoding, so the picture can be brought
    // to exactly the limit.
    const std::string exact = small + std::string(limit - small.size(), '\0');
    const std::string over = exact + '\0';
    const std::string bigNoise = chatPNG(2100, 2100, 3);  // its PNG does not fit
    ASSERT_GT(bigNoise.size(), limit);
    struct Case {
        std::string file, bytes, name, mime;
        std::optional<std::string> note;
    };
    // The limit itself still fits, and the file goes out as it is. One byte more leads to a new
    // PNG, which drops the padding and fits; if the new PNG is too big as well, a JPEG is made and
    // the extension changes. In the last case the bytes are already PNG, yet the extension .heic
    // is enough to cause a conversion.
    const std::vector<Case> cases = {
        {"exact.PNG", exact, "exact.PNG", "image/png", std::nullopt},
        {"over.png", over, "over.png", "image/png", "recompressed to fit 5.2 MB"},
        {"noise.png", bigNoise, "noise.jpg", "image/jpeg", "recompressed to JPEG to fit 5.2 MB"},
        {"shot.heic", small, "shot.png", "image/png", "converted from .heic to PNG"},
    };
    for (const auto& c : cases) {
        auto made = vm->imageAttachment(write(c.file, c.bytes));
        ASSERT_TRUE(made) << c.file << ": " << made.error().description;
        EXPECT_EQ(made->file.name, c.name) << c.file;
        EXPECT_EQ(made->file.mime, c.mime) << c.file;
        EXPECT_EQ(made->note, c.note) << c.file;
        EXPECT_LE(made->file.data.size(), limit) << c.file;
    }
    EXPECT_EQ(vm->imageAttachment(write("exact.png", exact))->file.data, exact);  // unchanged

    // A file that fails adds its line and doesn't stop the run, so the fourth file is still
    // converted and attached. The lines keep the order of the files.
    vm->addFiles({write("empty.png", ""), write("bad.bmp", "garbage"),
                  write("big.svg", "<svg>" + std::string(limit, ' ') + "</svg>"),
                  write("ok.heic", small)});
    EXPECT_EQ(vm->attachNotice.get(),
              "“empty.png”: could not be read.\n"
              "“bad.bmp”: “.bmp” is not an image format we can send — attach a PNG, JPEG or SVG "
              "(or paste a screenshot).\n"
              "“big.svg”: SVG is 5.2 MB, over the 5.2 MB per-file limit.\n"
              "“ok.heic”: converted from .heic to PNG.");
    EXPECT_EQ(attachmentNames(vm->pending.get()), std::vector<std::string>{"ok.png"});
}

TEST_F(ChatModelTest, DocumentsTravelAsPreviewAndArchiveWithinTheSlots) {
    // PNG bytes under the name of a drawing: the preview is decoded by content, while the
    // extension makes it a document that needs preview and archive.
    const auto drawing = write("drawing.ai", chatPNG(30, 20));
    pendAttachments(5);
    vm->addFiles({drawing});
    EXPECT_EQ(vm->attachNotice.get(),
              "“drawing.ai” needs 2 attachment slots and only 1 are left — send it in a "
              "separate message.");
    // One slot was free, but preview and archive go together or not at all, so nothing was added.
    EXPECT_EQ(vm->pending.get().size(), 5u);

    vm->removeAttachment(0);
    vm->addFiles({drawing});
    const auto list = vm->pending.get();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4].file.name, "drawing.png");
    EXPECT_FALSE(list[4].file.isArchive);
    EXPECT_EQ(list[5].file.name, "drawing.ai.zip");
    // The archive is labelled image/png because the payload builder refuses application/zip;
    // isArchive tells it apart from a picture.
    EXPECT_EQ(list[5].file.mime, "image/png");
    EXPECT_TRUE(list[5].file.isArchive);
    EXPECT_EQ(
        *vm->attachNotice.get(),
        "“drawing.ai”: preview rasterized to PNG; original sent zipped as “drawing.ai.zip” (" +
            fileStyleByteCount(std::int64_t(list[5].file.data.size())) + ").");

    // A document too large to send is refused before anything reads it.
    vm->pending.set({});
    const auto large = write("poster.pdf", "");
    // Sets the length to 314,572,800 bytes without writing any content; the length is what the
    // refusal goes by.
    std::filesystem::resize_file(large, 300ull << 20);
    vm->addFiles({large});
    EXPECT_TRUE(vm->pending.get().empty());
    ASSERT_TRUE(vm->attachNotice.get());
    EXPECT_TRUE(vm->attachNotice.get()->find("too large to read") != std::string::npos)
        << *vm->attachNotice.get();
    vm->pending.set(list);

    // Full: the next file is named and the rest are not mentioned.
    vm->addFiles({write("x.txt", "x"), write("y.txt", "y")});
    EXPECT_EQ(vm->attachNotice.get(), "Only 6 attachments per message — “x.txt” was not added.");

    // A text file is its archive alone.
    vm->pending.set({});
    // Returns the attachments without touching the pending list, so the result can be looked at by
    // itself.
    auto text = vm->attachmentsForFile(write("notes.txt", std::string(1000, 'q')));
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 1u);
    EXPECT_EQ((*text)[0].file.name, "notes.txt.zip");
    EXPECT_EQ((*text)[0].file.mime, "image/png");
    EXPECT_TRUE((*text)[0].file.isArchive);
}

TEST_F(ChatModelTest, AnArchiveOverTheLimitLeavesThePreviewAlone) {
    // Bytes that decode as a picture and do not compress.
    const std::string heavy = chatPNG(2100, 2100, 9);
    ASSERT_GT(heavy.size(), PNWEFeedbackChatVM::maxAttachmentBytes);
    auto made = vm->attachmentsForFile(write("poster.eps", heavy));
    ASSERT_TRUE(made) << made.error().description;
    ASSERT_EQ(made->size(), 1u);
    // The preview as PNG would be over the limit as well, so it becomes a JPEG.
    EXPECT_EQ((*made)[0].file.name, "poster.jpg");
    // The attached preview's note carries the news about the original, which would otherwise be
    // missing without a word.
    const std::string note = *(*made)[0].note;
    EXPECT_TRUE(note.starts_with("preview rasterized to JPEG; original NOT sent — zipped it is "))
        << note;
    EXPECT_TRUE(
        note.ends_with("), over the 5.2 MB per-attachment limit — zip it yourself and send "
                       "it another way"))
        << note;

    // Neither a preview nor an archive: the zipping error.
    std::mt19937 random(4);
    std::string noise(6'000'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    auto none = vm->attachmentsForFile(write("noise.bin", noise));
    // With nothing left to send the result is an error, not an empty list.
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().description.starts_with("zipped it is ")) << none.error().description;
}

// In an Italian session every sentence of the intake's notice is Italian,
// sizes written as the byte-count formatter writes them.
TEST_F(ChatModelTest, AnItalianSessionIsToldWhatTheIntakeDidInItalian) {
    // Created before any file is taken in, because the notice is compared as the intake words it.
    const quillmarsh::testing::FeedbackItalianSession italian;
    const std::size_t limit = PNWEFeedbackChatVM::maxAttachmentBytes;
    const std::string small = chatPNG(40, 40);
    const std::string overPNG = small + std::string(limit + 1 - small.size(), '\0');
    std::mt19937 random(4);
    std::string noise(6'000'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // The expected size comes from zipping the same bytes under the same name, since the name is
    // stored in the archive and counts towards its length.
    const std::string zippedNoise =
        fileStyleByteCount(std::int64_t(zipSingleFile("noise.bin", noise)->size()));
    const std::string drawingBytes = chatPNG(30, 20);
    const std::string drawingZip =
        fileStyleByteCount(std::int64_t(zipSingleFile("drawing.ai", drawingBytes)->size()));
    const auto huge = write("poster.pdf", "");
    std::filesystem::resize_file(huge, 300ull << 20);
    struct Case {
        std::filesystem::path file;
        std::string notice;
    };
    const Case cases[] = {
        {write("empty.png", ""), "“empty.png”: non è stato possibile leggerlo."},
        {write("bad.tif", "garbage"),
         "“bad.tif”: “.tif” non è un formato di immagine che possiamo inviare: allega un PNG, "
         "JPEG o SVG (o incolla una schermata)."},
        {write("big.svg", "<svg>" + std::string(limit, ' ') + "</svg>"),
         "“big.svg”: l'SVG è di 5.2 MB, oltre il limite di 5.2 MB per file."},
        {write("over.png", overPNG), "“over.png”: ricompresso per rientrare in 5.2 MB."},
        {write("scan.tif", small), "“scan.tif”: convertito da .tif a PNG."},
        {huge, "“poster.pdf”: è di " + fileStyleByteCount(300ll << 20) +
                   ", troppo grande per essere letto."},
        {write("noise.bin", noise), "“noise.bin”: compresso in ZIP è di " + zippedNoise + " (da " +
                                        fileStyleByteCount(6'000'000) +
                                        "), oltre il limite di 5.2 MB per allegato: comprimilo "
                                        "tu e invialo in un altro modo."},
        {write("drawing.ai", drawingBytes),
         "“drawing.ai”: anteprima rasterizzata in PNG; originale inviato compresso come "
         "“drawing.ai.zip” (" +
             drawingZip + ")."},
    };
    // Emptying the list keeps the six slots from running out. The drawing has to stay the last
    // case, because the tooltip check after the loop reads its archive from the pending list.
    for (const auto& c : cases) {
        vm->pending.set({});
        vm->addFiles({c.file});
        EXPECT_EQ(vm->attachNotice.get(), c.notice) << c.file;
    }
    // The attachment's own note, as its tooltip shows it.
    EXPECT_EQ(feedbackAttachmentTooltip(vm->pending.get().back(), fileStyleByteCount),
              "drawing.ai.zip (" + drawingZip +
                  ") — originale inviato compresso come "
                  "“drawing.ai.zip” (" +
                  drawingZip + ") — fai clic per rimuovere");

    // pendAttachments expects an empty list, and five attachments then leave a single slot for a
    // drawing that needs two.
    vm->pending.set({});
    pendAttachments(5);
    vm->addFiles({write("drawing.ai", drawingBytes)});
    EXPECT_EQ(vm->attachNotice.get(),
              "“drawing.ai” richiede 2 allegati e ne restano solo 1: invialo in un messaggio a "
              "parte.");
}

// The attachment-only mark is kept in English whatever the session's
// language, so a history written in either language reads in the other.
TEST_F(ChatModelTest, TheAttachmentOnlyMarkReadsInBothLanguages) {
    {
        const quillmarsh::testing::FeedbackItalianSession italian;
        pendAttachments(2);
        sendText("");
        // Both the stored entry and the payload hold the English mark; the Italian words appear
        // when the bubble's text is asked for.
        EXPECT_EQ(stored()[0]["text"], "(attachment only)");
        EXPECT_EQ(handed.back().second["message"], "(attachment only)");
        EXPECT_EQ(feedbackBubbleText(last()), "(solo allegato)");
        // Put back, it is no text of the message.
        post(last().ts, Delivery::failedPermanent, "no");
        vm->restoreToComposer(last().ts);
        EXPECT_EQ(vm->draft.get(), "");
        EXPECT_EQ(vm->pending.get().size(), 2u);
    }
    // The Italian session has ended with the block above, and the new model reads the history
    // which that session stored.
    make();  // an English session reads the same history
    ASSERT_EQ(vm->history.get().size(), 1u);
    EXPECT_EQ(feedbackBubbleText(last()), "(attachment only)");
    const quillmarsh::testing::FeedbackItalianSession italian;
    make();  // and an Italian one again
    EXPECT_EQ(feedbackBubbleText(last()), "(solo allegato)");
}

// The process's peak resident size since the last reset, in bytes; none
// where the kernel cannot reset it.
std::optional<std::int64_t> peakResidentBytes() {
    // VmHWM is the peak resident size on Linux, given in kB. The name and its colon take 6
    // characters, and stoll skips the blanks and stops before the unit: "VmHWM: 2048 kB" gives
    // 2,097,152. Where the file is missing the loop doesn't run and no value is returned.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return std::nullopt;
}
bool resetPeakResident() {
    // Writing 5 to this file makes Linux reset the peak. The flush carries the write out before
    // the stream is tested, so a refusal by the kernel shows in the result.
    return bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
}

// A suite name of its own lets a gtest filter pick or leave out the test with the large picture.
class ChatModelSlow : public ChatModelTest {};

// The largest screenshot the palette expects: its PNG never fits, so the
// first JPEG of the ladder that fits is taken, with a note saying so, and the
// intake holds a few copies of the picture at most, never one per try.
TEST_F(ChatModelSlow, AnEightThousandBySixThousandScreenshotIsScaledToFit) {
    std::vector<std::string> shot{chatPNG(8000, 6000, 7)};
    ASSERT_GT(shot[0].size(), PNWEFeedbackChatVM::maxAttachmentBytes);
    // The peak is reset after the pasted PNG was made, so the memory used in making the noise
    // doesn't hide the growth caused by the intake.
    const bool measured = resetPeakResident() && peakResidentBytes();
    const std::int64_t before = measured ? *peakResidentBytes() : 0;
    vm->addPastedImages(shot);
    const std::int64_t grown = measured ? *peakResidentBytes() - before : 0;

    const auto pending = vm->pending.get();
    ASSERT_EQ(pending.size(), 1u);
    const auto& attachment = pending[0];
    EXPECT_EQ(attachment.file.mime, "image/jpeg");
    EXPECT_LE(attachment.file.data.size(), PNWEFeedbackChatVM::maxAttachmentBytes);
    ASSERT_TRUE(attachment.note);
    EXPECT_TRUE(attachment.note->starts_with("scaled to ")) << *attachment.note;
    EXPECT_TRUE(attachment.note->ends_with("% JPEG to fit 5.2 MB")) << *attachment.note;
    const auto back = AttachmentImage::fromBytes(attachment.file.data);
    ASSERT_TRUE(back);
    // Multiplying crosswise compares the ratio 8 : 6 in whole numbers: 4000 × 3000, for example,
    // gives 24,000 on both sides.
    EXPECT_EQ(back->width() * 6, back->height() * 8);  // the shape kept
    EXPECT_LT(back->width(), 8000);
    EXPECT_EQ(vm->attachNotice.get(), std::nullopt);
    // The decoded picture is 192 MB (RGBA); the pasted PNG is held meanwhile.
    constexpr std::int64_t picture = 8000LL * 6000 * 4;
    if (measured) {
        // Four decoded pictures are 768,000,000 bytes. The bound is skipped where the peak could
        // not be measured.
        EXPECT_LT(grown, 4 * picture) << grown / (1 << 20) << " MiB";
    }
}

TEST_F(ChatModelTest, ArtworkPasteAndDropRules) {
    // An empty artwork is refused without being counted as attached; one that is a byte too large
    // is refused with a notice.
    EXPECT_FALSE(vm->addArtwork("", "a.svg"));
    EXPECT_FALSE(
        vm->addArtwork(std::string(PNWEFeedbackChatVM::maxAttachmentBytes + 1, 'x'), "a.svg"));
    EXPECT_EQ(vm->attachNotice.get(), "That piece of artwork is too large to attach (over 5 MB).");

    // A drop offering artwork and a file is taken by the artwork alone; the
    // pictures that come with it are not attached either.
    const auto file = write("photo.png", chatPNG(6, 6));
    EXPECT_TRUE(vm->handleDrop(
        {.fileURLs = {file}, .images = {chatPNG(4, 4)}, .svg = "<svg/>", .webURLs = {}}));
    EXPECT_EQ(attachmentNames(vm->pending.get()), (std::vector<std::string>{"selection-1.svg"}));
    EXPECT_EQ(vm->pending.get()[0].file.mime, "image/svg+xml");
    EXPECT_FALSE(vm->attachNotice.get());

    EXPECT_TRUE(vm->handleDrop({.fileURLs = {file}, .images = {}, .svg = {}, .webURLs = {}}));
    EXPECT_TRUE(vm->pasteFromPasteboard(
        {.fileURLs = {}, .images = {chatPNG(5, 5)}, .svg = {}, .webURLs = {}}));
    // The number in the name is the place in the pending list, so the first pasted screenshot is
    // called screenshot-3 behind two other attachments.
    EXPECT_EQ(attachmentNames(vm->pending.get()),
              (std::vector<std::string>{"selection-1.svg", "photo.png", "screenshot-3.png"}));
    EXPECT_FALSE(vm->pasteFromPasteboard({}));
    // Links of other schemes are taken as links, and nothing is fetched.
    EXPECT_TRUE(vm->handleDrop({.fileURLs = {},
                                .images = {},
                                .svg = {},
                                .webURLs = {"ftp://example.com/a.png", "mailto:a@b.c"}}));
    EXPECT_TRUE(downloads.empty());
    // A text that is no link at all isn't taken, unlike the links of other schemes above.
    EXPECT_FALSE(vm->handleDrop({.fileURLs = {}, .images = {}, .svg = {}, .webURLs = {"no link"}}));

    // Six copies of one attachment fill the slots without going through the intake.
    vm->pending.set(std::vector<PNWEFeedbackPendingAttachment>(6, vm->pending.get()[0]));
    // The drop counts as taken although nothing was attached, and the notice gives the reason.
    EXPECT_TRUE(vm->handleDrop({.fileURLs = {}, .images = {}, .svg = "<svg/>", .webURLs = {}}));
    EXPECT_EQ(vm->attachNotice.get(),
              "Only 6 attachments per message — the dropped artwork was not added.");
    // A paste goes on to the pictures, whose empty run clears that notice.
    EXPECT_FALSE(
        vm->pasteFromPasteboard({.fileURLs = {}, .images = {}, .svg = "<svg/>", .webURLs = {}}));
    EXPECT_FALSE(vm->attachNotice.get());
}

TEST_F(ChatModelTest, ADroppedLinkIsNamedByItsTypeAndItsFileStays) {
    // The link has no file name with an extension, so the name's .png has to come from the type of
    // the answer.
    nextDownload = PNWEFeedbackChatVM::Download{chatPNG(9, 9), "image/png"};
    EXPECT_TRUE(vm->handleDrop(
        {.fileURLs = {}, .images = {}, .svg = {}, .webURLs = {"https://example.com/render?id=3"}}));
    EXPECT_EQ(downloads, std::vector<std::string>{"https://example.com/render?id=3"});
    ASSERT_EQ(vm->pending.get().size(), 1u);
    // Kept under a new identity, "-" and the name, as the attachment is named.
    EXPECT_TRUE(vm->pending.get()[0].file.name.ends_with("-dropped-image.png"))
        << vm->pending.get()[0].file.name;
    // The downloaded file stays in the private folder, the owner's alone.
    struct stat info {};
    ASSERT_EQ(::stat((folder / "drops").c_str(), &info), 0);
    // The mask leaves the permission bits and drops those for the kind of file, so the comparison
    // means read, write and enter for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "drops"))
        if (entry.is_regular_file()) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].parent_path(), folder / "drops");
    const std::string keptName = kept[0].filename().string();
    EXPECT_TRUE(keptName.ends_with("-dropped-image.png")) << keptName;
    // A UUID in text form has 36 characters, which are followed by the "-" and the name.
    EXPECT_TRUE(platform::UUID::parse(keptName.substr(0, 36))) << keptName;

    // A file and a link dropped together: the file is attached and the link
    // fetched.
    nextDownload = PNWEFeedbackChatVM::Download{chatPNG(7, 7), "image/png"};
    const auto file = write("beside.png", chatPNG(6, 6));
    EXPECT_TRUE(vm->handleDrop(
        {.fileURLs = {file}, .images = {}, .svg = {}, .webURLs = {"https://example.com/b.png"}}));
    EXPECT_EQ(downloads.back(), "https://example.com/b.png");
    // The first link, the file and the second link. The next line keeps the first alone, so the
    // failed download below is checked against a count of 1.
    ASSERT_EQ(vm->pending.get().size(), 3u);
    vm->pending.set({vm->pending.get()[0]});

    nextDownload.reset();  // failed or too large: no trace
    EXPECT_TRUE(vm->handleDrop(
        {.fileURLs = {}, .images = {}, .svg = {}, .webURLs = {"http://example.com/a.png"}}));
    EXPECT_EQ(vm->pending.get().size(), 1u);
    EXPECT_FALSE(vm->attachNotice.get());
}

TEST(ChatModelDownloadTest, ALinkIsFetchedWithACapAndOnlyWholeAnswersCount) {
    const auto request = PNWEFeedbackChatVM::downloadRequest("https://example.com/a");
    EXPECT_EQ(request.method, "GET");
    // The cap is 64 × 1,048,576 = 67,108,864 bytes.
    EXPECT_EQ(request.maxResponseBytes, 64u << 20);
    EXPECT_EQ(request.timeout, 75);
    EXPECT_TRUE(request.headers.empty());

    const std::string png = chatPNG(4, 4);
    struct Case {
        platform::HttpResult result;
        std::optional<std::string> mime;  // none: dropped
        bool kept;
    };
    const auto answer = [](int status, std::string body, bool truncated = false,
                           std::optional<std::string> type = "image/png") {
        return platform::HttpResult(platform::HttpResponse{.status = status,
                                                           .body = std::move(body),
                                                           .truncated = truncated,
                                                           .contentType = type});
    };
    // The type is cut at the semicolon, trimmed and put in lower case; if nothing remains, as with
    // " ; q=1", the download is kept without a type. A truncated body, a status of 404, an empty
    // body and a transport error are dropped.
    const std::vector<Case> cases = {
        {answer(200, png), "image/png", true},
        // The server's word, whatever the bytes: parameters dropped, lower case.
        {answer(200, png, false, "Image/JPEG; charset=binary"), "image/jpeg", true},
        {answer(200, "%PDF-1.7", false, "image/png"), "image/png", true},
        {answer(200, png, false, std::nullopt), std::nullopt, true},
        {answer(200, png, false, " ; q=1"), std::nullopt, true},
        {answer(200, png, true), std::nullopt, false},  // over the cap
        {answer(404, png), std::nullopt, false},
        {answer(200, ""), std::nullopt, false},
        {std::unexpected(platform::HttpError{"timed out"}), std::nullopt, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto kept = PNWEFeedbackChatVM::downloaded(cases[i].result);
        EXPECT_EQ(kept.has_value(), cases[i].kept) << i;
        // The type is compared for kept downloads alone; for the dropped ones there is no value to
        // read.
        if (kept) {
            EXPECT_EQ(kept->mime, cases[i].mime) << i;
        }
    }
}

}  // namespace
}  // namespace quillmarsh
