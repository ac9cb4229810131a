#include "app/feedback/CrashReporter.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/SignalStack.hpp"

namespace quillmarsh {

namespace {

constexpr std::array<int, 6> crashSignals{SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP};

// Prepared before the handlers can run; the handler reads nothing else.
constexpr int maxFrames = 64;
std::atomic<int> crashRecordFD{-1};
char crashImageText[4200] = {};  // "\nimage: …\nload address: 0x… (slide 0x…)", or empty

void writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

void writeDecimal(int fd, long value) {
    char buffer[24];
    std::size_t at = sizeof buffer;
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        buffer[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) buffer[--at] = '-';
    writeAll(fd, buffer + at, sizeof buffer - at);
}

// Async-signal-safe: write, ftruncate, lseek, backtrace (its loader work
// done at installation), backtrace_symbols_fd, the log's pipe drained with
// read and write, sigaction, raise. The record replaces whatever the file
// held, an uncaught exception's record too: the last record written wins.
void writeSignalRecord(int signalNumber) {
    const int fd = crashRecordFD.load();
    if (fd < 0) return;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return;
    writeText(fd, "NATIVE SIGNAL ");
    writeDecimal(fd, signalNumber);
    if (crashImageText[0] != '\0') writeText(fd, crashImageText);
    writeText(fd, "\nsignal backtrace:\n");
    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    if (count > 0) ::backtrace_symbols_fd(frames, count, fd);
    writeText(fd, "queue: ");
    if (const char* label = platform::DispatchQueue::currentLabel()) writeText(fd, label);
    writeText(fd, "\n");
}

void signalHandler(int signalNumber) {
    writeSignalRecord(signalNumber);
    // What standard error still holds in the log's pipe, the crash's own
    // last words among it, would die with the process.
    drainStandardErrorAfterCrash();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
}

std::string demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    std::free(readable);
    return out;
}

// An uncaught C++ exception: its record, which the abort's signal record then
// replaces.
[[noreturn]] void terminateHandler() {
    if (const auto current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::string name = type ? demangled(type->name()) : "unknown";
        std::string reason = "(nil)";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            if (e.what()) reason = e.what();
        } catch (...) {
        }
        void* frames[maxFrames];
        const int count = ::backtrace(frames, maxFrames);
        std::string record = "NATIVE EXCEPTION\nname: " + name + "\nreason: " + reason +
                             "\nuserInfo: {}\ncall stack:";
        if (char** symbols = ::backtrace_symbols(frames, count)) {
            for (int i = 0; i < count; ++i) record += std::string("\n") + symbols[i];
            std::free(symbols);
        }
        const int fd = crashRecordFD.load();
        if (fd >= 0 && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
            writeAll(fd, record.data(), record.size());
        }
        logLine("💥 CRASH (C++ exception): " + logValue(name) + " — " +
                (reason == "(nil)" ? std::string() : logValue(reason)));
    }
    std::abort();
}

int firstImage(dl_phdr_info* info, std::size_t, void* out) {
    auto* header = static_cast<std::uintptr_t*>(out);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            header[0] = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            header[1] = info->dlpi_addr;
            return 1;
        }
    }
    return 1;
}

void prepareImageText() {
    std::uintptr_t header[2] = {0, 0};
    dl_iterate_phdr(firstImage, header);
    if (header[0] == 0) {
        crashImageText[0] = '\0';
        return;
    }
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string image = length > 0 ? std::string(path, std::size_t(length)) : "?";
    const std::string text = fmt::format("\nimage: {}\nload address: 0x{:x} (slide 0x{:x})", image,
                                         header[0], header[1]);
    std::snprintf(crashImageText, sizeof crashImageText, "%s", text.c_str());
}

}  // namespace

std::optional<std::filesystem::path> crashFileURL() {
    const auto folder = platform::Paths::applicationSupport();
    (void)platform::FileSystem::createDirectories(folder);  // a failure shows when the file is used
    return folder / "pending_crash.txt";
}

void installCrashHandlers(std::optional<std::filesystem::path> crashFile) {
    if (!crashFile) return;
    prepareImageText();
    // The first backtrace() loads the unwinder, which allocates: done here,
    // never inside the handler.
    void* warmUp[2];
    (void)::backtrace(warmUp, 2);
    // The handler runs on the thread's own signal stack, so that a stack
    // overflow is recorded too; the platform's threads get theirs as they start.
    platform::useOwnSignalStack();
    std::set_terminate(terminateHandler);
    struct sigaction action {};
    action.sa_handler = signalHandler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : crashSignals) ::sigaction(signalNumber, &action, nullptr);

    sendPendingCrashReport(crashFile);

    // Opened now, after the old record was taken, so the handler only writes.
    const int fd = ::open(crashFile->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);  // a file left by an older build may be more open
        if (const int previous = crashRecordFD.exchange(fd); previous >= 0) ::close(previous);
    }
}

void sendPendingCrashReport(std::optional<std::filesystem::path> crashFile) {
    if (!crashFile) return;
    // Never read through a link someone put in its place.
    auto text =
        platform::FileSystem::readUTF8(*crashFile, {.maximumSize = {}, .followLinks = false});
    if (!text || text->empty()) return;
    (void)platform::FileSystem::removeItem(*crashFile);  // sent again next launch if it stays
    const double now = platform::Date::now().unixTime();
    auto report = makeCrashReport(*text, FileLogger::shared().recentLogText(4000), feedbackAppContext(),
                                  static_cast<long long>(std::floor(now * 1000.0)));
    PNWEFeedbackQueue::shared().submit(std::move(report), now, [](const PNWEFeedbackDelivery&) {});
    BufferedLogger::log("💥 Crash della sessione precedente spedito al backend: " +
                        logValue(crashTitle(*text)));
}

}  // namespace quillmarsh
