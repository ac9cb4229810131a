// The values the remote library browser keeps and hands out: a published
// folder and photo, a library of one device's root with its folder tree, a
// cached proxy, what is known of a requested original, and the browser's own
// error with its English texts. Plain values; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library-kit/BTOriginalRecords.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/CloudError.hpp"

namespace librarykit {

struct BTRemoteFolder {
    platform::UUID id;
    std::string zoneName;
    std::string displayName;
    std::string displayPath;
    std::string rootName;
    std::string deviceID;
    std::string deviceName;
    std::int64_t photoCount = -1;
    std::int64_t totalBytes = -1;
    std::optional<platform::Date> modifiedAt;

    // The non-empty pieces of displayPath between "/" characters.
    std::vector<std::string> pathComponents() const;

    bool operator==(const BTRemoteFolder&) const = default;
};

struct BTRemotePhoto {
    platform::UUID id;
    platform::UUID folderID;
    std::string zoneName;
    std::string fileName;
    std::string relativePath;
    std::string deviceID;
    std::int64_t byteSize = 0;
    platform::Date fileModifiedAt = platform::Date::fromUnixTime(0);
    std::string contentFingerprint;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<platform::Date> captureDate;
    std::int64_t rating = 0;
    std::optional<std::string> label;
    bool hasProxy = false;
    std::optional<platform::Date> xmpModifiedAt;
    std::optional<platform::Date> modifiedAt;

    bool operator==(const BTRemotePhoto&) const = default;
};

struct BTRemoteTreeNode {
    std::string name;
    std::vector<std::string> components;
    std::optional<BTRemoteFolder> folder;
    std::vector<BTRemoteTreeNode> children;

    // The components joined with "/".
    std::string id() const;

    bool operator==(const BTRemoteTreeNode&) const = default;
};

struct BTRemoteLibrary {
    std::string rootName;
    std::string deviceID;
    std::string deviceName;
    std::vector<BTRemoteFolder> folders;
    std::vector<BTRemoteTreeNode> tree;

    // deviceID + "|" + rootName, nothing escaped.
    std::string id() const { return deviceID + "|" + rootName; }

    bool operator==(const BTRemoteLibrary&) const = default;
};

struct BTRemoteProxy {
    std::filesystem::path url;
    std::int64_t longEdge = 0;
    bool isHDR = false;

    bool operator==(const BTRemoteProxy&) const = default;
};

// What is known of the original of a photo; `waiting` carries the state of
// this device's request (never denied).
struct BTOriginalStatus {
    enum class Kind { waiting, notRequested, ready, denied };
    Kind kind = Kind::notRequested;
    BTOriginalRequestState state = BTOriginalRequestState::pending;  // only for waiting

    static BTOriginalStatus waiting(BTOriginalRequestState state) { return {Kind::waiting, state}; }
    static BTOriginalStatus notRequested() { return {Kind::notRequested}; }
    static BTOriginalStatus ready() { return {Kind::ready}; }
    static BTOriginalStatus denied() { return {Kind::denied}; }

    bool operator==(const BTOriginalStatus& other) const {
        return kind == other.kind && (kind != Kind::waiting || state == other.state);
    }
};

// The errors of the browser's own checks, each about one photo.
struct BTRemoteBrowserError {
    enum class Kind {
        unknownPhoto,
        noPreview,
        noProxy,
        notRequested,
        denied,
        payloadMissing,
        timedOut
    };
    Kind kind = Kind::unknownPhoto;
    platform::UUID photoID;

    // The case's text around the photo's upper-case UUID.
    std::string description() const;

    bool operator==(const BTRemoteBrowserError&) const = default;
};

// Whatever ends a browser operation: its own check, the cloud's error (a
// cancelled wait is the cloud's "operation cancelled"), or a file error.
struct BTRemoteFailure {
    std::variant<BTRemoteBrowserError, platform::cloud::CloudError, platform::FileError> error;

    std::string description() const;
    const BTRemoteBrowserError* browserError() const {
        return std::get_if<BTRemoteBrowserError>(&error);
    }
    const platform::cloud::CloudError* cloudError() const {
        return std::get_if<platform::cloud::CloudError>(&error);
    }
    const platform::FileError* fileError() const {
        return std::get_if<platform::FileError>(&error);
    }
};

template <class T>
using BTRemoteResult = std::expected<T, BTRemoteFailure>;

inline std::unexpected<BTRemoteFailure> remoteFailure(BTRemoteBrowserError::Kind kind,
                                                      const platform::UUID& photoID) {
    return std::unexpected(BTRemoteFailure{BTRemoteBrowserError{kind, photoID}});
}
inline std::unexpected<BTRemoteFailure> remoteFailure(platform::cloud::CloudError error) {
    return std::unexpected(BTRemoteFailure{std::move(error)});
}
inline std::unexpected<BTRemoteFailure> remoteFailure(platform::FileError error) {
    return std::unexpected(BTRemoteFailure{std::move(error)});
}

}  // namespace librarykit
