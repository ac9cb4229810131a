// The preferences' lookups beside the bare calls they save or wrap, in one run:
// P1 the Open With titles and icon of 10,000 files of mixed families, warm,
//    beside the desktop calls an unmemoised lookup would make per file
//    (g_app_info_get_default_for_type + g_desktop_app_info_new); goal <= 1 %.
// P2 the candidates of the six families beside g_app_info_get_all_for_type
//    over the same MIME types; goal <= 1.2 x.
// P3 one page-layout helper run printing "12" beside posix_spawn + waitpid
//    of the same script; goal <= anchor + 2 ms.
// P4 the sync confirmation's sidecar total over 10,000 images beside statx
//    of the same 10,000 sidecar paths; goal <= 1.3 x.
//
//   bench_PreferencesBench
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/preferences/OpenWithPreferences.hpp"
#include "app/preferences/PageLayoutHelper.hpp"
#include "app/preferences/SyncEnableConfirmation.hpp"
#include "app/preferences/ui/OpenWithIcons.hpp"
#include "platform/Memory.hpp"
#include "platform/URL.hpp"

// Runs four independent comparisons in turn, each timing the application's own call and then the
// plain system calls for the same job, and prints one line per pair. The desktop environment is
// redirected to a scratch folder before Qt or the lookups start, and the helper script and image
// files are created there too. Every timed body adds to one shared counter, which keeps its
// results in use and decides the exit code.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillmarsh::OpenWithFamily;
using quillmarsh::OpenWithPreferences;

// The best of `rounds` timings of `work`, in milliseconds.
double bestMs(int rounds, const std::function<void()>& work) {
    // Starts above any real timing so that the first round always replaces it; with zero rounds
    // this value itself would be returned.
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

// An anchor of zero prints a ratio of 0 instead of dividing by it.
void row(const char* name, double ours, double anchor, const char* goal) {
    std::printf("%-46s ours %10.3f ms  anchor %10.3f ms  ratio %7.4f  goal %s\n", name, ours,
                anchor, anchor > 0 ? ours / anchor : 0.0, goal);
}

// The order must match the extensions array in main, because P1 picks from both with i % 6: file 7
// is a CR2 and uses the raw family's types.
constexpr OpenWithFamily families[] = {OpenWithFamily::images, OpenWithFamily::raw,
                                       OpenWithFamily::vector, OpenWithFamily::pdf,
                                       OpenWithFamily::indesign, OpenWithFamily::layered};

}  // namespace

int main(int argc, char** argv) {
    platform::Memory::configureAllocator();
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path scratch = fs::temp_directory_path() / ("qm-preferences-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // GLib reads these variables once and keeps the answer, so they are set before the first
    // desktop call. The user's own application choices then do not affect the run.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(name, (scratch / "home").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt chooses its platform plugin during construction, so the variable above has to be set by
    // now. A platform already named in the environment is kept.
    QGuiApplication app(argc, argv);

    // P1: 10,000 files, the six families in turn.
    const char* extensions[] = {"jpg", "CR2", "svg", "pdf", "idml", "psd"};
    // Only the names are needed: nothing here creates the files under /photos.
    std::vector<platform::URL> files;
    for (int i = 0; i < 10'000; ++i)
        files.push_back(platform::URL::fileURL("/photos/IMG_" + std::to_string(i) + "." + extensions[i % 6]));
    // Collects something from each result so that the compiler cannot discard the timed calls.
    std::size_t sink = 0;
    const auto lookups = [&] {
        for (const auto& file : files) {
            sink += OpenWithPreferences::editMenuTitle(file).size();
            sink += OpenWithPreferences::openMenuTitle(file).size();
            sink += quillmarsh::editTargetIcon(file).has_value();
        }
    };
    // This untimed pass bears the cost of the first lookups, so the five timed passes measure
    // repeats only.
    lookups();  // warm
    const double p1 = bestMs(5, lookups);
    // A single pass, whereas our side reports its best of five.
    const double p1Anchor = bestMs(1, [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto types = OpenWithPreferences::mimeTypes(families[i % 6]);
            // A family without types falls back to JPEG, so every file still costs one default
            // lookup. The copy also supplies the terminated string that the C call needs.
            const std::string type(types.empty() ? "image/jpeg" : types.front());
            GAppInfo* found = g_app_info_get_default_for_type(type.c_str(), FALSE);
            const char* id = found ? g_app_info_get_id(found) : nullptr;
            // The id belongs to found, which is therefore released only after this call. With no
            // default application, a placeholder name keeps the second lookup in the measurement.
            GDesktopAppInfo* info = g_desktop_app_info_new(id ? id : "quillmarsh-none.desktop");
            sink += info != nullptr;
            if (info) g_object_unref(info);
            if (found) g_object_unref(found);
        }
    });
    row("P1 titles and icon, 10,000 files, warm", p1, p1Anchor, "<= 0.01 x");

    // P2: the six families' candidates.
    const double p2 = bestMs(5, [&] {
        for (const auto family : families) sink += OpenWithPreferences::candidates(family).size();
    });
    const double p2Anchor = bestMs(5, [&] {
        // Each type is asked for separately and the lists are not merged, so an application
        // handling two types of a family is counted twice.
        for (const auto family : families)
            for (const auto type : OpenWithPreferences::mimeTypes(family)) {
                GList* all = g_app_info_get_all_for_type(std::string(type).c_str());
                sink += g_list_length(all);
                // The caller owns both the list and a reference to each entry, and this releases
                // both.
                g_list_free_full(all, g_object_unref);
            }
    });
    row("P2 candidates of the six families", p2, p2Anchor, "<= 1.2 x");

    // P3: a helper that prints "12".
    const fs::path script = scratch / "helper.sh";
    // The temporary stream closes at the end of the statement; Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\necho 12\n";
    // A newly written file has no execute permission, and both sides launch this script directly.
    fs::permissions(script, fs::perms::owner_all);
    const auto helper = platform::URL::fileURL(script.string());
    // A failed run counts as an empty string and adds nothing, but its time is still taken.
    const double p3 =
        bestMs(20, [&] { sink += quillmarsh::PageLayoutHelper::run(helper, {}).value_or("").size(); });
    const double p3Anchor = bestMs(20, [&] {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate on stdout does not inherit close-on-exec, so it survives into the script
        // while both original pipe ends close there.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string path = script.string();
        char* args[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, path.c_str(), &actions, nullptr, args, environ) == 0) {
            ::close(out[1]);
            // The read reports the end only once no write end is open, which is why the parent
            // closes its own first. Reading precedes the wait so that a child can never block on a
            // full pipe.
            char buffer[64];
            while (::read(out[0], buffer, sizeof buffer) > 0) ++sink;
            int status = 0;
            ::waitpid(child, &status, 0);
        } else {
            ::close(out[1]);
        }
        ::close(out[0]);
        posix_spawn_file_actions_destroy(&actions);
    });
    // The goal is an added time, so the difference is printed instead of a ratio: 3.1 ms against
    // 2.4 ms shows 0.700 ms.
    std::printf("%-46s ours %10.3f ms  anchor %10.3f ms  over   %7.3f ms  goal <= anchor + 2 ms\n",
                "P3 one helper run printing 12", p3, p3Anchor, p3 - p3Anchor);

    // P4: 10,000 images, each with its sidecar beside it.
    const fs::path photos = scratch / "photos";
    fs::create_directories(photos);
    std::vector<platform::URL> images;
    std::vector<std::string> sidecars;
    for (int i = 0; i < 10'000; ++i) {
        const std::string name = "IMG_" + std::to_string(i);
        std::ofstream(photos / (name + ".jpg")) << "x";
        // Each sidecar holds 12 bytes and shares its image's stem, so the anchor adds 120,000 to
        // the counter per pass.
        std::ofstream(photos / (name + ".xmp")) << "<x:xmpmeta/>";
        images.push_back(platform::URL::fileURL((photos / (name + ".jpg")).string()));
        sidecars.push_back((photos / (name + ".xmp")).string());
    }
    const double p4 = bestMs(5, [&] {
        sink += std::size_t(quillmarsh::SyncEnableConfirmation::sidecarByteTotal(images));
    });
    const double p4Anchor = bestMs(5, [&] {
        for (const auto& path : sidecars) {
            struct statx facts {};
            // Asks for the size alone; a path that cannot be read adds nothing.
            if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE, &facts) == 0) sink += facts.stx_size;
        }
    });
    row("P4 sidecar total, 10,000 images", p4, p4Anchor, "<= 1.3 x");

    // With an error code the removal does not throw on a file system error, so failed cleanup
    // leaves the exit status alone.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    // Exits with 1 only when nothing was counted; a missed goal does not change the status.
    return sink == 0;
}
