#include "platform/cloud/AssetCache.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <vector>

#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"

namespace platform::cloud {

AssetCache::AssetCache(std::filesystem::path folder, BlobReader readBlob, const Clock& clock)
    : folder_(std::move(folder)), readBlob_(std::move(readBlob)), clock_(clock) {}

Result<URL> AssetCache::materialize(const Asset& asset, Stop stop, const Progress& progress) const {
    auto content = asset.content();
    if (!content || content->sha256.size() != 64 ||
        content->sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        return fail(CloudErrorCode::assetFileNotFound);
    auto cached = folder_ / content->sha256;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const bool alreadyCached = std::filesystem::is_regular_file(cached, ec);
    auto part = folder_ / (content->sha256 + "." + UUID::random().string().substr(0, 8) + ".part");
    std::ofstream out;
    if (!alreadyCached) {
        out.open(part, std::ios::binary | std::ios::trunc);
        if (!out) return fail(CloudErrorCode::internalError, "Cannot write the asset cache");
    }
    SHA256 hash;
    std::uint64_t received = 0;
    bool readable = false;
    // The blob must still be readable even when a copy is cached; its first
    // chunk proves that, and the cached copy saves the rest.
    auto read = readBlob_(asset, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        readable = true;
        if (stop.stop_requested() || alreadyCached) return fail(CloudErrorCode::operationCancelled);
        hash.update(bytes);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        received += bytes.size();
        if (progress && content->size > 0)
            progress(
                std::min(1.0, static_cast<double>(received) / static_cast<double>(content->size)));
        return {};
    });
    if (alreadyCached && (read || readable)) {
        ::utime(cached.c_str(), nullptr);
        if (progress) progress(1.0);
        return URL::fileURL(cached.string());
    }
    if (!read) {
        out.close();
        std::filesystem::remove(part, ec);
        return std::unexpected(read.error());
    }
    out.close();
    if (!out || SHA256::hexDigest(hash.finalize()) != content->sha256 ||
        received != content->size) {
        std::filesystem::remove(part, ec);
        return fail(CloudErrorCode::assetFileNotFound);
    }
    std::filesystem::rename(part, cached, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return fail(CloudErrorCode::internalError, "Cannot write the asset cache");
    }
    if (progress) progress(1.0);
    return URL::fileURL(cached.string());
}

void AssetCache::prune(double days) const {
    std::error_code ec;
    const double cutoff = clock_.now().unixTime() - days * 86400.0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0) continue;
        if (static_cast<double>(info.st_mtime) < cutoff) std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace platform::cloud
