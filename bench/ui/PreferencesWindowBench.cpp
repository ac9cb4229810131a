// Opening the settings window: from the menu command to its first frame, a
// new window each time with every pane's rows built once (the Open With
// candidates read from the desktop's entries), beside its anchor, an empty
// dialog of the same size shown and drawn the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/preferences/ui/PreferencesView.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "platform/UserDefaults.hpp"

namespace {

using namespace quillmarsh;

platform::UserDefaults& benchDefaults() {
    static platform::UserDefaults defaults(std::filesystem::temp_directory_path() /
                                           "quillmarsh-preferences-bench.json");
    return defaults;
}

// The program's services but for those that need the running program
// (indexer, cache, folders, sync), which answer as a fresh one would.
PreferencesServices benchServices() {
    PreferencesServices s;
    s.defaults = &benchDefaults();
    s.searchProgress = [] { return SearchIndexer::Progress{}; };
    s.faceModelsAvailable = [] { return false; };
    s.modelAvailability = [] { return SearchModelAvailability::deviceNotEligible; };
    s.clearCache = [] {};
    s.scanPlugins = [] { return std::string(); };
    s.lastFolderPath = [] { return std::optional<std::string>("/tmp"); };
    s.favoriteFolders = [] { return std::vector<platform::URL>{platform::URL::fileURL("/tmp", true)}; };
    s.isReadable = [](const platform::URL&) { return true; };
    s.applicationDataPath = [] { return std::optional<std::string>("/tmp/Mossgardener"); };
    s.candidates = [](OpenWithFamily family) { return OpenWithPreferences::candidates(family); };
    return s;
}

QImage firstFrame(QDialog& window) {
    window.show();
    QApplication::processEvents();
    return window.grab().toImage();
}

void openSettingsWindowOnce() {
        QDialog window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window.setFixedSize(640, 525);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = makePreferencesContent([] {});
        layout->addWidget(content);
        auto* view = content->findChild<PreferencesView*>();
        for (const auto& info : preferencesPanes) view->selectPane(info.pane);
        view->selectPane(PreferencesPane::cloud);
        benchmark::DoNotOptimize(firstFrame(window));
}

void openEmptyDialogOnce() {
    QDialog window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(640, 525);
    benchmark::DoNotOptimize(firstFrame(window));
}

void BM_OpenSettingsWindowToFirstFrame(benchmark::State& state) {
    setPreferencesServicesFactory(benchServices);
    for (auto _ : state) openSettingsWindowOnce();
    setPreferencesServicesFactory(nullptr);
}
BENCHMARK(BM_OpenSettingsWindowToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_OpenSettingsWindowAnchorEmptyDialog(benchmark::State& state) {
    for (auto _ : state) openEmptyDialogOnce();
}
BENCHMARK(BM_OpenSettingsWindowAnchorEmptyDialog)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The two side by side, interleaved, with their ratio.
    const auto timed = [](auto&& open) {
        const auto start = std::chrono::steady_clock::now();
        open();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    setPreferencesServicesFactory(benchServices);
    double window = 0, anchor = 0;
    constexpr int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        window += timed(openSettingsWindowOnce);
        anchor += timed(openEmptyDialogOnce);
    }
    setPreferencesServicesFactory(nullptr);
    std::printf("settings window %.1f ms, empty dialog %.2f ms, ratio %.1f (goal: window <= 100 ms)\n",
                window / rounds, anchor / rounds, window / anchor);
    return 0;
}
