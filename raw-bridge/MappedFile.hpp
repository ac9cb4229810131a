// A whole file mapped read-only, with the advice that it is read soon and in
// order. Owns the mapping; movable, not copyable. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rawbridge {

class MappedFile {
public:
    // What tells one version of a file from another: device, inode, size and
    // the modification and change times.
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Stamp&) const = default;
    };

    // None when the file cannot be opened or mapped; an empty file maps to an
    // empty span.
    static std::optional<MappedFile> open(const std::string& path);
    // The stamp of the file at path now; none when it cannot be read.
    static std::optional<Stamp> stampOf(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // The file's stamp when it was opened.
    const Stamp& stamp() const { return stamp_; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size, Stamp stamp)
        : data_(data), size_(size), stamp_(stamp) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    Stamp stamp_;
};

// The C entry points' path check: not null, not empty, valid UTF-8.
std::optional<std::string> checkedPath(const char* path);

}  // namespace rawbridge
