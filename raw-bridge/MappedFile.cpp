/*
 * Takes the stamp from the open descriptor that is then mapped, so stamp and bytes belong to the
 * same file even if the path is replaced meanwhile. The descriptor can be closed at once because a
 * mapping outlives it. Comparing a later stampOf of the path with the kept stamp reveals a
 * replacement.
 */
#include "raw-bridge/MappedFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/Text.hpp"

namespace rawbridge {

namespace {

MappedFile::Stamp stampOfInfo(const struct stat& info) {
    // Widened before multiplying, so a 32-bit tv_sec cannot overflow: 2 s and 5 ns give
    // 2000000005.
    constexpr std::int64_t second = 1'000'000'000;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            std::int64_t{info.st_mtim.tv_sec} * second + info.st_mtim.tv_nsec,
            std::int64_t{info.st_ctim.tv_sec} * second + info.st_ctim.tv_nsec};
}

}  // namespace

std::optional<MappedFile::Stamp> MappedFile::stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampOfInfo(info);
}

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    // Non-blocking, so a FIFO behind the name is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // A directory also opens read-only; the type check refuses it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto size = static_cast<std::size_t>(info.st_size);
    // mmap rejects a zero length, so an empty file gets a null pointer, which the destructor
    // skips.
    if (size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0, stampOfInfo(info));
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return std::nullopt;
    // One advice a call: read in order, and needed soon (which starts the
    // read-ahead).
    ::madvise(data, size, MADV_SEQUENTIAL);
    ::madvise(data, size, MADV_WILLNEED);
    return MappedFile(static_cast<const std::uint8_t*>(data), size, stampOfInfo(info));
}

// The source is left null and empty, so only one object unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      stamp_(other.stamp_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the pages and keep the dangling pointer.
    if (this != &other) {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        stamp_ = other.stamp_;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::optional<std::string> checkedPath(const char* path) {
    if (!path) return std::nullopt;
    // Copied, so the result does not depend on the caller's buffer.
    std::string text(path, std::strlen(path));
    if (text.empty() || !platform::Text::isValidUTF8(text)) return std::nullopt;
    return text;
}

}  // namespace rawbridge
