// Where a plug-in bundle keeps its binary, and whether a folder or binary may
// be loaded into the process: only the standard layout
// "<Name>.ofx.bundle/Contents/Linux-x86-64/<Name>.ofx" is used, and a root or
// binary (with the folders between them) that someone else owns or that
// others may write is refused. Pure file checks; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ofxhost {

// Why the file or folder must not be trusted ("owned by another user",
// "writable by others", "not a regular file"), or none.
std::optional<std::string> OFXUntrustedReason(const std::filesystem::path& path,
                                              bool mustBeRegularFile);

struct OFXBundleBinary {
    std::filesystem::path path;          // the binary; empty when the bundle has none
    std::optional<std::string> refusal;  // set when the binary exists but is refused
};

// The binary of the bundle folder `bundle` (named "*.bundle").
OFXBundleBinary OFXBinaryOfBundle(const std::filesystem::path& bundle);

}  // namespace ofxhost
