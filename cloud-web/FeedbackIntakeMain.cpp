// quillmarsh-feedback-intake: takes the reports that the program's feedback
// delivery sends and keeps each as a file in a folder, until it is interrupted.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "cloud-web/FeedbackIntakeServer.hpp"
#include "cloud-web/GalleryHttpServer.hpp"

namespace {

// The default address appears here as text and again in main as the initial value of listen and
// the fallback port; a change has to reach all of them.
constexpr const char* usageText =
    "usage: quillmarsh-feedback-intake --folder FOLDER [--listen HOST:PORT] [--key-file FILE]\n"
    "  Keeps every feedback report posted to http://HOST:PORT/report (default\n"
    "  127.0.0.1:8766) as a JSON file in FOLDER (made 0700 when missing; files 0600)\n"
    "  and answers http://HOST:PORT/health. With --key-file, only requests whose\n"
    "  X-Api-Key is the file's text are taken. Point the program's\n"
    "  PNWEFeedbackEndpoint setting at http://HOST:PORT. It belongs behind a reverse\n"
    "  proxy, which gives other computers TLS.\n";

// Help that was asked for goes to stdout with exit status 0. A wrong command line gets the same
// text on stderr and status 2, so that a script notices it.
int usage(bool asked = false) {
    std::fputs(usageText, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

// The key file's text without blanks at its ends; none when it cannot be read,
// is empty, or others may read it.
std::optional<std::string> readKey(const std::string& path) {
    struct stat info {};
    // Only a regular file is taken, so a folder or a pipe given by mistake ends here instead of
    // being read.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "quillmarsh-feedback-intake: cannot read the key file %s\n",
                     path.c_str());
        return std::nullopt;
    }
    // Any permission bit for group or others is enough to refuse the file: 0600 and 0400 pass,
    // 0640 does not.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        std::fprintf(stderr,
                     "quillmarsh-feedback-intake: the key file %s may be read by others: "
                     "make it 0600\n",
                     path.c_str());
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string key{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::string_view blanks = " \t\r\n";
    // In a text of blanks alone find_first_not_of gives npos and everything is erased. The next
    // line then gets npos + 1, which is 0, and erases nothing more. A line end left by an editor
    // goes, while blanks inside the key stay.
    key.erase(0, key.find_first_not_of(blanks));
    key.erase(key.find_last_not_of(blanks) + 1);
    if (key.empty()) {
        std::fprintf(stderr, "quillmarsh-feedback-intake: the key file %s is empty\n",
                     path.c_str());
        return std::nullopt;
    }
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string listen = "127.0.0.1:8766";
    std::string keyFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value fails the i + 1 test and falls through to the
        // usage text. When an option is repeated the last value wins.
        if (arg == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else if (arg == "--key-file" && i + 1 < argc) {
            keyFile = argv[++i];
        } else {
            return usage(arg == "--help" || arg == "-h");
        }
    }
    if (folder.empty()) return usage();
    auto address = cloudweb::parseListenAddress(listen, 8766);
    if (!address) {
        std::fprintf(stderr, "quillmarsh-feedback-intake: not an address to listen on: %s\n",
                     listen.c_str());
        return 2;
    }
    std::optional<std::string> key;
    // Giving --key-file and failing to read it ends the program, rather than starting an intake
    // that takes reports without a key.
    if (!keyFile.empty() && !(key = readKey(keyFile))) return 1;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // Folders are created with mode 0777 less the mask, so 077 yields 0700, for missing
        // parents as well. The mask belongs to the whole process, which is why it is changed and
        // put back before the server's threads start. A folder already there keeps its mode.
        const mode_t mask = ::umask(077);
        std::filesystem::create_directories(folder, error);
        ::umask(mask);
    }
    // The folder is looked at again instead of trusting the error code: what counts is that it is
    // there now, whoever made it.
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "quillmarsh-feedback-intake: cannot make the folder %s\n",
                     folder.c_str());
        return 1;
    }
    const cloudweb::Interruptions interruptions;
    // Declared before the server and so destroyed after it, as the server's threads use the intake
    // until they stop.
    const cloudweb::FeedbackIntake intake(folder, key);
    cloudweb::FeedbackIntakeServer::Options options;
    options.host = address->first;
    options.port = address->second;
    auto server = cloudweb::FeedbackIntakeServer::start(intake, options);
    if (!server) {
        std::fprintf(stderr, "quillmarsh-feedback-intake: %s\n", server.error().c_str());
        return 1;
    }
    // The port is asked of the server, so that with port 0 the line shows the one really in use.
    std::printf("Receiving feedback reports at %s/report\n",
                cloudweb::httpAddress(address->first, (*server)->port()).c_str());
    // Output to a pipe or file is buffered, and wait blocks next; without the flush a program
    // waiting for this line might not see it.
    std::fflush(stdout);
    interruptions.wait();
    return 0;
}
