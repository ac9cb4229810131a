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
    // None when the file cannot be opened or mapped; an empty file maps to an
    // empty span.
    static std::optional<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The C entry points' path check: not null, not empty, valid UTF-8.
std::optional<std::string> checkedPath(const char* path);

}  // namespace rawbridge
