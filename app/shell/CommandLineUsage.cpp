/*
 * Holds the fixed usage text and compares the arguments with the two help flags by exact match, so
 * their position does not matter, "--help=x" does not count, and an empty list gives false.
 */
#include "app/shell/CommandLineUsage.hpp"

namespace quillmarsh {

std::string commandLineUsage() {
    return "usage: quillmarsh [FOLDER | FILE | SHARE-LINK]\n"
           "Shows the folder, or the file's folder with the file selected, and keeps it\n"
           "among the favourites; a quillmarsh-cloud: share link opens what it shares.\n"
           "When the program is already running it gets the request and this start ends.\n"
           "\n"
           "  -h, --help  print this text and exit\n";
}

bool commandLineAsksForUsage(std::span<const std::string> arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") return true;
    return false;
}

}  // namespace quillmarsh
