// A store file in a scratch folder, with bare SQL to make old files and to
// look at what the store wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace librarykit::testing {

using Env = BTSyncStoreLite::Environment;

class StoreFile {
public:
    // Only the path is built here; the library file itself appears when the store or SQLite first
    // opens it.
    StoreFile() : path_(platform::testing::makeScratchFolder("syncstore") / "library.sqlite") {}

    const std::filesystem::path& path() const { return path_; }

    BTSyncStoreLite::Result<std::unique_ptr<BTSyncStoreLite>> open(
        Env env = Env::production) const {
        return BTSyncStoreLite::open(path_, "test.sync.sqlite", env);
    }
    // Records a failure with the store's own description and returns null when opening fails.
    // ADD_FAILURE doesn't stop the test, so a caller still has to handle the null.
    std::unique_ptr<BTSyncStoreLite> mustOpen(Env env = Env::production) const {
        auto store = open(env);
        if (!store) ADD_FAILURE() << store.error().description();
        return store ? std::move(*store) : nullptr;
    }

    // Runs statements on a connection of its own; fails the test on an error.
    void sql(const std::string& text) const {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        char* message = nullptr;
        if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            ADD_FAILURE() << (message ? message : "?") << " in " << text;
        // The message stays null when the statements succeed, and sqlite3_free accepts null.
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // Every row of a query, its columns joined by "|" (NULL as "∅").
    std::vector<std::string> rows(const std::string& query) const {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        std::vector<std::string> out;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(db) << " in " << query;
        // A failed prepare leaves s null, so the loop is skipped, finalize does nothing and the
        // result is empty.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (c) row += "|";
                const auto* text = sqlite3_column_text(s, c);
                // The text is fetched before its byte count, so the count is that of the UTF-8
                // form and text with embedded zeros keeps its full length.
                row += text ? std::string(reinterpret_cast<const char*>(text),
                                          static_cast<std::size_t>(sqlite3_column_bytes(s, c)))
                            : "∅";
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    // The first row only; "(none)" tells an empty result from a row holding empty text.
    std::string one(const std::string& query) const {
        auto all = rows(query);
        return all.empty() ? "(none)" : all.front();
    }

private:
    std::filesystem::path path_;
};

// The number fills the last twelve digits: 7 gives 00000000-0000-4000-8000-000000000007. It must
// not be negative, since a minus sign would break the UUID and the parse result is dereferenced
// unchecked.
inline platform::UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *platform::UUID::parse(text);
}
inline std::string uuidText(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Each varying field follows from n: 7 gives IMG_7.JPG, 1007 bytes, time 1700000007 and fp7. Rows
// share folder 100 unless told otherwise, and asset 100 would carry that folder's UUID.
inline BTSyncStoreLite::AssetRow assetRow(int n, int folder = 100) {
    BTSyncStoreLite::AssetRow row;
    row.assetID = uuid(n);
    row.folderID = uuid(folder);
    row.relativePath = "IMG_" + std::to_string(n) + ".JPG";
    row.rootPath = "/home/u/Pictures";
    row.byteSize = 1000 + n;
    row.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.0 + n);
    row.fingerprint = "fp" + std::to_string(n);
    return row;
}

}  // namespace librarykit::testing
