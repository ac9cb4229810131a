/*
 * Checks how the host finds plug-in binaries on disk, has each one described in a child process
 * first, and registers the effects it can render. The tests lay out bundles in a scratch folder,
 * scan, and compare the text report, the registered effects and the actions the plug-in itself
 * recorded. A trace file written by the describing processes tells which descriptions ran in a
 * child and which in the test process. The memo in the same folder carries results from one host
 * to the next, so replacing the host stands for restarting the program.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/OFXSuites.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace ofxhost {
namespace {

using testing::makeBundle;
using testing::PluginLog;

// The scratch folder is the search root and also holds the memo and the trace, so a second host
// made by useHost() meets the same bundles and the same remembered results.
class OFXDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the address sanitizer a child's crash would be caught and
        // reported as exit status 1: let the describe children die by the
        // signal, as they do in a plain build.
        const std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        // The option is appended after a colon so that what the caller set stays in force: "a=1"
        // becomes "a=1:handle_segv=0". When it is already there nothing is added, so the string
        // does not grow with each test. It has to be in the environment before a child is spawned,
        // because the child inherits it.
        if (options.find("handle_segv=0") == std::string::npos)
            ::setenv("ASAN_OPTIONS",
                     (options.empty() ? "" : options + ":").append("handle_segv=0").c_str(), 1);
        loop_ = platform::testing::TestMainLoop::install();
        root_ = platform::testing::makeScratchFolder("ofx-roots");
        useHost();
    }

    // The environment belongs to the process and not to the test; left set, the variable would
    // make later tests trace into this test's folder.
    void TearDown() override { ::unsetenv("QM_TEST_OFX_TRACE"); }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // A host that checks binaries with the built helper and keeps its memo
    // in the scratch folder.
    void useHost(double timeoutSeconds = 15.0, bool withHelper = true) {
        OFXHostOptions options = testing::testHostOptions(root_);
        // An empty helper path is how a host without a describe helper is set up.
        if (!withHelper) options.describe.helper.clear();
        options.describe.timeoutSeconds = timeoutSeconds;
        // The new host is built before the assignment destroys the old one. It has registered
        // nothing yet, so the next scan or ask does the work.
        host_ = std::make_unique<MGOFXHost>(options);
        host_->setPluginSearchRoots(std::vector<std::string>{root_.string()});
    }
    std::filesystem::path memo() const { return root_ / "cache" / "described.json"; }

    // The "<pid> <identifier>" lines of the describe trace written by other
    // processes than this one: the describe helper's children.
    std::vector<std::string> describedInChildren() const {
        std::vector<std::string> lines;
        std::ifstream trace(root_ / "trace");
        // The space after the pid matters: without it pid 12 would also match the lines of pid
        // 123.
        for (std::string line; std::getline(trace, line);)
            if (!line.starts_with(std::to_string(::getpid()) + " ")) lines.push_back(line);
        return lines;
    }

    std::shared_ptr<platform::testing::TestMainLoop> loop_;
    std::filesystem::path root_;
    std::unique_ptr<MGOFXHost> host_;
};

TEST_F(OFXDiscovery, NothingFoundNamesTheSearchedRoots) {
    host_->setPluginSearchRoots(std::vector<std::string>{});
    // The message ends with the list of roots; with none the list is empty, and the full stop
    // follows "in " directly.
    EXPECT_EQ(host_->scanAndDescribe(), "No OFX plugins found in .");
    EXPECT_TRUE(host_->discoveredIdentifiers().empty());
    EXPECT_TRUE(host_->renderablePlugins().empty());
}

TEST_F(OFXDiscovery, ABundleWhoseNameStartsWithADotIsScanned) {
    makeBundle(root_, ".gain");
    EXPECT_TRUE(contains(host_->scanAndDescribe(), "• test.gain  v1.2\n"));
    // Stops the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(host_->renderablePlugins().size(), 1u);
    EXPECT_EQ(host_->renderablePlugins()[0].identifier, "test.gain");
}

// An ask scans while nothing is registered; once something is, only an
// explicit rescan looks again, whatever places to look were set since.
TEST_F(OFXDiscovery, AskingScansOnlyWhileNothingIsRegistered) {
    // This ask scans an empty folder and registers nothing, so the ask after makeBundle() scans
    // again and finds the bundle.
    EXPECT_TRUE(host_->renderablePlugins().empty());
    makeBundle(root_, "gain");
    EXPECT_EQ(host_->renderablePlugins(), (std::vector<OFXPluginSummary>{{"test.gain", "gain"}}));

    const auto other = root_ / "other";
    makeBundle(other, "noop");
    host_->setPluginSearchRoots(std::vector<std::string>{other.string()});
    // Still the one effect from the first root: setting new roots neither scans nor drops what is
    // registered.
    EXPECT_EQ(host_->renderablePlugins().size(), 1u);
    // test.noop is on disk under the new root but not registered, so the answer is an empty list
    // and not a scan.
    EXPECT_EQ(host_->parametersForPlugin("test.noop").size(), 0u);
    host_->scanAndDescribe();
    EXPECT_EQ(host_->renderablePlugins(), (std::vector<OFXPluginSummary>{{"test.noop", "noop"}}));
}

TEST_F(OFXDiscovery, DescribesEveryEffectAndRegistersTheRenderableOnes) {
    const auto binary = makeBundle(root_, "suite");
    EXPECT_TRUE(host_->discoveredIdentifiers().empty());
    const std::string report = host_->scanAndDescribe();

    // The suite bundle holds effects that fail at different stages. Each failure is reported under
    // its own identifier and does not stop the effects after it.
    EXPECT_TRUE(contains(report,
                         "• test.gain  v1.2\n  «gain»  —  Test\n  contexts: "
                         "OfxImageEffectContextFilter, OfxImageEffectContextGeneral\n"
                         "  clips: 2, parameters: 18\n"))
        << report;
    EXPECT_TRUE(contains(report, "    · gain (OfxParamTypeDouble) — Gain\n"));
    EXPECT_TRUE(contains(report, "    · offset (OfxParamTypeDouble2D)\n"));
    EXPECT_TRUE(contains(report,
                         "• test.generator  v1.2\n  «generator»\n  contexts: "
                         "OfxImageEffectContextGenerator\n\n"));
    EXPECT_TRUE(contains(report, "• test.failLoad  v1.2\n  Load failed (stat 1)\n\n"));
    EXPECT_TRUE(contains(report, "• test.failDescribe  v1.2\n  Describe failed (stat 1)\n\n"));
    EXPECT_FALSE(contains(report, "wrongApi"));

    const std::vector<std::string> discovered = host_->discoveredIdentifiers();
    // Twelve are discovered and nine can be rendered; the generator, the failed load and the
    // failed describe make up the difference. test.failCreate and test.failRender are among the
    // nine, because a scan neither creates an instance nor renders.
    EXPECT_EQ(discovered.size(), 12u);
    EXPECT_EQ(std::count(discovered.begin(), discovered.end(), "test.wrongApi"), 0);
    std::vector<std::string> renderable;
    for (const auto& plugin : host_->renderablePlugins()) renderable.push_back(plugin.identifier);
    EXPECT_EQ(renderable,
              (std::vector<std::string>{"test.gain", "test.general", "test.noOutput",
                                        "test.failCreate", "test.failRender", "test.noop",
                                        "test.threads", "test.slow", "test.garbage"}));
    EXPECT_EQ(host_->renderablePlugins()[0], (OFXPluginSummary{"test.gain", "gain"}));

    // The log lives in the library as loaded into this process. What the describe child did with
    // its own copy is not in it, which is why each action appears once.
    PluginLog log(binary);
    ASSERT_TRUE(log.loaded());
    // test.gain supports both the filter and the general context but is described in the filter
    // context alone; test.general below is described in the general one.
    EXPECT_EQ(log.actionsOf("test.gain"),
              (std::vector<std::string>{
                  "OfxActionLoad", "OfxActionDescribe",
                  "OfxImageEffectActionDescribeInContext OfxImageEffectContextFilter"}));
    EXPECT_EQ(log.actionsOf("test.general")[2],
              "OfxImageEffectActionDescribeInContext OfxImageEffectContextGeneral");
    // An effect that will not be registered is unloaded straight after its description, while
    // registered ones stay loaded. An effect whose load failed gets no unload at all.
    EXPECT_EQ(log.actionsOf("test.generator"),
              (std::vector<std::string>{"OfxActionLoad", "OfxActionDescribe", "OfxActionUnload"}));
    EXPECT_EQ(log.actionsOf("test.failLoad"), std::vector<std::string>{"OfxActionLoad"});
}

TEST_F(OFXDiscovery, TheFirstOfTwoEqualIdentifiersWins) {
    makeBundle(root_, "gain");
    const auto second = makeBundle(root_, "gain2");
    const std::string report = host_->scanAndDescribe();
    EXPECT_TRUE(contains(report, "  (duplicate, ignored)\n\n"));
    // Discovery counts both copies, so this list can hold an identifier twice, while the
    // registered list has it once.
    EXPECT_EQ(host_->discoveredIdentifiers(), (std::vector<std::string>{"test.gain", "test.gain"}));
    EXPECT_EQ(host_->renderablePlugins().size(), 1u);
}

// Four bundles, each turned away for a different reason: missing symbols, a file that is no
// library, a folder of another platform, and file permissions.
TEST_F(OFXDiscovery, OnlyTheStandardLayoutOfTrustedFilesIsLoaded) {
    const auto nosymbols = makeBundle(root_, "nosymbols", QM_TEST_OFX_NOSYMBOLS);
    std::filesystem::create_directories(root_ / "text.ofx.bundle/Contents/Linux-x86-64");
    std::ofstream(root_ / "text.ofx.bundle/Contents/Linux-x86-64/text.ofx") << "not a library";
    // Other layouts are not looked into.
    std::filesystem::create_directories(root_ / "other.ofx.bundle/Contents/MacOS");
    // A working plug-in is copied here, so nothing but the folder it lies in keeps it from being
    // found.
    std::filesystem::copy_file(QM_TEST_OFX_PLUGIN, root_ / "other.ofx.bundle/Contents/MacOS/a.ofx");
    // The mode set below, 0757, gives others the write bit; the binary is otherwise a valid
    // plug-in, so the refusal rests on that bit.
    const auto open = makeBundle(root_, "general");
    ::chmod(open.c_str(), 0757);

    const std::string report = host_->scanAndDescribe();
    EXPECT_TRUE(
        contains(report, "✗ nosymbols.ofx.bundle — not an OFX bundle (missing symbols)\n\n"))
        << report;
    // Only the start is compared, because the rest of the text comes from the system's loader.
    EXPECT_TRUE(contains(report, "✗ text.ofx.bundle — dlopen: "));
    EXPECT_TRUE(
        contains(report, "✗ general.ofx.bundle — refused: general.ofx writable by others\n\n"));
    EXPECT_TRUE(contains(report, "No OFX plugins found in "));
    EXPECT_TRUE(host_->discoveredIdentifiers().empty());
    // The binary without the symbols must not stay loaded in this process after it was turned
    // down.
    EXPECT_FALSE(PluginLog(nosymbols).loaded());
}

TEST_F(OFXDiscovery, RootsOthersMayWriteOrOwnAreRefused) {
    const auto shared = platform::testing::makeScratchFolder("ofx-shared");
    // The bundle inside is a valid one, so the refusal can come only from the mode of the root
    // folder.
    makeBundle(shared, "gain");
    ::chmod(shared.c_str(), 0777);
    host_->setPluginSearchRoots(std::vector<std::string>{shared.string()});
    EXPECT_TRUE(contains(host_->scanAndDescribe(),
                         "✗ " + shared.string() + " — refused: writable by others\n\n"));
    EXPECT_TRUE(host_->discoveredIdentifiers().empty());

    // The checks above have already run at this point; only the part on ownership is skipped for
    // an ordinary user.
    if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    ::chmod(shared.c_str(), 0755);
    const auto binary = shared / "gain.ofx.bundle/Contents/Linux-x86-64/gain.ofx";
    ASSERT_EQ(::chown(binary.c_str(), 4321, 4321), 0);
    EXPECT_TRUE(contains(host_->scanAndDescribe(), "refused: gain.ofx owned by another user"));
    // The binary goes back to root before the folder changes hands, so the last message can only
    // be about the folder. It names no file, unlike the one for gain.ofx.
    ASSERT_EQ(::chown(binary.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(shared.c_str(), 4321, 4321), 0);
    EXPECT_TRUE(contains(host_->scanAndDescribe(), "— refused: owned by another user"));
}

TEST_F(OFXDiscovery, ParameterDescriptorsComeFromTheContextDescriptor) {
    makeBundle(root_, "gain");
    // An empty or unknown identifier yields an empty list and not an error.
    EXPECT_TRUE(host_->parametersForPlugin("").empty());
    EXPECT_TRUE(host_->parametersForPlugin("test.unknown").empty());
    const std::vector<OFXParamDescriptor> params = host_->parametersForPlugin("test.gain");
    ASSERT_EQ(params.size(), 18u);
    // Returns a copy of the descriptor with that name. The name must be among the 18 parameters,
    // since the search result is dereferenced at once.
    auto find = [&](const std::string& name) {
        return *std::find_if(params.begin(), params.end(),
                             [&](const auto& d) { return d.name == name; });
    };
    const OFXParamDescriptor gain = find("gain");
    EXPECT_EQ(gain.label, "Gain");
    EXPECT_EQ(gain.hint, "Multiplies red, green and blue");
    EXPECT_EQ(gain.groups, (std::vector<std::string>{"Outer", "Middle", "inner"}));
    EXPECT_EQ(gain.defaultValue, OFXParamList{1.0});
    EXPECT_EQ(gain.min, std::vector<double>{0.0});
    EXPECT_EQ(gain.max, std::vector<double>{4.0});
    EXPECT_FALSE(gain.options);
    // There is no live instance, so the descriptor carries a default but no current value.
    EXPECT_FALSE(gain.value);

    EXPECT_EQ(find("count").max, std::vector<double>{8.0});  // the display range first
    EXPECT_EQ(find("offset").defaultValue, (OFXParamList{0.25, 0.75}));
    // A parameter without a label of its own answers with its name; the scan report prints no
    // label for it.
    EXPECT_EQ(find("offset").label, "offset");
    // The default of a choice is given as text and not as an index, for plain choices as well as
    // for those with enum entries.
    EXPECT_EQ(find("mode").defaultValue, OFXParamList{std::string("hard")});
    EXPECT_EQ(find("shape").defaultValue, OFXParamList{std::string("Star")});
    EXPECT_EQ(find("shape").enums, find("shape").options);
    EXPECT_EQ(find("look").defaultValue, OFXParamList{std::string("Warm")});
    EXPECT_EQ(find("tintAlpha").defaultValue, (OFXParamList{1.0, 1.0, 1.0, 1.0}));
    // A push button holds no value, so its default is an empty list.
    EXPECT_TRUE(find("reset").defaultValue.empty());
    EXPECT_TRUE(find("hidden").secret);
    EXPECT_FALSE(find("hidden").enabled);
    EXPECT_TRUE(find("gain").enabled);
}

TEST_F(OFXDiscovery, AGarbledPluginIsDescribedWithoutHarm) {
    const auto binary = makeBundle(root_, "garbage");
    std::vector<std::string> lines;
    setOFXLogSink([&](const std::string& line) { lines.push_back(line); });
    host_->scanAndDescribe();
    // The sink is shared by the whole process and refers to the local vector, so it has to be
    // removed before the vector goes away.
    setOFXLogSink(nullptr);
    // One line only: the child described the same plug-in before, but its messages do not reach
    // this process's sink.
    EXPECT_EQ(lines, std::vector<std::string>{"[OFX ?] garbage 7"});
    PluginLog log(binary);
    EXPECT_EQ(log.actionsOf("test.garbage")[2], "garbage 10 10 9 0");

    const auto params = host_->parametersForPlugin("test.garbage");
    ASSERT_EQ(params.size(), 7u);
    // Bad values are replaced, not passed on: NaN reads as 0, and a choice index past the last
    // option as an empty string. A chain of parent groups that loops is cut off after 16 entries,
    // where following it to the end would never finish.
    EXPECT_EQ(params[0].defaultValue, OFXParamList{0.0});            // NaN default
    EXPECT_EQ(params[1].defaultValue, OFXParamList{std::string()});  // choice index 99
    EXPECT_EQ(params[4].groups.size(), 16u);                         // a parent cycle
    EXPECT_TRUE(params[5].defaultValue.empty());                     // unknown type

    std::vector<float> pixels(2 * 2 * 4, 0.5f);
    // 1e300 fits a double but lies far outside the range of a float.
    EXPECT_TRUE(host_->renderPlugin("test.garbage", pixels.data(), 2, 2, {{"nan", {1e300}}}));
    EXPECT_EQ(pixels[0], 0.5f);
}

TEST_F(OFXDiscovery, APluginThatCrashesHangsOrExitsWhileDescribedIsListedAndNotLoaded) {
    // Without the built helper each binary would be listed as not checked, and the messages below
    // would fail for the wrong reason.
    ASSERT_FALSE(OFXFindDescribeHelper().empty());
    // The hanging plug-in uses up the whole timeout, so half a second replaces the usual 15.
    useHost(0.5);
    ::setenv("QM_TEST_OFX_TRACE", (root_ / "trace").c_str(), 1);
    const auto crash = makeBundle(root_, "crash");
    const auto hang = makeBundle(root_, "hang");
    const auto exits = makeBundle(root_, "exits");
    makeBundle(root_, "gain");

    // The three bad bundles must not keep the good one from being registered in the same scan. The
    // line with signal 11 depends on the sanitizer option set in SetUp().
    const std::string report = host_->scanAndDescribe();
    for (const char* line : {
             "✗ crash.ofx.bundle — crashed while described: signal 11 (Segmentation fault)\n\n",
             "✗ hang.ofx.bundle — no answer within 0.5 s while described\n\n",
             "✗ exits.ofx.bundle — the describe step exited with status 3\n\n",
             "• test.gain  v1.2\n  «gain»  —  Test\n",
         })
        EXPECT_TRUE(contains(report, line)) << line << "\nin\n" << report;
    EXPECT_EQ(host_->discoveredIdentifiers(), std::vector<std::string>{"test.gain"});
    EXPECT_EQ(host_->renderablePlugins(), (std::vector<OFXPluginSummary>{{"test.gain", "gain"}}));
    // Had one of them been loaded here, the test process itself would have crashed, hung or
    // exited.
    for (const auto& binary : {crash, hang, exits}) EXPECT_FALSE(PluginLog(binary).loaded());

    // The hung child was stopped, not left behind.
    for (const std::string& line : describedInChildren()) {
        // The conversion stops at the space, so "812 test.hang" gives 812.
        const pid_t child = std::stoi(line);
        errno = 0;
        // Signal 0 delivers nothing and only asks whether the pid exists. A child that had ended
        // but was not yet waited for would still be found, so ESRCH shows that the host also
        // collected it.
        EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH) << line;
    }
    struct stat info {};
    ASSERT_EQ(::stat(memo().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: the memo may be read and
    // written by its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(OFXDiscovery, OnlyNewOrChangedBinariesAreDescribedInAChild) {
    useHost();
    ::setenv("QM_TEST_OFX_TRACE", (root_ / "trace").c_str(), 1);
    const auto gain = makeBundle(root_, "gain");
    makeBundle(root_, "crash");
    // Cuts the pid off each trace line, "812 test.gain" becoming "test.gain", and sorts, so the
    // order in which bundles are visited does not matter.
    auto identifiers = [&] {
        std::vector<std::string> ids;
        for (const std::string& line : describedInChildren())
            ids.push_back(line.substr(line.find(' ') + 1));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    host_->scanAndDescribe();
    // The crashing plug-in is in the trace too: it wrote its line before it went down.
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"test.crash", "test.gain"}));

    // The memo outlives the host: a restarted program spawns no child for
    // unchanged binaries and still refuses the one that crashed.
    useHost();
    const std::string again = host_->scanAndDescribe();
    // Still the two lines of the first scan. The verdict on each binary came from the memo, the
    // bad one as well as the good one.
    EXPECT_EQ(identifiers().size(), 2u);
    EXPECT_TRUE(contains(again, "✗ crash.ofx.bundle — crashed while described: signal 11"));
    EXPECT_EQ(host_->renderablePlugins().size(), 1u);

    // A touched binary is described again, in a child, before it is loaded.
    const auto later = std::filesystem::last_write_time(gain) + std::chrono::seconds(5);
    // Five seconds are enough to show even where file times are kept in whole seconds.
    std::filesystem::last_write_time(gain, later);
    host_->scanAndDescribe();
    // Only test.gain is added; the remembered crash is not tried again, because its binary did not
    // change.
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"test.crash", "test.gain", "test.gain"}));
    EXPECT_EQ(host_->renderablePlugins().size(), 1u);

    // A damaged memo is set aside and every binary is described again.
    std::ofstream(memo())
        << "{\"binaries\": [{\"path\": 7}, {\"path\": \"x\", \"size\": \"big\"}]}";
    useHost();
    host_->scanAndDescribe();
    // The three descriptions so far and one more for each of the two binaries. The memo written
    // above is valid JSON with values of the wrong types, so parsing alone would not reject it.
    EXPECT_EQ(identifiers().size(), 5u);
}

TEST_F(OFXDiscovery, AChildWhoseEndIsLostCountsAsUnchecked) {
    makeBundle(root_, "gain");
    // Ignoring SIGCHLD lets the system reap the child before the host sees
    // how it ended; that is no clean description, and is not remembered.
    struct sigaction ignore {};
    struct sigaction previous {};
    // The setting holds for the whole process, so the previous one is kept and put back right
    // after the scan; otherwise later scans would lose their children's ends as well.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    const std::string report = host_->scanAndDescribe();
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_TRUE(contains(report, "✗ gain.ofx.bundle — how the describe step ended is unknown\n\n"))
        << report;
    // Not remembered: with nothing registered the next ask scans and
    // describes it again, cleanly.
    EXPECT_EQ(host_->renderablePlugins().size(), 1u);
    EXPECT_TRUE(contains(host_->scanAndDescribe(), "• test.gain  v1.2\n"));
}

TEST_F(OFXDiscovery, WithoutTheDescribeHelperNothingIsLoaded) {
    // The timeout is the default and is given only to reach the second argument.
    useHost(15.0, false);
    const auto gain = makeBundle(root_, "gain");
    EXPECT_TRUE(contains(host_->scanAndDescribe(),
                         "✗ gain.ofx.bundle — not checked: the describe helper is missing\n\n"));
    EXPECT_TRUE(host_->renderablePlugins().empty());
    EXPECT_FALSE(PluginLog(gain).loaded());
    // An unchecked binary leaves no trace in the memo, so a later host that has the helper will
    // describe it.
    EXPECT_FALSE(std::filesystem::exists(memo()));
}

}  // namespace
}  // namespace ofxhost
