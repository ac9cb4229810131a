// Puts a copy of a file in place so that readers never see it half-written:
// copied to a hidden staging file beside the destination, flushed, then
// renamed over it in one step. The source is left untouched. Stateless; any
// thread (two installs to one destination use different staging names; the
// last rename wins).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace suitesynccore {

namespace AtomicInstall {

struct Error {
    int code = 0;  // errno
    std::string text;
    std::string operation;  // "create folder", "copy", "flush" or "rename"
    const std::string& description() const { return text; }
};

struct Placement {
    std::filesystem::path source;
    std::filesystem::path destination;
};

// The staging file's name for a destination named `name`:
// "." + name + ".incoming-" + 8 characters.
std::string stagingName(const std::string& name);

// A failure leaves no staging file and the old destination as it was.
std::expected<void, Error> install(const std::filesystem::path& source,
                                   const std::filesystem::path& destination);

// Installs each placement as install() does, one result per placement in
// their order, flushing the whole set together (one syncfs per file system):
// every staging file is on disk before the first rename, and each folder is
// flushed once after its renames. A destination already holding the source's
// bytes is left as it is.
std::vector<std::expected<void, Error>> installAll(std::span<const Placement> placements);

}  // namespace AtomicInstall

}  // namespace suitesynccore
