#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/log/tests/LogCapture.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using platform::URL;
using quillmarsh::OpenWithApplication;
using quillmarsh::OpenWithChoice;
using quillmarsh::OpenWithFamily;
using quillmarsh::OpenWithPreferences;
using quillmarsh::OpenWithQuillmarsh;
using quillmarsh::OpenWithSystemDefault;

class OpenWithPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& family : quillmarsh::openWithFamilies) {
            const std::string key = "BTOpenWith." + std::string(family.rawValue);
            defaults().removeObject(key);
            defaults().removeObject(key + ".path");
        }
        OpenWithPreferences::applicationsChanged();  // the memos follow the removed keys
        platform::Workspace::setLauncherForTesting(
            [this](const std::string& executable, const std::vector<std::string>& arguments)
                -> std::expected<void, platform::WorkspaceError> {
                std::string line = executable;
                for (const auto& a : arguments) line += " " + a;
                starts.push_back(line);
                return {};
            });
        OpenWithPreferences::setRawEditorOpener(
            [this](const URL& url) { edited.push_back(url.path()); });
    }
    void TearDown() override {
        platform::Workspace::setLauncherForTesting(nullptr);
        OpenWithPreferences::setRawEditorOpener(nullptr);
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // An executable file standing for an installed application.
    static std::string makeApplication(const std::string& name) {
        const auto path = platform::testing::makeScratchFolder("apps") / name;
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    std::vector<std::string> starts;
    std::vector<std::string> edited;
};

TEST_F(OpenWithPreferencesTest, FamilyComesFromTheExtension) {
    const std::vector<std::pair<std::string, OpenWithFamily>> cases{
        {"/a/Photo.PSD", OpenWithFamily::layered},    {"/a/scan.Pdf", OpenWithFamily::pdf},
        {"/a/spread.idml", OpenWithFamily::indesign}, {"/a/drawing.eps", OpenWithFamily::vector},
        {"/a/IMG_1.X3F", OpenWithFamily::raw},        {"/a/IMG_2.cr3", OpenWithFamily::raw},
        {"/a/README", OpenWithFamily::images},        {"/a/photo.webp", OpenWithFamily::images},
    };
    for (const auto& [path, family] : cases)
        EXPECT_EQ(OpenWithPreferences::family(URL::fileURL(path)), family) << path;
}

TEST_F(OpenWithPreferencesTest, StoredValuesReadAsChoices) {
    struct Case {
        OpenWithFamily family;
        std::optional<std::string> main;
        std::optional<std::string> path;
        OpenWithChoice expected;
    };
    const std::vector<Case> cases{
        {OpenWithFamily::images, std::nullopt, std::nullopt, OpenWithSystemDefault{}},
        {OpenWithFamily::raw, std::nullopt, std::nullopt, OpenWithQuillmarsh{}},
        {OpenWithFamily::indesign, std::nullopt, std::nullopt, OpenWithSystemDefault{}},
        {OpenWithFamily::vector, std::nullopt, std::nullopt, OpenWithSystemDefault{}},
        {OpenWithFamily::raw, "", std::nullopt, OpenWithQuillmarsh{}},
        {OpenWithFamily::images, "__quillmarsh__", std::nullopt, OpenWithQuillmarsh{}},
        {OpenWithFamily::pdf, "__quillmarsh__", std::nullopt, OpenWithSystemDefault{}},
        {OpenWithFamily::raw, "__system__", std::nullopt, OpenWithSystemDefault{}},
        {OpenWithFamily::layered, "/opt/Tool.app", std::nullopt,
         OpenWithApplication{std::nullopt, "/opt/Tool.app"}},
        {OpenWithFamily::layered, "org.example.tool", "",
         OpenWithApplication{"org.example.tool", "org.example.tool"}},
        {OpenWithFamily::layered, "org.example.tool", "/opt/tool",
         OpenWithApplication{"org.example.tool", "/opt/tool"}},
    };
    for (const auto& c : cases) {
        const std::string key =
            "BTOpenWith." + std::string(quillmarsh::openWithFamilyInfo(c.family).rawValue);
        if (c.main)
            defaults().set(key, *c.main);
        else
            defaults().removeObject(key);
        if (c.path)
            defaults().set(key + ".path", *c.path);
        else
            defaults().removeObject(key + ".path");
        EXPECT_EQ(OpenWithPreferences::choice(c.family), c.expected)
            << key << "=" << c.main.value_or("-");
    }
}

TEST_F(OpenWithPreferencesTest, SetChoiceWritesBothKeysAndRemovesThePath) {
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, "/opt/gimp"},
                                   OpenWithFamily::images);
    EXPECT_EQ(defaults().stringForKey("BTOpenWith.images"), "/opt/gimp");
    EXPECT_EQ(defaults().stringForKey("BTOpenWith.images.path"), "/opt/gimp");
    OpenWithPreferences::setChoice(OpenWithQuillmarsh{}, OpenWithFamily::images);
    EXPECT_EQ(defaults().stringForKey("BTOpenWith.images"), "__quillmarsh__");
    EXPECT_FALSE(defaults().object("BTOpenWith.images.path"));
}

TEST_F(OpenWithPreferencesTest, EditTargetsAndTitles) {
    const URL photo = URL::fileURL("/p/a.jpg");
    const URL raw = URL::fileURL("/p/b.NEF");
    const URL layout = URL::fileURL("/p/c.idml");
    // Nothing stored: images open in the default application but edit here.
    EXPECT_EQ(OpenWithPreferences::editTarget(photo),
              OpenWithPreferences::EditTarget{OpenWithPreferences::EditInQuillmarsh{}});
    EXPECT_EQ(OpenWithPreferences::openMenuTitle(photo), "Open in Default App");
    EXPECT_EQ(OpenWithPreferences::editMenuTitle(photo), "Edit");
    EXPECT_EQ(OpenWithPreferences::openMenuTitle(raw), "Open With Quillmarsh");
    EXPECT_EQ(OpenWithPreferences::editTarget(layout),
              OpenWithPreferences::EditTarget{OpenWithPreferences::EditInSystemDefault{}});

    // An explicit system default sends edits there too.
    OpenWithPreferences::setChoice(OpenWithSystemDefault{}, OpenWithFamily::images);
    EXPECT_EQ(OpenWithPreferences::editMenuTitle(photo), "Open in Default App");

    // An installed application and one that is gone.
    const std::string tool = makeApplication("Darkroom.app");
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, tool}, OpenWithFamily::raw);
    EXPECT_EQ(OpenWithPreferences::editTarget(raw),
              OpenWithPreferences::EditTarget{
                  OpenWithPreferences::EditInApplication{URL::fileURL(tool)}});
    EXPECT_EQ(OpenWithPreferences::editMenuTitle(raw), "Edit in Darkroom");
    EXPECT_EQ(OpenWithPreferences::openMenuTitle(raw), "Open With Darkroom");
    // A desktop entry goes by the name it declares.
    const auto entry = std::filesystem::path(tool).parent_path() / "darkroom-pro.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Darkroom Pro\nExec=/bin/true\n";
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, entry.string()},
                                   OpenWithFamily::raw);
    EXPECT_EQ(OpenWithPreferences::editMenuTitle(raw), "Edit in Darkroom Pro");
    OpenWithPreferences::setChoice(OpenWithApplication{"org.example.gone", "/nowhere/Gone.app"},
                                   OpenWithFamily::raw);
    EXPECT_EQ(OpenWithPreferences::openMenuTitle(raw), "Open in Default App");
    EXPECT_EQ(OpenWithPreferences::editTarget(raw),
              OpenWithPreferences::EditTarget{OpenWithPreferences::EditInSystemDefault{}});
}

TEST_F(OpenWithPreferencesTest, OpenHandlesEachFamilyByItsChoice) {
    platform::testing::TestTimeScope time;
    const std::string tool = makeApplication("layers");
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, tool},
                                   OpenWithFamily::layered);
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, "/nowhere/pdfview"},
                                   OpenWithFamily::pdf);

    OpenWithPreferences::open({URL::fileURL("/p/a.jpg"), URL::fileURL("/p/x/../b.psd"),
                               URL::fileURL("/p/c.nef"), URL::fileURL("/p/d.psb"),
                               URL::fileURL("/p/e.pdf"), URL::fileURL("/p/f.png")});
    time.runUntilIdle();
    const std::vector<std::string> expected{"xdg-open /p/a.jpg", "xdg-open /p/f.png",
                                            tool + " /p/b.psd /p/d.psb", "xdg-open /p/e.pdf"};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(edited, std::vector<std::string>{"/p/c.nef"});

    starts.clear();
    OpenWithPreferences::open({});
    EXPECT_TRUE(starts.empty());
}

TEST_F(OpenWithPreferencesTest, EditFromAnotherThreadReachesTheEditorOnTheMainQueue) {
    platform::testing::TestTimeScope time;
    platform::DispatchQueue worker("edit test");
    platform::Semaphore done;
    worker.async([&done] {
        OpenWithPreferences::edit(URL::fileURL("/p/a.dng"));
        done.signal();
    });
    done.wait();
    EXPECT_TRUE(edited.empty());
    time.runUntilIdle();
    EXPECT_EQ(edited, std::vector<std::string>{"/p/a.dng"});
}

// Before the editor is installed an edit goes nowhere and writes nothing.
TEST_F(OpenWithPreferencesTest, WithoutTheEditorAnEditWritesNoLine) {
    platform::testing::TestTimeScope time;
    OpenWithPreferences::setRawEditorOpener(nullptr);
    quillmarsh::testing::LogCapture log;
    OpenWithPreferences::edit(URL::fileURL("/p/a.dng"));
    OpenWithPreferences::open({URL::fileURL("/p/b.nef")});
    time.runUntilIdle();
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(starts.empty());
}

}  // namespace

namespace {

TEST_F(OpenWithPreferencesTest, LookupsAreRememberedUntilAChoiceOrARestart) {
    std::vector<std::string> asked;
    std::optional<URL> installed;
    OpenWithPreferences::setApplicationLookupForTesting([&](std::string_view identifier) {
        asked.emplace_back(identifier);
        return identifier == "penw.edit.com" ? installed : std::nullopt;
    });
    // The vector family's default asks each preferred identifier once.
    EXPECT_EQ(OpenWithPreferences::defaultChoice(OpenWithFamily::vector),
              OpenWithChoice(OpenWithSystemDefault{}));
    EXPECT_EQ(OpenWithPreferences::choice(OpenWithFamily::vector),
              OpenWithChoice(OpenWithSystemDefault{}));
    EXPECT_EQ(asked, (std::vector<std::string>{"penw.edit.com", "penw.edit.com.direct"}));

    // A chosen application by identifier: one lookup however often asked.
    asked.clear();
    OpenWithPreferences::setChoice(OpenWithApplication{"viewer.desktop", "/gone/viewer.desktop"},
                                   OpenWithFamily::images);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(OpenWithPreferences::resolvedApplicationURL(OpenWithFamily::images), std::nullopt);
        (void)OpenWithPreferences::openMenuTitle(URL::fileURL("/a/b.jpg"));
    }
    EXPECT_EQ(asked, std::vector<std::string>{"viewer.desktop"});
    // Setting the choice looks again; so does a restart (empty memos).
    OpenWithPreferences::setChoice(OpenWithApplication{"viewer.desktop", "/gone/viewer.desktop"},
                                   OpenWithFamily::images);
    (void)OpenWithPreferences::resolvedApplicationURL(OpenWithFamily::images);
    EXPECT_EQ(asked.size(), 2u);

    installed = URL::fileURL("/usr/share/applications/penw.edit.com.desktop");
    OpenWithPreferences::applicationsChanged();
    EXPECT_EQ(OpenWithPreferences::choice(OpenWithFamily::vector),
              OpenWithChoice(OpenWithApplication{"penw.edit.com", installed->path()}));
    (void)OpenWithPreferences::resolvedApplicationURL(OpenWithFamily::images);
    EXPECT_EQ(asked.size(), 4u);
    OpenWithPreferences::setApplicationLookupForTesting(nullptr);
}

}  // namespace
