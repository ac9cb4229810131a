#include "app/shell/TerminationSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmarsh {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT};

// Read by the handler; written only while no handler is installed.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) (void)::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

std::optional<int> TerminationSignals::install() {
    if (readEnd >= 0) return readEnd;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            uninstall();
            return std::nullopt;
        }
    }
    return readEnd;
}

std::optional<int> TerminationSignals::take() {
    unsigned char byte = 0;
    if (readEnd < 0 || ::read(readEnd, &byte, 1) != 1) return std::nullopt;
    return int(byte);
}

void TerminationSignals::uninstall() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) ::sigaction(signal, &action, nullptr);
    if (writeEnd >= 0) ::close(writeEnd);
    if (readEnd >= 0) ::close(readEnd);
    writeEnd = -1;
    readEnd = -1;
}

std::string TerminationSignals::name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace quillmarsh
