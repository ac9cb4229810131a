// Starts the program headless, has it save its window as a PNG under the
// build folder and quit, then checks the picture and the session log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MainWindow, StartsHeadlessDrawsDarkAndQuitsCleanly) {
    const fs::path shotDir = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shotDir);
    const fs::path shot = shotDir / "main-window-empty.png";
    fs::remove(shot);

    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QUILLMARSH_LOG_KEEP_STDERR");
    env.insert("QUILLMARSH_SCREENSHOT", QString::fromStdString(shot.string()));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QM_APP_PATH, {});
    ASSERT_TRUE(app.waitForFinished(120000)) << "the program did not quit";
    const std::string output = app.readAll().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(app.exitCode(), 0) << output;

    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << "no screenshot at " << shot;
    ASSERT_GT(image.width(), 100);
    ASSERT_GT(image.height(), 100);
    double sum = 0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++samples;
        }
    }
    EXPECT_LT(sum / samples, 0.25) << "the window is not dark";

    const fs::path log = fs::path(std::getenv("XDG_DATA_HOME")) / "Mossgardener" / "quillmarsh.log";
    const std::string text = readText(log);
    std::string banner(80, '=');
    banner += "\nMossgardener Application Log\nStarted: ";
    EXPECT_TRUE(text.starts_with(banner)) << text;
    EXPECT_NE(text.find("] ==================== Mossgardener Started ===================="),
              std::string::npos);
    // The launch's lines in their order, then the last line.
    std::size_t at = 0;
    for (const char* line : {"] App Version: ", "] OS Version: ", "] Cloud environment: ",
                             "] ✅ ImageIODecoder initialized (using libvips)",
                             "] Feedback build type: ", "] App terminating\n"}) {
        std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos) at = found;
    }
    // Buffered lines reach the log at the flush that ends the session.
    EXPECT_NE(text.find("] ↩️ undo del browser installato (profondita' 25 gesti)"),
              std::string::npos);
    EXPECT_NE(output.find("✅ ImageIODecoder: Initialized (libvips)"), std::string::npos);
    EXPECT_NE(output.find("🔌 ImageIODecoder: Shutdown"), std::string::npos);
}

}  // namespace

// The session log's file as it stands: none, or its inode (a start makes a new one).
std::optional<ino_t> logFile(const fs::path& log) {
    struct stat info {};
    if (::stat(log.c_str(), &info) != 0) return std::nullopt;
    return info.st_ino;
}

// "--help" and "-h" print how to start the program and end it at once: no
// window, no new session log, nothing opened.
TEST(MainWindow, HelpPrintsTheUsageAndStartsNothing) {
    const fs::path log = fs::path(std::getenv("XDG_DATA_HOME")) / "Mossgardener" / "quillmarsh.log";
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const std::optional<ino_t> before = logFile(log);
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(QM_APP_PATH, {option});
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
            FAIL() << "the program started";
        }
        const std::string output = app.readAllStandardOutput().toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(output.starts_with("usage: quillmarsh ")) << output;
        EXPECT_NE(output.find("--help"), std::string::npos) << output;
        EXPECT_EQ(app.readAllStandardError().toStdString(), "");
        EXPECT_EQ(logFile(log), before) << readText(log);
    }
}
