#include "platform/cloud/AssetCache.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <vector>

#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"

namespace platform::cloud {

AssetCache::AssetCache(std::filesystem::path folder, BlobFile blobFile, const Clock& clock)
    : folder_(std::move(folder)), blobFile_(std::move(blobFile)), clock_(clock) {}

Result<URL> AssetCache::materialize(const Asset& asset, Stop stop, const Progress& progress) const {
    auto content = asset.content();
    if (!content || content->sha256.size() != 64 ||
        content->sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        return fail(CloudErrorCode::assetFileNotFound);
    // The blob must still be readable even when a copy is cached.
    auto source = blobFile_(asset);
    if (!source) return std::unexpected(source.error());
    auto cached = folder_ / content->sha256;
    std::error_code ec;
    if (std::filesystem::is_regular_file(cached, ec)) {
        ::utime(cached.c_str(), nullptr);
        if (progress) progress(1.0);
        return URL::fileURL(cached.string());
    }
    std::filesystem::create_directories(folder_, ec);
    auto part = folder_ / (content->sha256 + "." + UUID::random().string().substr(0, 8) + ".part");
    std::ifstream in(*source, std::ios::binary);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!in) return fail(CloudErrorCode::assetFileNotFound);
    if (!out) return fail(CloudErrorCode::internalError, "Cannot write the asset cache");
    SHA256 hash;
    std::vector<char> buffer(1 << 20);
    std::uint64_t received = 0;
    while (in) {
        if (stop.stop_requested()) {
            out.close();
            std::filesystem::remove(part, ec);
            return fail(CloudErrorCode::operationCancelled);
        }
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        hash.update(std::string_view(buffer.data(), n));
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        received += n;
        if (progress && content->size > 0)
            progress(
                std::min(1.0, static_cast<double>(received) / static_cast<double>(content->size)));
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
