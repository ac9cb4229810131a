#include "platform/HostName.hpp"

#include <unistd.h>

#include <fstream>

namespace platform {

std::optional<std::string> prettyHostName(const std::string& machineInfoPath) {
    std::ifstream in(machineInfoPath);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string value = line.substr(16);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<std::string> hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return std::string(name);
    return std::nullopt;
}

std::optional<std::string> computerName() {
    if (auto pretty = prettyHostName()) return pretty;
    return hostName();
}

}  // namespace platform
