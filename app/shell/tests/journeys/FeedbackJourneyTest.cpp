// The feedback journey: a user opens the Feedback palette from the Help menu,
// pastes into its composer two pictures copied in the file manager, writes a
// message and sends it; the project's own feedback service
// (quillmarsh-feedback-intake), which the program's feedback address names,
// keeps the report with its text and pictures as sent. Without an address a report stays on the
// computer, and once the outbox is full the palette says that a new one was not kept. No cloud
// store plays a part, so the journey runs once, on no store.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>

#include "app/shell/tests/journeys/JourneyHarness.hpp"
#include "platform/Base64.hpp"

namespace journeys {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

// The outbox's bound without a service address.
constexpr int kOutboxBound = 50;

// Binary mode keeps the bytes as they are, which the comparison of pictures needs. A file that
// cannot be opened gives an empty string.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ".json" files of a folder.
std::vector<fs::path> reportFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception, so this can be polled before the first report arrives. The order of the files is
    // unspecified; callers count them or take the only one.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") found.push_back(entry.path());
    return found;
}

// A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well. The same goes for openPalette() and send().
void writePicture(const fs::path& path, QColor colour, const char* format) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
}

// The texts the Feedback palette shows.
std::vector<std::string> paletteTexts(const json& state) {
    // Without a window of this title the list is empty, so paletteSays() is simply false and can
    // be polled before the palette is up.
    for (const auto& window : state.value("windows", json::array()))
        if (window.value("title", "") == "Feedback")
            return window.value("texts", std::vector<std::string>{});
    return {};
}

// The part has to lie within one text; a phrase spread over two of them is not found.
bool paletteSays(const json& state, const std::string& part) {
    return std::ranges::any_of(paletteTexts(state), [&](const std::string& text) {
        return text.find(part) != std::string::npos;
    });
}

class FeedbackJourney : public ::testing::Test {
protected:
    // Opens the palette from the Help menu and waits for its composer.
    void openPalette() {
        ASSERT_TRUE(device_->menu({"Help", "Send Feedback…"}).value("ok", false));
        json last;
        // type() names no target, so the text goes to whatever has the focus. Waiting here keeps
        // send() from typing before the palette has it.
        ASSERT_TRUE(device_->waitFor(
            [](const json& s) {
                // The null check comes first because value() throws on a JSON null.
                return !s["focus"].is_null() && s["focus"].value("window", "") == "Feedback";
            },
            10, &last))
            << "the palette's composer never took the keys\n"
            << last.dump(1);
    }

    // Writes `text` in the composer and sends it with the Send button.
    void send(const std::string& text) {
        ASSERT_TRUE(device_->type(text).value("ok", false));
        // Tries for up to 10 seconds and stops at the first click that is accepted, so one call
        // sends one message.
        ASSERT_TRUE(pollUntil([&] { return device_->click("Send").value("ok", false); }, 10))
            << device_->state().dump(1);
    }

    fs::path outbox() const { return device_->dataFolder() / "feedback-outbox"; }

    // Stays the first member: root_ and device_ are references into it, and members are
    // initialised in the order of their declaration.
    SoleDevice sole_{"feedback-journey"};
    const fs::path& root_ = sole_.root;
    std::unique_ptr<Device>& device_ = sole_.device;
};

TEST_F(FeedbackJourney, AReportFromThePaletteReachesTheFeedbackService) {
    Steps steps("no store", kPendingSteps);
    const fs::path received = root_ / "intake" / "reports";
    fs::create_directories(root_ / "intake");
    Service intake;
    // Port 0 lets the system pick a free port, so the address is known only from the line the
    // service prints when it is ready.
    auto started = intake.start(QM_FEEDBACK_INTAKE_PATH,
                                {"--folder", received.string(), "--listen", "127.0.0.1:0"},
                                root_ / "intake" / "output.txt");
    ASSERT_TRUE(started) << started.error();
    const auto said = intake.waitForLine("Receiving feedback reports at ");
    ASSERT_TRUE(said) << "the intake did not start: " << intake.output();
    std::smatch match;
    // The match keeps iterators into this string, so it has to live as long as match[1] is in use.
    const std::string ready = *said;
    ASSERT_TRUE(std::regex_search(ready, match, std::regex(R"((http://127\.0\.0\.1:\d+)/report)")))
        << ready;
    // The captured group ends before /report, so the setting holds only scheme, host and port. It
    // is written before the first step starts the program.
    device_->setDefaults({{"PNWEFeedbackEndpoint", match[1].str()}});

    const fs::path pictures = root_ / "A" / "home" / "Pictures";
    fs::create_directories(pictures);
    // One PNG and one JPEG, so that the check of the MIME types can tell the two pictures apart.
    ASSERT_NO_FATAL_FAILURE(writePicture(pictures / "glitch.png", QColor(200, 40, 40), "PNG"));
    ASSERT_NO_FATAL_FAILURE(writePicture(pictures / "menu.jpg", QColor(40, 90, 200), "JPEG"));
    const std::string message = "The grid flickers when I scroll";

    steps.step("A sends a report with two pictures from the palette", [&] {
        ASSERT_TRUE(device_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openPalette());
        ASSERT_TRUE(
            device_
                ->copyFiles({(pictures / "glitch.png").string(), (pictures / "menu.jpg").string()})
                .value("ok", false));
        ASSERT_TRUE(device_->keys("Ctrl+V").value("ok", false));  // in the composer
        json last;
        // Waits until the counter has both pictures; a message sent earlier could go without them.
        ASSERT_TRUE(
            device_->waitFor([](const json& s) { return paletteSays(s, "2/6"); }, 10, &last))
            << "the pictures were not attached\n"
            << last.dump(1);
        // Taken before the typing, so the measured time covers writing the message and the click
        // as well as the delivery.
        const auto sent = Clock::now();
        ASSERT_NO_FATAL_FAILURE(send(message));

        ASSERT_TRUE(pollUntil([&] { return reportFiles(received).size() == 1; }, 30))
            << "the intake holds no report\n"
            << device_->state().dump(1);
        steps.time("report from the palette to the intake", secondsSince(sent));
        // The intake wraps what was sent: the report itself is under "report", with the device's
        // ID beside it.
        const json kept = json::parse(readBytes(reportFiles(received)[0]));
        const json& report = kept["report"];
        EXPECT_EQ(report["type"], "feedback");
        EXPECT_EQ(report["message"], message);
        EXPECT_EQ(report["context"]["source"], "palette");
        // An ASSERT, because indexing a const JSON array past its end is not checked. The dump is
        // cut to 400 characters since the images carry their data as Base64.
        ASSERT_EQ(report["images"].size(), 2u) << report["images"].dump().substr(0, 400);
        const std::vector<std::tuple<std::string, std::string, fs::path>> expected = {
            {"glitch.png", "image/png", pictures / "glitch.png"},
            {"menu.jpg", "image/jpeg", pictures / "menu.jpg"}};
        // Pictures are compared by position, so the report must keep the order in which the files
        // were copied.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [name, mime, file] = expected[i];
            const json& image = report["images"][i];
            EXPECT_EQ(image["name"], name);
            EXPECT_EQ(image["mime"], mime);
            const auto bytes = platform::base64::decode(image["dataB64"].get<std::string>());
            ASSERT_TRUE(bytes) << name;
            // Byte for byte: a picture encoded anew on the way would fail here even if it looked
            // the same.
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), readBytes(file)) << name;
        }
        EXPECT_TRUE(kept["deviceId"].is_string());
        EXPECT_TRUE(
            device_->waitFor([](const json& s) { return paletteSays(s, "✓ sent"); }, 10, &last))
            << last.dump(1);
        // Looked at only after the palette says sent, since the report can be at the intake before
        // the program has its answer and clears the outbox.
        EXPECT_TRUE(reportFiles(outbox()).empty()) << "the delivered report is still kept";
    });
}

TEST_F(FeedbackJourney, WithoutAnAddressReportsStayAndAFullOutboxSaysSo) {
    Steps steps("no store", kPendingSteps);
    // Reports an earlier run kept, one short of the bound.
    fs::create_directories(outbox());
    fs::permissions(outbox(), fs::perms::owner_all);
    // Runs from 1 to 49, which leaves exactly one free place below the bound of 50.
    for (int i = 1; i < kOutboxBound; ++i) {
        char name[64];
        // Padding to 15 digits makes the names sort in the order of their numbers: 7 gives
        // 000000000000007-7-AAAAAAAA.json.
        std::snprintf(name, sizeof name, "%015d-%d-AAAAAAAA.json", i, i);
        std::ofstream(outbox() / name) << json{
            {"id", i},
            {"enqueuedAt", i},
            {"attempts", 0},
            {"payload",
             {{"message", "earlier"}}}}.dump();
    }

    steps.step("A keeps one more report and then says the outbox is full", [&] {
        ASSERT_TRUE(device_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openPalette());
        ASSERT_NO_FATAL_FAILURE(send("First from the train"));
        json last;
        ASSERT_TRUE(
            device_->waitFor([](const json& s) { return paletteSays(s, "⏳ queued"); }, 10, &last))
            << last.dump(1);
        // 49 earlier reports and this one make 50: the report that reaches the bound is still
        // kept.
        EXPECT_EQ(reportFiles(outbox()).size(), std::size_t(kOutboxBound));
        ASSERT_NO_FATAL_FAILURE(openPalette());
        ASSERT_NO_FATAL_FAILURE(send("Second from the train"));
        ASSERT_TRUE(device_->waitFor(
            [](const json& s) {
                // Both texts must show in the same state. The number in the second is kOutboxBound
                // written out, so the two have to change together.
                return paletteSays(s, "✗ failed") &&
                       paletteSays(s, "50 reports already wait on this computer");
            },
            10, &last))
            << last.dump(1);
        EXPECT_TRUE(paletteSays(last, "Retry")) << "the refused message can be sent again";
        // The count stays at 50: the refused report does not push the outbox past its bound.
        EXPECT_EQ(reportFiles(outbox()).size(), std::size_t(kOutboxBound));
    });
}

}  // namespace
}  // namespace journeys
