// Puts a copy of a file in place so that readers never see it half-written:
// copied to a hidden staging file beside the destination, flushed, then
// renamed over it in one step. The source is left untouched. Stateless; any
// thread (two installs to one destination use different staging names; the
// last rename wins).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace suitesynccore {

namespace AtomicInstall {

struct Error {
    int code = 0;  // errno
    std::string text;
    std::string operation;  // "create folder", "copy", "flush" or "rename"
    const std::string& description() const { return text; }
};

// The staging file's name for a destination named `name`:
// "." + name + ".incoming-" + 8 characters.
std::string stagingName(const std::string& name);

// A failure leaves no staging file and the old destination as it was.
std::expected<void, Error> install(const std::filesystem::path& source,
                                   const std::filesystem::path& destination);

}  // namespace AtomicInstall

}  // namespace suitesynccore
