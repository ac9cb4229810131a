// What `quillmarsh --help` prints, and whether a command line asks for it.
// Pure; any thread.
#pragma once

#include <span>
#include <string>

namespace quillmarsh {

// The program's usage: what it opens from its command line, and its option.
std::string commandLineUsage();

// Whether the arguments (without the program's own name) ask for the usage:
// one of them is "--help" or "-h" (a file of that name is "./-h").
bool commandLineAsksForUsage(std::span<const std::string> arguments);

}  // namespace quillmarsh
