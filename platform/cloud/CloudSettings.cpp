#include "platform/cloud/CloudSettings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"

namespace platform::cloud {

using nlohmann::json;

namespace {

std::unexpected<CloudError> refused(std::string reason) {
    return fail(CloudErrorCode::notAuthenticated, "cloud.json: " + std::move(reason));
}

std::string quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

bool loopback(const std::string& host) {
    return host.empty() || host.starts_with("/") || host == "localhost" || host == "127.0.0.1" ||
           host == "::1";
}

// The host of an address's authority (what follows "//" up to the path),
// without its port: none when the authority has a user part, an empty host,
// or a port that is not a number. "[::1]" gives "::1".
std::optional<std::string> authorityHost(std::string_view rest) {
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        port = after.empty() ? after : after.substr(1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("[]") != std::string_view::npos ||
        !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(host);
}

// An address links may start with: no spaces, controls, query or fragment,
// no user part; https:, http: on this computer, or the program's own scheme
// where `programScheme` allows it.
bool validLinkBase(const std::string& base, bool programScheme) {
    if (std::ranges::any_of(base, [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#' || c == 0x7F;
        }))
        return false;
    for (std::string_view scheme : {"quillmarsh-cloud://", "https://", "http://"}) {
        if (!base.starts_with(scheme)) continue;
        if (scheme == "quillmarsh-cloud://" && !programScheme) return false;
        auto host = authorityHost(std::string_view(base).substr(scheme.size()));
        if (!host) return false;
        return scheme != "http://" || loopback(*host);
    }
    return false;
}

}  // namespace

std::filesystem::path CloudSettings::defaultPath() {
    return Paths::config() / "cloud.json";
}

Result<CloudSettings> CloudSettings::load(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refused("not found — cloud sync off");
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return refused("permissions too open — cloud sync off");
    auto text = FileSystem::readUTF8(path);
    if (!text) return refused("cannot be read — cloud sync off");
    json j = json::parse(*text, nullptr, false);
    auto string = [](const json& object, const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (j.is_discarded() || !j.is_object() || !j.contains("version") ||
        !j["version"].is_number_integer() || j["version"].get<int>() != 1)
        return refused("not a settings file of this version — cloud sync off");
    CloudSettings settings;
    auto backend = string(j, "backend");
    if (backend == "sqlite" && j.contains("sqlite") && j["sqlite"].is_object()) {
        const auto& s = j["sqlite"];
        auto container = string(s, "container");
        auto user = string(s, "user");
        if (!container || !user) return refused("the sqlite entry needs container and user");
        settings.container = *container;
        settings.user = *user;
    } else if (backend == "postgresql" && j.contains("postgresql") && j["postgresql"].is_object()) {
        const auto& p = j["postgresql"];
        settings.backend = Backend::postgresql;
        settings.host = string(p, "host").value_or("");
        settings.dbname = string(p, "dbname").value_or("");
        settings.pgUser = string(p, "user").value_or("");
        settings.sslmode = string(p, "sslmode").value_or("");
        settings.sslrootcert = string(p, "sslrootcert").value_or("");
        settings.password = string(p, "password");
        settings.passfile = string(p, "passfile");
        if (auto it = p.find("port"); it != p.end() && it->is_number_integer())
            settings.port = it->get<int>();
        if (settings.dbname.empty() || settings.pgUser.empty())
            return refused("the postgresql entry needs dbname and user");
        if (!loopback(settings.host) && settings.sslmode != "verify-full")
            return refused("a server on another host needs sslmode verify-full");
        if (auto it = j.find("notify"); it != j.end() && it->is_boolean())
            settings.notify = it->get<bool>();
    } else {
        return refused("unknown backend — cloud sync off");
    }
    settings.shareBaseURL = string(j, "shareBaseURL").value_or("");
    if (!settings.shareBaseURL.empty() && !validLinkBase(settings.shareBaseURL, true))
        return refused("shareBaseURL must be a quillmarsh-cloud: or https: address");
    if (auto web = string(j, "webGalleryBaseURL"); web && !web->empty()) {
        if (validLinkBase(*web, false)) {
            settings.webGalleryBaseURL = *web;
        } else {
            settings.webGalleryBaseURL.clear();
            settings.webGalleryRefusal =
                "cloud.json: webGalleryBaseURL must be an https: address (http: on this computer "
                "only) — no links to web galleries";
        }
    }
    return settings;
}

std::string CloudSettings::conninfo() const {
    std::string out = "dbname=" + quoted(dbname) + " user=" + quoted(pgUser);
    if (!host.empty()) out += " host=" + quoted(host);
    if (port) out += " port=" + std::to_string(*port);
    if (!sslmode.empty()) out += " sslmode=" + quoted(sslmode);
    if (!sslrootcert.empty()) out += " sslrootcert=" + quoted(sslrootcert);
    if (password) out += " password=" + quoted(*password);
    if (passfile) out += " passfile=" + quoted(*passfile);
    return out;
}

std::string CloudSettings::shareLinkBase() const {
    std::string base = shareBaseURL;
    if (base.empty()) {
        const bool here = backend == Backend::sqlite || host.empty() || host.starts_with("/");
        base = "quillmarsh-cloud://" + (here ? std::string("local") : host);
    }
    while (base.ends_with('/')) base.pop_back();
    return base;
}

}  // namespace platform::cloud
