// The cloud account settings in cloud.json ($XDG_CONFIG_HOME/Mossgardener),
// the only place credentials are kept: which store (the embedded container
// file and its user, or a PostgreSQL server with its role), where share links
// and web galleries point. A file that others may read or that another user
// owns is refused. Value type; load() reads the file, any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/cloud/values/CloudError.hpp"

namespace platform::cloud {

struct CloudSettings {
    enum class Backend { sqlite, postgresql };
    Backend backend = Backend::sqlite;
    // sqlite
    std::filesystem::path container;
    std::string user;
    // postgresql
    std::string host, dbname, pgUser, sslmode, sslrootcert;
    std::optional<int> port;
    std::optional<std::string> password, passfile;
    bool notify = true;

    // Where share links point: a "quillmarsh-cloud:" or "https:" address
    // (plain "http:" on this computer only); empty for the default.
    std::string shareBaseURL;
    // Where links to web galleries point: an "https:" address (plain "http:"
    // on this computer only). One the file gives that is not such an address
    // leaves it empty, sync as it is, and the reason in webGalleryRefusal,
    // for where links are made to say; an empty one is no address given.
    std::string webGalleryBaseURL = "http://127.0.0.1:8765/gallery/";
    std::string webGalleryRefusal;

    static std::filesystem::path defaultPath();
    // 9 with the reason when the file is absent, unreadable, too open or
    // not of this form.
    static Result<CloudSettings> load(const std::filesystem::path& path = defaultPath());
    // A libpq connection string, every value quoted, so no value can add a keyword.
    std::string conninfo() const;
    // The base of share links, without a trailing "/": shareBaseURL, else
    // "quillmarsh-cloud://" and the server's host ("local" on this computer).
    std::string shareLinkBase() const;
};

}  // namespace platform::cloud
