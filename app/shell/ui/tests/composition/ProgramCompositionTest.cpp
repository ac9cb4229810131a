// The program's own composition, run headless in a process of its own, and
// what the built and the installed program find at run time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ui/ProgramComposition.hpp"
#include "cloud-web/GalleryPage.hpp"
#include "native-views/ofx/OFXDescribeProbe.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using ::testing::IsEmpty;
using nativeviews::OFXFindDescribeHelperFor;
using platform::ModelRunner;

std::vector<EmptyPort> acceptedEmptyPorts() {
    return {deliberatelyEmptyPorts().begin(), deliberatelyEmptyPorts().end()};
}

// The composition as the program runs it: made once and kept for the
// process, like the program's own.
ProgramComposition& composedProgram() {
    static ProgramComposition* program = [] {
        platform::qt::ensureTestApplication();
        auto* composed = new ProgramComposition(*qApp);
        // The launch's steps queued on the main queue.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        return composed;
    }();
    return *program;
}

TEST(ProgramCompositionTest, EveryDeclaredPortIsInstalledOrEmptyForAReason) {
    platform::PortRegistry registry;
    composedProgram().declarePorts(registry);
    ASSERT_FALSE(registry.ports().empty());
    const auto accepted = acceptedEmptyPorts();
    const PortAudit audit = auditPorts(registry, accepted);
    EXPECT_THAT(audit.unaccounted, IsEmpty()) << "neither installed at launch nor listed as empty";
    EXPECT_THAT(audit.listedButInstalled, IsEmpty()) << "installed now: take them off the list";
    EXPECT_THAT(audit.listedButUndeclared, IsEmpty());
    EXPECT_THAT(audit.declaredTwice, IsEmpty());
    for (const EmptyPort& port : accepted) EXPECT_FALSE(port.reason.empty()) << port.name;
}

TEST(ProgramCompositionTest, TheAuditNamesWhatIsMissingStaleOrDoubled) {
    platform::PortRegistry registry;
    registry.declare("installed", [] { return true; });
    registry.declare("forgotten", [] { return false; });
    registry.declare("empty on purpose", [] { return false; });
    registry.declare("installed after all", [] { return true; });
    registry.declare("no probe", nullptr);
    registry.declare("installed", [] { return true; });
    const EmptyPort listed[] = {{"empty on purpose", "why"},
                                {"installed after all", "why"},
                                {"removed long ago", "why"}};
    const PortAudit audit = auditPorts(registry, listed);
    EXPECT_THAT(audit.unaccounted, ::testing::ElementsAre("forgotten", "no probe"));
    EXPECT_THAT(audit.listedButInstalled, ::testing::ElementsAre("installed after all"));
    EXPECT_THAT(audit.listedButUndeclared, ::testing::ElementsAre("removed long ago"));
    EXPECT_THAT(audit.declaredTwice, ::testing::ElementsAre("installed"));
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// What a program at `program` finds at run time.
void expectRuntimeFiles(const std::filesystem::path& program,
                        const std::filesystem::path& expectedModelHelper) {
    SCOPED_TRACE(program.string());
    EXPECT_TRUE(isExecutableFile(program));
    EXPECT_EQ(OFXFindDescribeHelperFor(program), program.parent_path() / "quillmarsh-ofx-describe");
    const auto options = ModelRunner::optionsForProgram(program, ModelRunner::builtHelperFolder());
    EXPECT_EQ(options.script, expectedModelHelper / "runner.js");
    for (const char* file : {"runner.js", "operations.js", "package.json"})
        EXPECT_TRUE(std::filesystem::is_regular_file(expectedModelHelper / file)) << file;
}

class ProgramRuntimeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* set = std::getenv("QUILLMARSH_MODEL_RUNNER")) saved_ = set;
        ::unsetenv("QUILLMARSH_MODEL_RUNNER");
    }
    void TearDown() override {
        if (saved_) ::setenv("QUILLMARSH_MODEL_RUNNER", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(ProgramRuntimeFilesTest, TheProgramInTheBuildFolderFindsItsHelpers) {
    expectRuntimeFiles(QM_APP_PATH, std::filesystem::path(QM_SOURCE_DIR) / "tools/model-runner");
    // The pages and the schema are compiled in: nothing to find at run time.
    EXPECT_FALSE(cloudweb::galleryPageHTML().empty());
    EXPECT_FALSE(platform::cloud::server::containerSchemaJSON().empty());
}

TEST_F(ProgramRuntimeFilesTest, AnInstalledProgramFindsItsHelpersInItsPrefix) {
    const auto prefix = platform::testing::makeScratchFolder("prefix");
    const std::string command = std::string("'") + QM_CMAKE_COMMAND + "' --install '" + QM_BINARY_DIR +
                                "' --component program --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto program = prefix / "bin/quillmarsh";
    expectRuntimeFiles(program, prefix / "share/quillmarsh/model-runner");
    EXPECT_TRUE(isExecutableFile(prefix / "bin/quillmarsh-cloud-web"));
    // The build's own helpers are not what it finds.
    EXPECT_NE(OFXFindDescribeHelperFor(program).parent_path(), std::filesystem::path(QM_APP_PATH).parent_path());

    // The installed program starts from there, in a folder of its own, shows
    // its window and quits.
    const auto here = platform::testing::makeScratchFolder("installed-run");
    const auto shot = here / "window.png";
    const std::string run = "cd '" + here.string() + "' && QUILLMARSH_SCREENSHOT='" + shot.string() +
                            "' timeout 60 '" + program.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    EXPECT_TRUE(std::filesystem::is_regular_file(shot));
}

}  // namespace
}  // namespace quillmarsh
