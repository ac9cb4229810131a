// What the public gallery service answers, apart from HTTP itself: the
// gallery page with its script and style, the JSON listing of one public
// gallery, the blobs of its assets (entity tag, byte ranges, a type told by
// their bytes alone) and the page behind a share link. Requests are plain
// values, so tests drive it without a socket. Thread-safe: beyond its reader
// it keeps only the listings it made, each under the public zone's stamp it
// was read under and answered again while that stamp stands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cloud-web/PublicGalleryReader.hpp"

namespace cloudweb {

struct WebRequest {
    std::string method;  // "GET", "HEAD", …
    std::string path;    // decoded, without the query
    std::map<std::string, std::string> query;
    std::optional<std::string> ifNoneMatch;
    std::optional<std::string> range;
};

// Bytes of one blob to stream after the headers.
struct BlobBody {
    Environment environment = Environment::production;
    std::string sha256;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct WebResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<BlobBody> blob;  // in place of `body`

    const std::string* header(std::string_view name) const;
};

// "image/jpeg", "image/png", "image/heic", "image/webp"; none for any other bytes.
std::optional<std::string> sniffImageType(std::span<const std::uint8_t> head);

class GalleryWebService {
public:
    explicit GalleryWebService(PublicGalleryReader reader)
        : reader_(std::move(reader)), listings_(std::make_unique<Listings>()) {}

    WebResponse handle(const WebRequest& request) const;
    const PublicGalleryReader& reader() const { return reader_; }

    // The text an unknown or withdrawn gallery shows.
    static constexpr std::string_view goneText = "This gallery no longer exists";

private:
    WebResponse galleryPage(const WebRequest& request) const;
    WebResponse galleryListing(const WebRequest& request) const;
    WebResponse asset(const WebRequest& request) const;

    // The listings made, by environment and gallery, the least recently
    // answered dropped past `maxBytes` of their bodies together.
    struct Listings {
        static constexpr std::size_t maxBytes = 64u << 20;
        struct Entry {
            PublicZoneStamp stamp;
            std::shared_ptr<const std::string> body;
            std::uint64_t lastUse = 0;
        };
        std::shared_ptr<const std::string> find(const std::pair<Environment, std::string>& key,
                                                const PublicZoneStamp& stamp);
        void keep(std::pair<Environment, std::string> key, const PublicZoneStamp& stamp,
                  std::shared_ptr<const std::string> body);

        std::mutex lock;
        std::map<std::pair<Environment, std::string>, Entry> entries;  // lock
        std::size_t bytes = 0;                                         // lock
        std::uint64_t uses = 0;                                        // lock
    };

    PublicGalleryReader reader_;
    std::unique_ptr<Listings> listings_;
};

}  // namespace cloudweb
