// XDG base directories. Relative values of the variables are ignored, as the
// XDG rules require.
#include "platform/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform::Paths {

namespace {

constexpr const char* programFolder = "Mossgardener";

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path fromEnvironmentOr(const char* name, const char* belowHome) {
    if (auto p = absoluteFromEnvironment(name)) return *p;
    return home() / belowHome;
}

}  // namespace

std::filesystem::path home() {
    // The base-directory rules take $HOME; the user database only answers
    // when it is unset or relative.
    if (auto p = absoluteFromEnvironment("HOME")) return *p;
    if (auto p = userDatabaseHome()) return *p;
    // Neither source knows a home: the root, so no path below it is relative.
    return std::filesystem::path("/");
}

std::optional<std::filesystem::path> userDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc == 0 && result && result->pw_dir && result->pw_dir[0] == '/')
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

std::filesystem::path dataHome() {
    return fromEnvironmentOr("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path cacheHome() {
    return fromEnvironmentOr("XDG_CACHE_HOME", ".cache");
}
std::filesystem::path configHome() {
    return fromEnvironmentOr("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> runtimeDir() {
    return absoluteFromEnvironment("XDG_RUNTIME_DIR");
}

std::filesystem::path applicationSupport() {
    return dataHome() / programFolder;
}
std::filesystem::path caches() {
    return cacheHome() / programFolder;
}
std::filesystem::path config() {
    return configHome() / programFolder;
}

}  // namespace platform::Paths
