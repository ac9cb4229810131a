/*
 * Sends model requests to a separate helper process and checks answers, failures, restarts and the
 * search for the helper's script. A ModelRunner starts its helper with a request and not when
 * constructed, and replaces one that has ended, so many tests compare running() and helperPid()
 * between calls. Tests of the real helper begin with QM_REQUIRE_MODEL_PACKAGES, while several
 * failure tests write a small script through fakeOptions. The last group checks which script path
 * is chosen, with a fixture that guards the environment and the working directory.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "ModelTestSupport.hpp"
#include "ThreadNiceValues.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/Paths.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/SensitivityAnalyzer.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

using testing::modelRunnerFolder;

ModelPicture solid(int width, int height, std::uint8_t value = 7) {
    // Three bytes a pixel, all with the same value. The cast comes first so that the whole product
    // is computed as size_t.
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value)};
}

ModelRunner::Options realOptions(const std::filesystem::path& models) {
    return testing::modelRunnerOptions(models);
}

// A stand-in helper whose behaviour the test writes, for the failures the
// real one cannot be made to show on demand.
ModelRunner::Options fakeOptions(const std::string& body, std::chrono::milliseconds timeout = 5s) {
    const auto folder = testing::makeScratchFolder("model-runner-fake");
    // The helper talks to the runner over file descriptor 3. It exits when the other side closes,
    // so that a body with an endless timer does not outlive its runner. The temporary stream is
    // closed at the end of the statement, before a runner can start the script.
    std::ofstream(folder / "runner.js")
        << "const s = new (require('net').Socket)({fd: 3, readable: true, writable: true});\n"
        << "s.on('end', () => process.exit(0));\n"
        << body << "\n";
    ModelRunner::Options options;
    options.script = folder / "runner.js";
    // The fake scripts load no models, so any existing folder will do.
    options.models = folder;
    options.threads = 2;
    options.timeout = timeout;
    return options;
}

bool eventually(const std::function<bool()>& condition) {
    // Polls every 10 ms for about ten seconds at most and returns as soon as the condition holds,
    // so a slow machine costs time and not a failure.
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(ModelRunnerTest, RequestsFromManyThreadsEachGetTheirOwnAnswer) {
    QM_REQUIRE_MODEL_PACKAGES();
    // The models folder stays empty, since echo needs no model.
    ModelRunner runner(realOptions(testing::makeScratchFolder("models")));
    EXPECT_FALSE(runner.running());
    std::vector<std::thread> threads;
    // The threads only count their matches, and the one assertion on the total runs after they
    // have been joined.
    std::atomic<int> right = 0;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Size and fill value differ for each of the 30 requests, so an answer handed to
                // the wrong caller is noticed. With t = 2 and i = 3 the picture is 3 x 4, filled
                // with 23 and ending in 200, and the expected answer is 3, 4, 3, 23, 200.
                auto picture = solid(t + 1, i + 1, static_cast<std::uint8_t>(t * 10 + i));
                picture.rgb.back() = 200;
                auto answer = runner.run("echo", picture);
                if (answer && *answer == std::vector<float>{float(t + 1), float(i + 1), 3,
                                                            float(t * 10 + i), 200})
                    ++right;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(right, 30);
    EXPECT_TRUE(runner.running());

    auto unknown = runner.run("no-such-operation", solid(1, 1));
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("unknown operation"), std::string::npos);
    // The helper rejected the operation, but the runner can still be used; the unavailable flag is
    // kept for the case where no helper can serve.
    EXPECT_FALSE(unknown.error().unavailable);
    // A 2 x 2 picture needs 12 bytes, so one with 5 is refused.
    EXPECT_FALSE(runner.run("echo", ModelPicture{2, 2, std::vector<std::uint8_t>(5)}));
}

TEST(ModelRunnerTest, AnIdleHelperEndsAndTheNextRequestStartsAnother) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto options = realOptions(testing::makeScratchFolder("models"));
    options.idleTimeout = 200ms;
    ModelRunner runner(options);
    ASSERT_TRUE(runner.run("echo", solid(1, 1)));
    const int first = runner.helperPid();
    EXPECT_GT(first, 0);
    // Nothing is sent here, so the helper ends through the idle timeout alone.
    EXPECT_TRUE(eventually([&] { return !runner.running(); }));
    ASSERT_TRUE(runner.run("echo", solid(1, 1)));
    EXPECT_NE(runner.helperPid(), first);
}

// Whether the main thread or a background queue's (niced) thread starts it.
TEST(ModelRunnerTest, EveryThreadOfTheHelperRunsAtALowerPriorityThanTheProcess) {
    QM_REQUIRE_MODEL_PACKAGES();
    // getpriority may return -1 as a real value, so only errno, cleared beforehand, tells a
    // failure from a result.
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (bool fromBackground : {false, true}) {
        SCOPED_TRACE(fromBackground);
        ModelRunner runner(realOptions(testing::makeScratchFolder("models")));
        if (fromBackground) {
            std::promise<bool> ran;
            // On Linux a niceness belongs to a thread and is inherited by the process it starts. A
            // helper started here must still get the value based on the process, not one added to
            // the queue thread's own.
            DispatchQueue::global(QoS::background).async(
                [&] { ran.set_value(runner.run("echo", solid(1, 1)).has_value()); });
            // Waiting for the result also keeps the captured locals alive until the queued block
            // has used them.
            ASSERT_TRUE(ran.get_future().get());
        } else {
            ASSERT_TRUE(runner.run("echo", solid(1, 1)));
        }
        const auto values = testing::threadNiceValues(runner.helperPid());
        ASSERT_GT(values.size(), 1u);
        // The helper runs 10 steps lower, capped at 19, the weakest value Linux has: from 0 it
        // gets 10, from 12 it gets 19.
        for (const auto& [thread, value] : values) EXPECT_EQ(value, std::min(ours + 10, 19));
    }
    // Starting a helper must leave the calling thread's own priority as it was.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), ours);
}

TEST(ModelRunnerTest, AHelperKilledMidRequestFailsItAndIsStartedAgain) {
    QM_REQUIRE_MODEL_PACKAGES();
    const auto models = testing::makeScratchFolder("models");
    // The models must really be present, or the request would fail early instead of being busy
    // when the helper is killed.
    ASSERT_TRUE(installModels(modelRunnerFolder, models));
    ModelRunner runner(realOptions(models));
    ModelRunner::Result answer;
    // Loading the face models takes long enough to be caught in the middle.
    std::thread asking([&] { answer = runner.run("faces", solid(64, 64)); });
    // The pid becomes positive once the helper has been started, which may be well after the
    // thread began.
    ASSERT_TRUE(eventually([&] { return runner.helperPid() > 0; }));
    const int killed = runner.helperPid();
    ::kill(killed, SIGKILL);
    // The answer is written by the other thread and may be read only after this join.
    asking.join();
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("signal 9"), std::string::npos) << answer.error().message;
    // One failure does not use up the runner: the next request starts a new helper with another
    // pid.
    auto again = runner.run("echo", solid(1, 1));
    EXPECT_TRUE(again);
    EXPECT_NE(runner.helperPid(), killed);
}

TEST(ModelRunnerTest, AHelperThatFailsTwiceInARowIsNotStartedAThirdTime) {
    // The fake ends with status 3 as soon as a request reaches it, so each attempt costs one
    // start.
    ModelRunner runner(fakeOptions("s.on('data', () => process.exit(3));"));
    // Before the first start, availability rests on what can be found and not on a trial run.
    EXPECT_TRUE(runner.available());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = runner.run("echo", solid(1, 1));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "the model helper ended with status 3");
        EXPECT_FALSE(answer.error().unavailable);
    }
    // The third request is refused without a start, which the unavailable flag tells apart from
    // the two failures before it.
    auto third = runner.run("echo", solid(1, 1));
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().unavailable);
    EXPECT_FALSE(runner.running());
    // What the windows ask: a helper that cannot start counts as no helper.
    EXPECT_FALSE(runner.available());
}

TEST(ModelRunnerTest, AHangingHelperTimesOutAndIsKilled) {
    // The fake takes the data but sends nothing, and the timer keeps it alive, so only the 300 ms
    // limit can end the wait.
    ModelRunner runner(fakeOptions("s.on('data', () => {}); setInterval(() => {}, 1000);", 300ms));
    auto answer = runner.run("echo", solid(1, 1));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "the model helper gave no answer within 300 ms");
    // The process may take a moment to disappear after the request has failed, hence the polling.
    EXPECT_TRUE(eventually([&] { return !runner.running(); }));
    // A helper that stops reading: the large request's send times out too.
    auto large = runner.run("echo", solid(2000, 2000));
    EXPECT_FALSE(large);
}

TEST(ModelRunnerTest, AMalformedAnswerFailsTheRequest) {
    // The fake sends seven bytes that form no valid answer and then stays alive, so the failure
    // comes from the bytes and not from an ended helper.
    ModelRunner runner(fakeOptions(
        "s.on('data', () => s.write(Buffer.from([255, 255, 255, 255, 1, 2, 3])));"
        "setInterval(() => {}, 1000);"));
    auto answer = runner.run("echo", solid(1, 1));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "the model helper sent a malformed answer");
}

TEST(ModelRunnerTest, MissingOrDamagedModelsFailTheirRequestsOnly) {
    QM_REQUIRE_MODEL_PACKAGES();
    const auto missing = testing::makeScratchFolder("models-missing");
    const auto damaged = testing::makeScratchFolder("models-damaged");
    ASSERT_TRUE(installModels(modelRunnerFolder, damaged));
    // Opening with trunc replaces installed files by junk: one weights file and one manifest, so
    // the files exist but cannot be used.
    std::ofstream(damaged / "face-api/face_recognition_model.bin", std::ios::trunc) << "junk";
    std::ofstream(damaged / "face-api/face_landmark_68_model-weights_manifest.json", std::ios::trunc)
        << "{ not json";
    for (const auto& [models, expected] :
         {std::pair{missing, "model file missing"}, std::pair{damaged, "cannot be loaded"}}) {
        ModelRunner runner(realOptions(models));
        auto answer = runner.run("faces", solid(32, 32));
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().message.find(expected), std::string::npos) << answer.error().message;
        // The same runner still answers a request that needs no model, so a failed load does not
        // make it useless.
        EXPECT_TRUE(runner.run("echo", solid(1, 1)));
    }
    // A second install repairs the damaged folder.
    ASSERT_TRUE(installModels(modelRunnerFolder, damaged));
    // A new runner reads the repaired folder. The install must have replaced files that were
    // present but wrong, not just added missing ones.
    ModelRunner runner(realOptions(damaged));
    EXPECT_TRUE(runner.run("faces", solid(32, 32)));
}

TEST(ModelRunnerTest, WithoutNodeOrScriptTheRunnerIsUnavailable) {
    const auto empty = testing::makeScratchFolder("no-node");
    // Copied before PATH changes, since the pointer from getenv may not outlast setenv.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.c_str(), 1);
    {
        // With PATH at an empty folder Node cannot be found, although the script is in place.
        ModelRunner runner(realOptions(empty));
        EXPECT_FALSE(runner.available());
        auto answer = runner.run("echo", solid(1, 1));
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().unavailable);
    }
    ::setenv("PATH", path.c_str(), 1);
    // PATH is restored by now, so this half fails for the other reason: the script does not exist.
    auto options = realOptions(empty);
    options.script = empty / "runner.js";
    ModelRunner runner(options);
    EXPECT_FALSE(runner.available());
    // A source folder without the model files makes the installation report failure.
    EXPECT_FALSE(installModels(empty, empty / "models"));
}

TEST(ModelRunnerTest, PicturesAreScaledDownToTheModelSize) {
    struct Case {
        int width, height, maxSide, outWidth, outHeight;
    };
    // The longer side is brought down to the limit and the other follows in proportion: 4000 x
    // 3000 at 416 gives 3000 * 416 / 4000 = 312. Pictures already within the limit keep their size
    // and are not enlarged.
    for (const auto& c : {Case{1, 1, 416, 1, 1}, Case{4000, 3000, 416, 416, 312},
                          Case{300, 3000, 640, 64, 640}, Case{416, 100, 416, 416, 100}}) {
        ImageThumbnail rgba{c.width, c.height,
                            std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height * 4)};
        // Alpha stays 0 while red is set, so a conversion that multiplied by alpha would turn the
        // picture black and fail the check on red.
        for (std::size_t i = 0; i < rgba.rgba.size(); i += 4) rgba.rgba[i] = 250;  // red, alpha 0
        auto picture = ModelPicture::fromRGBA(rgba, c.maxSide);
        ASSERT_TRUE(picture) << c.width;
        EXPECT_EQ(picture->width, c.outWidth);
        EXPECT_EQ(picture->height, c.outHeight);
        ASSERT_EQ(picture->rgb.size(), static_cast<std::size_t>(c.outWidth) * c.outHeight * 3);
        // Resampling may shift the value slightly, hence the tolerance of 2.
        EXPECT_NEAR(picture->rgb[0], 250, 2);
        EXPECT_EQ(picture->rgb[1], 0);
    }
    EXPECT_FALSE(ModelPicture::fromRGBA(ImageThumbnail{}, 416));
    // Ten by ten RGBA pixels need 400 bytes, and 30 are too few.
    EXPECT_FALSE(ModelPicture::fromRGBA(ImageThumbnail{10, 10, std::vector<std::uint8_t>(30)}, 416));
}

// A huge picture is refused before it is sent: sent, it exhausts the helper's
// memory and takes every caller's request down with it.
TEST(ModelRunnerTest, AHugePictureFailsAtOnceAndTheHelperServesOn) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    ASSERT_TRUE(runner->run("echo", solid(1, 1)));
    const int helper = runner->helperPid();
    // The second picture is a single row with few bytes, so it is refused for its side and not for
    // its total size.
    for (const auto& [width, height] : {std::pair{20000, 20000}, std::pair{ModelRunner::largestSide + 1, 1}}) {
        auto answer = runner->run("face-boxes", solid(width, height));
        ASSERT_FALSE(answer);
        EXPECT_FALSE(answer.error().unavailable);
        EXPECT_NE(answer.error().message.find("too large"), std::string::npos) << answer.error().message;
    }
    EXPECT_TRUE(runner->run("face-boxes", solid(64, 64)));
    // The same pid shows that the helper was neither lost nor restarted by the refused requests.
    EXPECT_EQ(runner->helperPid(), helper);
}

// The engines reduce what they are given to their models' size: a picture of
// 20,000 pixels a side (as the people pass decodes a huge original) reaches
// the face models reduced, and strips that reduce to a row or a column get an
// answer or a clear failure from every engine; the helper stays up.
TEST(ModelRunnerTest, TheEnginesReduceAHugePicture) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    FaceEngine faces(*runner);
    PictureClassifier labels(*runner);
    FeaturePrinter prints(*runner);
    SensitivityAnalyzer content(*runner);
    const auto blank = [](int width, int height) {
        return ImageThumbnail{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 200)};
    };
    {
        const auto found = faces.detect(blank(20000, 20000));
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty());
    }
    // At a longest side of 416, for example, three rows would shrink to about 0.06 of a row, so
    // the short side has to be held at one pixel or the request has to fail.
    for (const auto& [width, height] : {std::pair{20000, 3}, std::pair{2, 20000}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        const auto picture = blank(width, height);
        const auto found = faces.detect(picture);
        // A failure is accepted for these strips; only a face found in a blank picture would be
        // wrong.
        if (found) {
            EXPECT_TRUE(found->empty());
        }
        // The three results are ignored, since an answer and a failure are both allowed; what
        // counts is that the helper is still running afterwards.
        labels.classify(picture);
        prints.print(picture);
        content.analyze(picture);
        EXPECT_TRUE(runner->running());
    }
    // A real photo after the strips shows that the helper still works. A failed detection becomes
    // an empty list and fails the check as well.
    EXPECT_TRUE(faces.detect(testing::testPhoto("hopper.jpg")).value_or(std::vector<FaceEngine::Face>{}).size() == 1);
}

// The helper the program finds, with no override in the environment.
class ModelRunnerPlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The override is removed for each test, so a value set in the developer's shell cannot
        // decide which helper is found.
        if (const char* set = std::getenv("QUILLMARSH_MODEL_RUNNER")) saved_ = set;
        ::unsetenv("QUILLMARSH_MODEL_RUNNER");
        here_ = std::filesystem::current_path();
    }
    void TearDown() override {
        // Environment and working directory belong to the whole process, so both are put back for
        // the tests that follow.
        std::filesystem::current_path(here_);
        if (saved_) ::setenv("QUILLMARSH_MODEL_RUNNER", saved_->c_str(), 1);
        else ::unsetenv("QUILLMARSH_MODEL_RUNNER");
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

private:
    std::optional<std::string> saved_;
    std::filesystem::path here_;
};

TEST_F(ModelRunnerPlacesTest, AProgramInTheBuildFolderFindsTheHelperOfItsSourceTree) {
    const auto options = ModelRunner::defaultOptions();
    EXPECT_EQ(options.script, modelRunnerFolder / "runner.js");
    EXPECT_EQ(ModelRunner::builtHelperFolder(), modelRunnerFolder);
    EXPECT_TRUE(std::filesystem::is_regular_file(options.script));
    EXPECT_EQ(options.models, Paths::applicationSupport() / "Models");
    // Only the presence of the hook is checked, not what it does.
    EXPECT_TRUE(options.beforeStart);
}

TEST_F(ModelRunnerPlacesTest, AnInstalledProgramFindsTheHelperInstalledBesideIt) {
    const auto prefix = testing::makeScratchFolder("prefix");
    // An empty file is enough, because the program is never run and only its path matters.
    write(prefix / "bin/quillmarsh", "");
    // The helper's folder is given relative to the program's, so the joined path is normalised
    // before the comparison with share/quillmarsh/model-runner under the prefix.
    const auto helper = (prefix / "bin" / ModelRunner::installedHelperFolder()).lexically_normal();
    EXPECT_EQ(helper, prefix / "share/quillmarsh/model-runner");
    write(helper / "runner.js", "");
    // The build's helper is offered too, which shows that the installed copy goes first.
    EXPECT_EQ(ModelRunner::optionsForProgram(prefix / "bin/quillmarsh", ModelRunner::builtHelperFolder()).script,
              helper / "runner.js");
    // Without an installed copy the build's helper serves; the override wins.
    std::filesystem::remove(helper / "runner.js");
    EXPECT_EQ(ModelRunner::optionsForProgram(prefix / "bin/quillmarsh", ModelRunner::builtHelperFolder()).script,
              modelRunnerFolder / "runner.js");
    ::setenv("QUILLMARSH_MODEL_RUNNER", prefix.c_str(), 1);
    // The override names a folder, and runner.js is appended to it. The prefix holds no such file,
    // so the choice is made without looking for it.
    EXPECT_EQ(ModelRunner::optionsForProgram(prefix / "bin/quillmarsh", ModelRunner::builtHelperFolder()).script,
              prefix / "runner.js");
}

TEST_F(ModelRunnerPlacesTest, AHelperInTheWorkingDirectoryIsNeverRunNorCopiedFrom) {
    const auto here = testing::makeScratchFolder("cwd");
    const auto marker = here / "ran";
    // The planted script leaves a marker file if it is ever run, which the end of the test looks
    // for.
    write(here / "runner.js", "require('fs').writeFileSync('" + marker.string() + "', 'ran');\n");
    write(here / "share/quillmarsh/model-runner/runner.js",
          "require('fs').writeFileSync('" + marker.string() + "', 'ran');\n");
    // Model files are planted as well, in the layout of an installed package, so that a copy from
    // the working directory would find something to take.
    for (const auto& name : FaceEngine::modelFiles())
        write(here / "node_modules/@vladmandic/face-api/model" / name, "model");
    // From here on relative paths lead to the planted files.
    std::filesystem::current_path(here);

    struct Case {
        const char* what;
        std::filesystem::path executable;
        std::filesystem::path built;
        const char* override;
    };
    // Each row offers an empty or relative path that could resolve against the working directory.
    // In the last one the build folder is usable, yet the relative override gives no script at all
    // instead of falling back to it.
    const Case cases[] = {
        {"a build that was not told where its helper is", "", "", nullptr},
        {"a program named by a relative path", "bin/quillmarsh", "", nullptr},
        {"a relative build folder", "", ".", nullptr},
        {"a relative override", "", modelRunnerFolder, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.override) ::setenv("QUILLMARSH_MODEL_RUNNER", c.override, 1);
        else ::unsetenv("QUILLMARSH_MODEL_RUNNER");
        auto options = ModelRunner::optionsForProgram(c.executable, c.built);
        EXPECT_TRUE(options.script.empty());
        // The models go to a folder that does not exist yet, so the check at the end can tell
        // whether anything was copied.
        options.models = here / "models";
        ModelRunner runner(options);
        EXPECT_FALSE(runner.available());
        auto answer = runner.run("echo", solid(1, 1));
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().unavailable);
        EXPECT_EQ(answer.error().message, "the model helper is not installed");
    }
    ::unsetenv("QUILLMARSH_MODEL_RUNNER");
    EXPECT_NE(ModelRunner::defaultOptions().script.parent_path(), here);
    // An empty and a relative source are both refused, although the planted files lie below the
    // working directory.
    EXPECT_FALSE(installModels("", here / "models"));
    EXPECT_FALSE(installModels(".", here / "models"));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(here / "models"));
    // This check needs the default models folder to be absent before the test starts.
    EXPECT_FALSE(std::filesystem::exists(Paths::applicationSupport() / "Models"));
}

}  // namespace
}  // namespace platform
