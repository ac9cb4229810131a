// Test support: a private temporary home for the XDG folders of every test
// process, and helpers to make scratch folders below it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::testing {

// The process's scratch root (created at start, removed at exit); inside the
// one named by `scratchParentVariable` when that is set.
const std::filesystem::path& scratchRoot();
inline constexpr const char* scratchParentVariable = "QM_TEST_SCRATCH_PARENT";

// A new empty folder below scratchRoot(), named after `hint`.
std::filesystem::path makeScratchFolder(const std::string& hint = "t");

// The first "mime" folder with a compiled database in the system data folders
// ($XDG_DATA_DIRS, else /usr/local/share and /usr/share), read before the test
// main replaces them with a folder that holds only that database.
std::optional<std::filesystem::path> systemMimeDatabase();

}  // namespace platform::testing
