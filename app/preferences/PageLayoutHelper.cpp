#include "app/preferences/PageLayoutHelper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/preferences/PreferencesDefaults.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"

extern char** environ;

namespace quillmarsh {

namespace {

namespace fs = std::filesystem;

bool isExecutableFile(const std::string& path) {
    auto info = platform::FileSystem::stat(path);
    return info && info->type == platform::FileType::file && ::access(path.c_str(), X_OK) == 0;
}

struct Discovery {
    std::mutex lock;
    std::optional<platform::URL> application;
    std::optional<platform::Date> lastMiss;
};
Discovery& discovery() {
    static Discovery state;
    return state;
}

double now() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void closeEnd(int which) {
        if (fds[which] >= 0) ::close(fds[which]);
        fds[which] = -1;
    }
};

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// A helper asked to end at the limit is reaped on this queue, off the
// caller's thread; one still there `terminationGrace` seconds later is killed
// with its group.
constexpr double terminationGrace = 1;
constexpr double reapInterval = 0.02;  // seconds between looks

const platform::DispatchQueue& reaper() {
    static const platform::DispatchQueue queue("mossgardener.pagelayout.reaper",
                                               platform::QoS::utility);
    return queue;
}

void reap(pid_t child, double killAt) {
    int raw = 0;
    if (::waitpid(child, &raw, WNOHANG) == child) {
        ::kill(-child, SIGKILL);  // anything the helper left behind
        return;
    }
    if (platform::Clock::shared().uptime() < killAt) {
        reaper().asyncAfter(reapInterval, [child, killAt] { reap(child, killAt); });
        return;
    }
    ::kill(-child, SIGKILL);
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<platform::URL> PageLayoutHelper::executableURL() {
    const std::string override =
        platform::UserDefaults::standard().value(PreferencesDefaults::pageLayoutHelper);
    if (!override.empty()) {
        if (isExecutableFile(override)) return platform::URL::fileURL(override);
        return std::nullopt;
    }
    const auto application = applicationURL();
    if (!application) return std::nullopt;
    const auto helper = application->appendingPathComponent(helperRelativePath);
    if (isExecutableFile(helper.path())) return helper;
    return std::nullopt;
}

std::optional<platform::URL> PageLayoutHelper::applicationURL() {
    auto& state = discovery();
    {
        std::lock_guard lock(state.lock);
        if (state.application) return state.application;
        if (state.lastMiss && now() - state.lastMiss->secondsSinceReferenceDate < repeatSearchAfter)
            return std::nullopt;
    }
    // No application on this system registers the sibling's identifier.
    const std::optional<platform::URL> found;
    std::lock_guard lock(state.lock);
    state.application = found;
    if (found)
        state.lastMiss.reset();
    else
        state.lastMiss = platform::Clock::shared().now();
    return found;
}

bool PageLayoutHelper::handles(const platform::URL& url) {
    std::string ext = url.pathExtension();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == "idml";
}

std::optional<std::string> PageLayoutHelper::run(const platform::URL& executable,
                                                 const std::vector<std::string>& arguments) {
    // The limit runs from the call: the spawn counts in it.
    const double deadline = platform::Clock::shared().uptime() + timeLimit;

    Pipe out, err;
    // A helper that cannot start: discovery is forgotten and waits a minute.
    const auto notStarted = [](int error) {
        BufferedLogger::log("🖼️ IDML: tm-render non si è avviato — " +
                            logValue(std::strerror(error)));
        auto& state = discovery();
        std::lock_guard lock(state.lock);
        state.application.reset();
        state.lastMiss = platform::Clock::shared().now();
    };
    if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) {
        notStarted(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    const std::string program = executable.path();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    out.closeEnd(1);
    err.closeEnd(1);
    if (started != 0) {
        notStarted(started);
        return std::nullopt;
    }

    // Both pipes are read here until both close, the child has exited, or
    // the clock passes the limit; a grandchild that keeps a pipe open cannot
    // hold the caller past it.
    std::string output, errors;
    bool overflowed = false;
    std::optional<int> status;
    bool timedOut = false;
    while (true) {
        if (!status) {
            int raw = 0;
            if (::waitpid(child, &raw, WNOHANG) == child) status = raw;
        }
        const bool pipesOpen = out.fds[0] >= 0 || err.fds[0] >= 0;
        if (status && !pipesOpen) break;
        if (platform::Clock::shared().uptime() >= deadline) {
            timedOut = !status;
            break;
        }
        pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
        ::poll(fds, 2, 20);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                // Read to the end so the helper never blocks; kept within bounds.
                std::string& kept = i == 0 ? output : errors;
                const std::size_t bound = i == 0 ? maximumOutput : maximumErrors;
                const std::size_t room = bound - std::min(bound, kept.size());
                kept.append(buffer, std::min(room, std::size_t(got)));
                if (i == 0 && std::size_t(got) > room) overflowed = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                (i == 0 ? out : err).closeEnd(0);
            }
        }
        // Pipes closed but the child still runs: wait for it within the limit.
    }
    out.closeEnd(0);
    err.closeEnd(0);
    if (!status) {
        // The limit passed: the whole group is asked to end and the call
        // returns now; the child is reaped in the background.
        ::kill(-child, SIGTERM);
        const double killAt = platform::Clock::shared().uptime() + terminationGrace;
        reaper().async([child, killAt] { reap(child, killAt); });
    } else {
        ::kill(-child, SIGKILL);  // anything the helper left behind
    }
    if (timedOut) {
        BufferedLogger::log("🖼️ IDML: tm-render non ha risposto entro 45s");
        return std::nullopt;
    }
    if (overflowed) {
        BufferedLogger::log("🖼️ IDML: tm-render ha scritto più di " +
                            std::to_string(maximumOutput / 1024) + " KiB: risposta ignorata");
        return std::nullopt;
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        if (!platform::Text::isValidUTF8(output)) return std::nullopt;
        return output;
    }
    // A helper ended by a signal reports the signal's number.
    const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : WTERMSIG(*status);
    std::string line = "🖼️ IDML: tm-render exit " + std::to_string(code);
    const std::string message = platform::Text::isValidUTF8(errors) ? trimmed(errors) : std::string();
    if (!message.empty()) line += " — " + logValue(message);
    BufferedLogger::log(line);
    return std::nullopt;
}

std::optional<int> PageLayoutHelper::parsePageCount(std::string_view output) {
    std::string text = trimmed(output);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    if (value <= 0) return std::nullopt;
    return value;
}

std::optional<int> PageLayoutHelper::pageCount(const platform::URL& url) {
    const auto helper = executableURL();
    if (!helper) return std::nullopt;
    const auto output = run(*helper, {"--pages", url.path()});
    if (!output) return std::nullopt;
    if (auto count = parsePageCount(*output)) return count;
    BufferedLogger::log("🖼️ IDML: " + logValue(url.lastPathComponent()) + " — «" +
                        logValue(trimmed(*output)) + "» non è un numero di pagine");
    return std::nullopt;
}

std::optional<platform::ImageThumbnail> PageLayoutHelper::renderPage(const platform::URL& url,
                                                                     int page, int size) {
    const auto helper = executableURL();
    if (!helper) return std::nullopt;
    const fs::path out =
        fs::temp_directory_path() /
        ("tm-page-" + platform::Text::uppercased(platform::UUID::random().string()) + ".png");
    // Removed before the call returns, whatever became of the run.
    struct Removed {
        const fs::path& path;
        ~Removed() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removed{out};
    const auto output = run(*helper, {"--render", url.path(), "--page", std::to_string(std::max(page, 1)),
                                      "--size", std::to_string(size), "--out", out.string()});
    if (!output || !fs::is_regular_file(out)) return std::nullopt;
    // A page far larger than asked for is refused before it is decoded.
    const auto pixels = platform::ImageSource::pixelSize(out);
    if (!pixels) return std::nullopt;
    const std::int64_t longEdge = std::max(pixels->width, pixels->height);
    if (longEdge > 2 * std::int64_t(std::max(size, 1)) ||
        std::int64_t(pixels->width) * pixels->height > 64'000'000)
        return std::nullopt;
    auto image = platform::ImageSource::decode(out);
    if (!image) return std::nullopt;
    // Flattened on white: every pixel opaque.
    auto& rgba = image->rgba;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = std::uint8_t((rgba[i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
        rgba[i + 3] = 255;
    }
    image->rgba16.clear();
    return std::move(*image);
}

void PageLayoutHelper::announceAvailability() {
    if (const auto helper = executableURL()) {
        BufferedLogger::log("🖼️ IDML: le pagine le disegna Tamberly — " +
                            logValue(helper->path()));
        VectorDocumentRenderer::setExternalPageRenderer(VectorDocumentRenderer::ExternalPageRenderer{
            .handles = &PageLayoutHelper::handles,
            .pageCount = &PageLayoutHelper::pageCount,
            .render = [](const platform::URL& url, int page,
                         int maxPixelSize) -> std::optional<BitmapImage> {
                auto drawn = renderPage(url, page, maxPixelSize);
                if (!drawn) return std::nullopt;
                return bitmapFrom(std::move(*drawn));
            }});
    } else {
        BufferedLogger::log("🖼️ IDML: Tamberly non è installata (nessun " +
                            std::string(helperRelativePath) + ") — i .idml mostrano il segnaposto");
    }
}

void PageLayoutHelper::resetForTesting() {
    auto& state = discovery();
    std::lock_guard lock(state.lock);
    state.application.reset();
    state.lastMiss.reset();
}

}  // namespace quillmarsh
