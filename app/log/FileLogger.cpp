#include "app/log/FileLogger.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/SignalStack.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

constexpr const char* kLogName = "quillmarsh.log";
constexpr const char* kPreviousLogName = "quillmarsh-previous.log";
constexpr const char* kSystemLogIdent = "com.int.qe7nw2.fennelcot";

void systemLog(int priority, const std::string& text) {
    static std::once_flag once;
    std::call_once(once, [] { openlog(kSystemLogIdent, LOG_PID, LOG_USER); });
    syslog(priority, "[FileLogger] %s", text.c_str());
}

void printToStandardOutput(std::string_view message) {
    std::string text(message);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string_view lastPathComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// `text` without the terminal's escape sequences (colours, cursor moves,
// window titles), which the file would hold as raw control bytes: a control
// sequence ("ESC [", parameters, one final byte), an operating-system command
// ("ESC ]" up to BEL or "ESC \\") and the other escapes (intermediate bytes
// and one final byte). A byte that cannot belong to the sequence ends it and
// stays.
std::string withoutTerminalEscapes(std::string_view text) {
    if (text.find('\x1b') == std::string_view::npos) return std::string(text);
    const auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < text.size() && static_cast<unsigned char>(text[i]) >= low &&
               static_cast<unsigned char>(text[i]) <= high;
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b') {
            out += text[i++];
            continue;
        }
        ++i;
        if (i < text.size() && text[i] == '[') {
            for (++i; within(i, 0x20, 0x3f); ++i) {
            }
            if (within(i, 0x40, 0x7e)) ++i;
        } else if (i < text.size() && text[i] == ']') {
            for (++i; i < text.size() && text[i] != '\x07' && text[i] != '\x1b'; ++i) {
            }
            if (i < text.size() && text[i] == '\x07')
                ++i;
            else if (i + 1 < text.size() && text[i + 1] == '\\')
                i += 2;
        } else {
            for (; within(i, 0x20, 0x2f); ++i) {
            }
            if (within(i, 0x30, 0x7e)) ++i;
        }
    }
    return out;
}

// Standard error's pipe and the log it goes into, for the crash handler.
std::atomic<int> crashErrorRead{-1};
std::atomic<int> crashLog{-1};
// Drains between taking bytes from the pipe and writing them to the log: the
// crash handler lets them finish, else a line read just before the crash is lost.
std::atomic<int> drainsInProgress{0};

}  // namespace

void drainStandardErrorAfterCrash() noexcept {
    const int from = crashErrorRead.load();
    const int to = crashLog.load();
    if (from < 0 || to < 0) return;
    const int savedErrno = errno;
    // Bounded: the crashing thread may itself be the one draining.
    for (int waited = 0; drainsInProgress.load() > 0 && waited < 200; ++waited) {
        const timespec millisecond{0, 1'000'000};
        ::nanosleep(&millisecond, nullptr);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);  // the pipe does not block
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !writeAll(to, std::string_view(buffer, std::size_t(n)))) break;
    }
    errno = savedErrno;
}

FileLogger::Options FileLogger::defaultOptions() {
    Options options;
    options.candidates = {platform::Paths::applicationSupport()};
    // Test processes keep their standard error on the terminal.
    options.redirectStandardError = std::getenv("QUILLMARSH_LOG_KEEP_STDERR") == nullptr;
    return options;
}

FileLogger::FileLogger(Options options) {
    for (const auto& folder : options.candidates) {
        fd_ = openCandidate(folder);
        if (fd_ >= 0) {
            logFileURL_ = folder / kLogName;
            previousLogFileURL_ = folder / kPreviousLogName;
            break;
        }
    }
    if (fd_ < 0 && !options.candidates.empty()) {
        logFileURL_ = options.candidates.back() / kLogName;
        previousLogFileURL_ = options.candidates.back() / kPreviousLogName;
    }

    if (options.storePathInDefaults) {
        std::string path = logFileURL_.string();
        platform::DispatchQueue::main().async([path] {
            platform::UserDefaults::standard().set(LogDefaults::logFilePath.key(), path);
        });
    }
    if (options.reportToSystemLog) {
        for (const auto& problem : openProblems_) systemLog(LOG_ERR, problem);
    }
    if (fd_ >= 0) {
        if (options.reportToSystemLog) systemLog(LOG_NOTICE, "log aperto: " + logFileURL_.string());
        writeBanner();
        if (options.redirectStandardError) startStandardErrorPump();
    } else if (options.reportToSystemLog) {
        std::string joined;
        for (const auto& problem : openProblems_) {
            if (!joined.empty()) joined += " | ";
            joined += problem;
        }
        systemLog(LOG_CRIT, "NESSUN log su file: " + joined);
    }
}

FileLogger::~FileLogger() {
    stopStandardErrorPump();
    if (fd_ >= 0) ::close(fd_);
}

void FileLogger::startStandardErrorPump() {
    int ends[2];
    int wake[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::dup2(fd_, STDERR_FILENO);
        return;
    }
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        ::dup2(fd_, STDERR_FILENO);
        return;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    ::dup2(ends[1], STDERR_FILENO);
    errorRead_ = ends[0];
    errorPipeWrite_ = ends[1];
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    crashLog = fd_;
    crashErrorRead = errorRead_;
    errorThread_ = std::thread([this] {
        platform::useOwnSignalStack();
        for (;;) {
            pollfd fds[2] = {{errorRead_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            drainStandardError();
        }
    });
}

void FileLogger::stopStandardErrorPump() {
    if (!errorThread_.joinable()) return;
    crashErrorRead = -1;
    crashLog = -1;
    const char stop = 1;
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    errorThread_.join();
    drainStandardError();
    // Whatever writes to descriptor 2 later must not meet a closed pipe.
    struct stat standardError {};
    struct stat pipe {};
    if (::fstat(STDERR_FILENO, &standardError) == 0 && ::fstat(errorPipeWrite_, &pipe) == 0 &&
        standardError.st_ino == pipe.st_ino && standardError.st_dev == pipe.st_dev) {
        ::dup2(fd_, STDERR_FILENO);
    }
    for (int* fd : {&errorRead_, &errorPipeWrite_, &wakeRead_, &wakeWrite_}) {
        ::close(*fd);
        *fd = -1;
    }
}

void FileLogger::drainStandardError() {
    std::lock_guard lock(errorMutex_);
    if (errorRead_ < 0) return;
    ++drainsInProgress;
    struct Done {
        ~Done() { --drainsInProgress; }
    } done;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(errorRead_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        partialError_.append(buffer, static_cast<std::size_t>(n));
    }
    // A line longer than this is cut, so one endless line cannot fill memory.
    constexpr std::size_t longestLine = 4096;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = partialError_.find('\n', start);
        if (end == std::string::npos) {
            if (partialError_.size() - start < longestLine) break;
            end = start + longestLine;
        }
        const std::string_view line(partialError_.data() + start, end - start);
        start = end < partialError_.size() && partialError_[end] == '\n' ? end + 1 : end;
        auto decision = errorLimit_.admit(platform::Clock::shared().uptime());
        if (fd_ < 0) continue;
        if (decision.droppedBefore > 0) {
            writeAll(fd_, fmt::format("[{}] {} lines of standard error left out (more than {} a "
                                      "second)\n",
                                      formatDate(platform::Date::now()), decision.droppedBefore,
                                      LogRateLimit::defaultLimit));
        }
        if (decision.write) writeAll(fd_, withoutTerminalEscapes(line) + "\n");
    }
    partialError_.erase(0, start);
}

int FileLogger::openCandidate(const std::filesystem::path& folder) {
    if (auto made = platform::FileSystem::createDirectories(folder); !made) {
        openProblems_.push_back(folder.string() + ": cartella non creabile — " +
                                made.error().description());
        return -1;
    }
    std::error_code ec;

    const auto log = folder / kLogName;
    const auto previous = folder / kPreviousLogName;
    // Appending makes every line one atomic write; the log is never followed
    // through a link. The program's data folder keeps it from other users.
    // The log is made anew, never opened where it stands: a program started
    // at the same moment may have made one between the archive and the open,
    // and then that one is archived in turn, so no two share (or truncate)
    // one file.
    int fd = -1;
    bool archived = true;
    for (int attempt = 0; attempt < 100 && fd < 0 && archived; ++attempt) {
        if (std::filesystem::symlink_status(log, ec).type() !=
                std::filesystem::file_type::not_found &&
            !ec) {
            bool removed = true;
            if (std::filesystem::symlink_status(previous, ec).type() !=
                std::filesystem::file_type::not_found) {
                removed = std::filesystem::remove(previous, ec) && !ec;
            }
            if (removed) std::filesystem::rename(log, previous, ec);
            // Another program's archive of the same log is no problem.
            if (ec && ec != std::errc::no_such_file_or_directory) {
                openProblems_.push_back(folder.string() +
                                        ": sessione precedente non archiviata — " + ec.message());
                archived = false;
            }
        }
        if (!archived) break;
        fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                    0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    // A log that cannot be archived (or keeps coming back) is written over.
    if (fd < 0 && (!archived || errno == EEXIST))
        fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                    0644);
    if (fd < 0) openProblems_.push_back(openFailureText(log, errno));
    return fd;
}

std::string FileLogger::openFailureText(const std::filesystem::path& log, int err) {
    std::string problem =
        fmt::format("{}: open() {} (errno {})", log.string(), std::strerror(err), err);
    if (err == EACCES || err == EPERM) {
        problem += " — accesso negato: controlla proprietario e permessi della cartella";
    }
    return problem;
}

void FileLogger::writeBanner() {
    const std::string rule(80, '=');
    std::string banner = rule + "\n";
    banner += "Mossgardener Application Log\n";
    banner += "Started: " + formatDate(platform::Date::now()) + "\n";
    banner += "Log File: " + logFileURL_.string() + "\n";
    for (const auto& problem : openProblems_) banner += "⚠️  " + problem + "\n";
    banner += rule + "\n";
    writeAll(fd_, banner);
}

std::string FileLogger::formatDate(platform::Date date) {
    return date.format("yyyy-MM-dd HH:mm:ss.SSS", platform::TimeZone::local);
}

std::string FileLogger::formatLine(platform::Date date, std::string_view sourceFile, unsigned line,
                                   std::string_view message) {
    return fmt::format("[{}] [{}:{}] {}\n", formatDate(date), lastPathComponent(sourceFile), line,
                       withoutTerminalEscapes(message));
}

std::string logValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 && c != '\t') {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

void FileLogger::writeLine(std::string_view message, std::string_view sourceFile, unsigned line) {
    // What standard error wrote before this line comes before it.
    drainStandardError();
    if (fd_ >= 0) {
        writeAll(fd_, formatLine(platform::Date::now(), sourceFile, line, message));
    }
    printToStandardOutput(message);
}

std::optional<std::string> FileLogger::recentLogText(long maxCharacters) const {
    if (maxCharacters <= 0) return std::nullopt;
    // Only the log file itself: no link, FIFO or device in its place.
    int fd = ::open(previousLogFileURL_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) length = 0;
    const off_t want = static_cast<off_t>(maxCharacters) * 4;
    ::lseek(fd, length > want ? length - want : 0, SEEK_SET);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.empty()) return std::nullopt;

    // Decode leniently (the cut may fall inside a character), then keep the
    // last N code points.
    std::vector<std::string> characters;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        bool valid = len > 0 && i + len <= bytes.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid) {
            characters.emplace_back(bytes.substr(i, len));
            i += len;
        } else {
            characters.emplace_back("\xEF\xBF\xBD");
            i += 1;
        }
    }
    std::size_t start = characters.size() > static_cast<std::size_t>(maxCharacters)
                            ? characters.size() - static_cast<std::size_t>(maxCharacters)
                            : 0;
    std::string result;
    for (std::size_t k = start; k < characters.size(); ++k) result += characters[k];
    return result;
}

FileLogger& FileLogger::shared() {
    return platform::SharedInstance<FileLogger>::get();
}

std::shared_ptr<FileLogger> FileLogger::makeSharedInstance() {
    return std::make_shared<FileLogger>(defaultOptions());
}

void logLine(std::string_view message, std::source_location location) {
    FileLogger::shared().writeLine(message, location.file_name(), location.line());
}

bool computeIsSandboxed(const char* containerID, std::string_view homePath) {
    return containerID != nullptr ||
           homePath.find("/Library/Containers/") != std::string_view::npos;
}

bool isSandboxed() {
    static const bool value = computeIsSandboxed(std::getenv("APP_SANDBOX_CONTAINER_ID"),
                                                 platform::Paths::home().string());
    return value;
}

}  // namespace quillmarsh
