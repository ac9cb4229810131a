// Describes a plug-in binary in a child process before the host loads it, so
// that a binary that crashes, hangs or exits while it is loaded and described
// takes down only the child. The outcome is remembered per binary (path,
// size, modification and change times, inode) in a small store of the
// user's own (0600, written atomically); an unchanged binary is not run in a
// child again. Used under the host lock; one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ofxhost {

// The name of the helper program, installed next to the program's binary.
inline constexpr const char* kOFXDescribeHelperName = "quillmarsh-ofx-describe";

// Runs `helper binary` (an argument vector, no shell) and waits at most
// `timeoutSeconds` of real time, then kills it. None when the child exited
// with status 0; otherwise why it did not ("crashed while described: signal
// 11 (Segmentation fault)", "no answer within 15 s while described",
// "the describe step exited with status 3"). `conclusive` tells whether the
// answer is about the binary (false when the helper could not start or its
// end was reaped by someone else).
std::optional<std::string> OFXDescribeInChild(const std::filesystem::path& helper,
                                              const std::filesystem::path& binary,
                                              double timeoutSeconds, bool* conclusive = nullptr);

// The helper next to the running program, else the one the build made; each
// only when it is a trusted regular executable. Empty when there is none.
std::filesystem::path OFXFindDescribeHelper();
// The same for a program at `program`.
std::filesystem::path OFXFindDescribeHelperFor(const std::filesystem::path& program);

class OFXDescribeProbe {
public:
    struct Options {
        std::filesystem::path helper;  // empty: no binary can be checked, none is loaded
        std::filesystem::path store;   // the memo file
        double timeoutSeconds = 15.0;
    };
    explicit OFXDescribeProbe(Options options);

    // Starts a scan: reads the store.
    void begin();
    // None when the binary described cleanly in a child, now or earlier in
    // this same version; otherwise why it must not be loaded.
    std::optional<std::string> check(const std::filesystem::path& binary);
    // Ends a scan: writes the store when it changed, keeping only the
    // binaries checked since begin().
    void finish();

private:
    struct Version {
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // nanoseconds since the epoch
        std::int64_t changed = 0;
        std::uint64_t inode = 0;
        bool operator==(const Version&) const = default;
    };
    struct Outcome {
        Version version;
        std::optional<std::string> problem;
    };

    Options options_;
    std::map<std::string, Outcome> stored_;
    std::map<std::string, Outcome> seen_;
    bool dirty_ = false;
};

}  // namespace ofxhost
