// The two records of one synced document: "SDDocument" (its metadata, with an
// optional PNG thumbnail) and "SDDocumentBytes" (its content). Readers are
// lenient: only the type and the name decide whether a record is read, and
// missing or mistyped fields take defaults. Writers set optional fields only
// when present and never clear a key. Value types; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Record.hpp"

namespace suitesyncdocuments {

struct SDDocumentRecord {
    platform::UUID id;
    std::string name;
    std::string relativePath;  // below the application's documents folder, "/"-separated
    std::string contentType;
    std::int64_t byteSize = 0;
    std::string contentHash;  // 64 lower-case hex digits of SHA-256
    platform::Date modifiedAt;
    std::string deviceID;
    std::string deviceName;
    std::string appBuild;
    std::optional<platform::cloud::Asset> thumb;
    std::string appKey;
    std::string platform;  // a SuitePlatform raw value, kept as written
    std::optional<std::string> originDeviceID;
    std::optional<std::string> companionOf;

    // None unless the type is "SDDocument" and the name "doc-" + a UUID text.
    static std::optional<SDDocumentRecord> read(const platform::cloud::Record& record);
    void write(platform::cloud::Record& record) const;

    // The thumbnail's file to copy, a server asset downloaded first; none
    // without a thumbnail, when it cannot be had, or when it is larger than
    // SuiteDocsSchema::maxThumbnailBytes (a server asset is judged by its
    // recorded size before any download).
    std::optional<std::filesystem::path> thumbnailFile() const;

    // Thumbnails compare by the file they stand for.
    bool operator==(const SDDocumentRecord& other) const;
};

struct SDDocumentBytesRecord {
    platform::UUID id;
    std::optional<platform::cloud::Asset> content;
    std::string contentHash;

    // None unless the type is "SDDocumentBytes" and the name "bytes-" + a UUID text.
    static std::optional<SDDocumentBytesRecord> read(const platform::cloud::Record& record);
    void write(platform::cloud::Record& record) const;

    bool operator==(const SDDocumentBytesRecord&) const = default;
};

}  // namespace suitesyncdocuments
