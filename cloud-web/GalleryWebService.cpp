/*
 * Turns a gallery request into an answer without touching a socket. handle picks a route by path:
 * the page, its script and style, the JSON listing, one photo asset, or the page for a share link.
 * Gallery data is read through reader_, where a failed read becomes 503 and a missing record 404.
 * Listings are cached in listings_ and reused while the zone's stamp stays the same; that cache is
 * the state requests share, and a mutex guards it. Assets are answered with headers and a
 * description of the blob, whose bytes are streamed later.
 */
#include "cloud-web/GalleryWebService.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cloud-web/GalleryPage.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/UUID.hpp"

namespace cloudweb {
namespace {

using librarykit::BTSchema;
using platform::cloud::AssetContent;

// Lets a page load scripts, styles and images from its own origin only. Inline script and style
// are blocked too, so the page's code has to come from its own addresses.
constexpr std::string_view pagePolicy = "default-src 'self'";
constexpr std::string_view galleryPrefix = "/gallery/";
constexpr std::string_view assetPrefix = "/gallery/asset/";
constexpr std::string_view sharePrefix = "/share/";

std::string environmentName(Environment environment) {
    return environment == Environment::development ? "development" : "production";
}

// The reverse of environmentName, and the two must stay in step: asset addresses are written with
// one and read back with the other.
std::optional<Environment> environmentNamed(std::string_view name) {
    if (name == "production") return Environment::production;
    if (name == "development") return Environment::development;
    return std::nullopt;
}

// A gallery identifier as records are named: a UUID in upper case.
std::optional<std::string> galleryIdentifier(std::string_view text) {
    auto uuid = platform::UUID::parse(text);
    if (!uuid) return std::nullopt;
    // Whichever case a link uses, the same records are found and the same cached listing is used.
    return librarykit::uppercaseUUIDString(*uuid);
}

void addCommonHeaders(WebResponse& response) {
    // Keeps browsers to the declared type instead of guessing one from the bytes, which matters
    // most for assets, whose content comes from publishers.
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

WebResponse textResponse(int status, std::string contentType, std::string body) {
    WebResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    addCommonHeaders(response);
    response.body = std::move(body);
    return response;
}

// Replaces each occurrence of the marker. The inserted value is not searched again, since text has
// already moved past the marker, so a value that contains the marker cannot loop.
std::string replaced(std::string_view text, std::string_view marker, std::string_view value) {
    std::string out;
    for (;;) {
        auto at = text.find(marker);
        out.append(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        out.append(value);
        text.remove_prefix(at + marker.size());
    }
}

// One of our own fixed texts in the message page (never outside input).
WebResponse messagePage(int status, std::string_view title, std::string_view text) {
    // The title goes in first and the result is then searched for "@TEXT@", so a title must not
    // contain that marker. Neither text is escaped; both have to be ready for HTML.
    auto response = textResponse(status, "text/html; charset=utf-8",
                                 replaced(replaced(messagePageHTML(), "@TITLE@", title),
                                          "@TEXT@", text));
    response.headers.emplace_back("Content-Security-Policy", std::string(pagePolicy));
    return response;
}

WebResponse badLink() {
    return messagePage(400, "This gallery link is not valid",
                       "Check that the whole link was copied.");
}

WebResponse notFound() { return messagePage(404, "Not found", "There is nothing at this address."); }

// For a store that could not be read, as opposed to a gallery that is not there: 503 tells the
// client that a later try may work.
WebResponse storeFailure() {
    return messagePage(503, "This gallery cannot be shown right now", "Try again later.");
}

// The gallery and environment a link names: "g" a UUID, "env" absent or "development".
struct GalleryLink {
    std::string galleryID;
    Environment environment = Environment::production;
};

std::optional<GalleryLink> galleryLink(const WebRequest& request) {
    auto g = request.query.find("g");
    if (g == request.query.end()) return std::nullopt;
    auto id = galleryIdentifier(g->second);
    if (!id) return std::nullopt;
    GalleryLink link{*id, Environment::production};
    if (auto env = request.query.find("env"); env != request.query.end()) {
        // Production is named only by leaving "env" out; "env=production" is refused like any
        // other value.
        if (env->second != "development") return std::nullopt;
        link.environment = Environment::development;
    }
    return link;
}

// The address names the blob's content ("v"), so that it changes when the
// photo is sent again and may be kept by browsers for as long as it lives.
std::string assetPath(const GalleryLink& link, const std::string& recordName, std::string_view key,
                      const platform::cloud::Asset& asset) {
    // The path is relative, so on the page at "/gallery/" it leads to "/gallery/asset/...". The
    // four parts before "?" are the ones that asset takes apart again, in the same order. The
    // asset must have content, which callers check first.
    return fmt::format("asset/{}/{}/{}/{}?v={}", environmentName(link.environment), link.galleryID,
                       recordName, key, asset.content()->sha256);
}

nlohmann::json listing(const GalleryLink& link, const PublicGallery& gallery) {
    using Key = BTSchema::GalleryPhotoField;
    nlohmann::json photos = nlohmann::json::array();
    for (const auto& photo : gallery.photos) {
        nlohmann::json assets = nlohmann::json::object();
        // Holds pointers to the photo's optionals, so the assets are not copied. An asset that is
        // absent or has no content is left out of the object, and a client has to expect any of
        // the five to be missing.
        const std::pair<std::string_view, const std::optional<platform::cloud::Asset>*> keyed[] = {
            {Key::thumb, &photo.thumb},         {Key::thumb256, &photo.thumb256},
            {Key::image1024, &photo.image1024}, {Key::image2048, &photo.image2048},
            {Key::image, &photo.image}};
        for (const auto& [key, asset] : keyed)
            if (*asset && (*asset)->content())
                assets[std::string(key)] = assetPath(link, photo.recordName, key, **asset);
        photos.push_back({{"id", photo.recordName},
                          {"filename", photo.filename},
                          {"sortOrder", photo.sortOrder},
                          {"width", photo.width},
                          {"height", photo.height},
                          {"byteSize", photo.byteSize},
                          {"captureDate", photo.captureDate
                                              ? nlohmann::json(photo.captureDate->iso8601())
                                              : nlohmann::json(nullptr)},
                          {"assets", std::move(assets)}});
    }
    const auto& g = gallery.gallery;
    // The cover belongs to the gallery's own record, so its address carries the gallery id where a
    // photo's has the photo's record name. Without a cover the member is still there, as null.
    return {
        {"id", g.galleryID},
        {"title", g.title},
        {"photoCount", g.photoCount},
        {"publishedAt", g.publishedAt.iso8601()},
        {"coverThumb", g.coverThumb && g.coverThumb->content()
                           ? nlohmann::json(assetPath(link, g.galleryID,
                                                      PublicGalleryReader::coverKey, *g.coverThumb))
                           : nlohmann::json(nullptr)},
        {"photos", std::move(photos)}};
}

// The parts are views into path, which must outlive them. "a//b" gives "a", "" and "b"; a slash at
// the very end adds no empty part, and an empty path gives none.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text and fit 64 bits, so "12x", "-1" and a number too large
    // are refused rather than cut short.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One "bytes=" range of a blob of `size` bytes: {offset, length}; none to
// send it whole (no range, several, or one we do not read); {size, 0} when
// no byte of it lies inside.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange(std::string_view header,
                                                                 std::uint64_t size) {
    // For a blob of 1000 bytes, "bytes=0-99" gives {0, 100}, "bytes=900-" gives {900, 100},
    // "bytes=-200" gives {800, 200} and "bytes=1000-" gives {1000, 0}.
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit)) return std::nullopt;
    header.remove_prefix(unit.size());
    if (header.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = header.substr(0, dash);
    auto last = header.substr(dash + 1);
    // Nothing before the dash asks for the last bytes. A count above the size is cut to it, so
    // "bytes=-5000" of 1000 bytes is the whole blob as {0, 1000}. "bytes=-" has no count and is
    // ignored.
    if (first.empty()) {
        auto suffix = number(last);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return std::pair{size, std::uint64_t{0}};
        auto length = std::min(*suffix, size);
        return std::pair{size - length, length};
    }
    auto start = number(first);
    if (!start) return std::nullopt;
    if (*start >= size) return std::pair{size, std::uint64_t{0}};
    // size is at least 1 here, because with size 0 every start was answered above, so the
    // subtraction cannot wrap.
    std::uint64_t end = size - 1;
    if (!last.empty()) {
        auto given = number(last);
        if (!given || *given < *start) return std::nullopt;
        // An end past the blob is cut to its last byte: "bytes=900-5000" of 1000 bytes gives {900,
        // 100}.
        end = std::min(*given, size - 1);
    }
    return std::pair{*start, end - *start + 1};
}

// Looks for tag, quotes included, in the comma-separated list of an If-None-Match header. For
// W/"abc", "def" both "abc" and "def" match; an empty header matches nothing.
bool tagMatches(std::string_view header, std::string_view tag) {
    while (!header.empty()) {
        auto comma = header.find(',');
        auto item = header.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // The weak mark is dropped because If-None-Match compares weakly: a cache may have
        // weakened the tag on the way.
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

// A share link's token: base64url, as links are made.
bool isShareToken(std::string_view token) {
    // "/" is not among the characters, so a path that goes on after the token is refused as well.
    return token.size() >= 16 && token.size() <= 64 &&
           std::ranges::all_of(token, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

// The store is not asked, so the page looks the same whether or not the share exists; the program
// that opens the link has to find out.
WebResponse sharePage(std::string_view token) {
    // The token is checked above to hold only letters, digits, "-" and "_".
    const std::string link = fmt::format("quillmarsh-cloud://local/share/{}", token);
    auto response = textResponse(
        200, "text/html; charset=utf-8",
        replaced(replaced(messagePageHTML(), "@TITLE@", "This link opens in Quillmarsh"),
                 "@TEXT@",
                 fmt::format("A gallery or folder shared through this link opens in the "
                             "Quillmarsh program. With the program installed, "
                             "<a href=\"{}\">open the link in Quillmarsh</a>.",
                             link)));
    response.headers.emplace_back("Content-Security-Policy", std::string(pagePolicy));
    return response;
}

}  // namespace

// Header names are compared without regard to case, and the first match is returned. The pointer
// leads into headers and holds only until that list changes or the response is gone.
const std::string* WebResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return &value;
    return nullptr;
}

// Judges by the leading bytes alone, never by a name or declared type. The furthest test ends at
// byte 12, so the 16 bytes that asset reads are enough.
std::optional<std::string> sniffImageType(std::span<const std::uint8_t> head) {
    auto starts = [&](std::size_t at, std::string_view bytes) {
        // The size is checked before the comparison, so a blob shorter than a signature just does
        // not match.
        return head.size() >= at + bytes.size() &&
               std::memcmp(head.data() + at, bytes.data(), bytes.size()) == 0;
    };
    if (starts(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts(0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts(0, "RIFF") && starts(8, "WEBP")) return "image/webp";
    // ISO media files begin with a four-byte box size, then "ftyp" and the main brand at byte 8.
    // Video files share that layout, so the brand decides, and one not listed yields no image
    // type.
    if (starts(4, "ftyp")) {
        for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1",
                                       "msf1"})
            if (starts(8, brand)) return "image/heic";
    }
    return std::nullopt;
}

WebResponse GalleryWebService::handle(const WebRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") {
        auto response = textResponse(405, "text/plain; charset=utf-8", "Only GET and HEAD\n");
        response.headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    const std::string_view path = request.path;
    // The page is matched by equality, not as a prefix, so the longer addresses under "/gallery/"
    // reach their own branches below.
    if (path == galleryPrefix) return galleryPage(request);
    if (path == "/gallery/api") return galleryListing(request);
    if (path == "/gallery/gallery.js") {
        auto response = textResponse(200, "text/javascript; charset=utf-8",
                                     std::string(galleryPageScript()));
        // "no-cache" lets browsers keep the file but makes them ask before using it again. The
        // address carries no version, so a long life would leave old scripts running with a newer
        // page.
        response.headers.emplace_back("Cache-Control", "no-cache");
        return response;
    }
    if (path == "/gallery/gallery.css") {
        auto response =
            textResponse(200, "text/css; charset=utf-8", std::string(galleryPageStyle()));
        response.headers.emplace_back("Cache-Control", "no-cache");
        return response;
    }
    if (path.starts_with(assetPrefix)) return asset(request);
    if (path.starts_with(sharePrefix)) {
        auto token = path.substr(sharePrefix.size());
        // A malformed token is not reported as such; it falls through to the same 404 as an
        // unknown address.
        if (isShareToken(token)) return sharePage(token);
    }
    return notFound();
}

// The page's text is the same for each gallery. The store is asked only so that a gallery that is
// gone gets a 404 instead of a page with nothing to show.
WebResponse GalleryWebService::galleryPage(const WebRequest& request) const {
    auto link = galleryLink(request);
    if (!link) return badLink();
    auto known = reader_.hasGallery(link->environment, link->galleryID);
    // The result has two layers: an outer failure means the store could not be read, while an
    // inner false means it was read and has no such gallery.
    if (!known) return storeFailure();
    if (!*known)
        return messagePage(404, goneText,
                           "It was withdrawn by the person who published it, or the link is "
                           "incomplete.");
    auto response = textResponse(200, "text/html; charset=utf-8", std::string(galleryPageHTML()));
    response.headers.emplace_back("Content-Security-Policy", std::string(pagePolicy));
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

namespace {

WebResponse listingResponse(const std::string& body) {
    auto response = textResponse(200, "application/json", body);
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

}  // namespace

std::shared_ptr<const std::string> GalleryWebService::Listings::find(
    const std::pair<Environment, std::string>& key, const PublicZoneStamp& stamp) {
    std::lock_guard guard(lock);
    const auto found = entries.find(key);
    // An entry with another stamp counts as missing but is left in place; keep replaces it once
    // the fresh listing is made.
    if (found == entries.end() || !(found->second.stamp == stamp)) return nullptr;
    found->second.lastUse = ++uses;
    // The caller shares ownership of the text, so it stays whole even if another thread drops the
    // entry right after the lock is released.
    return found->second.body;
}

void GalleryWebService::Listings::keep(std::pair<Environment, std::string> key,
                                       const PublicZoneStamp& stamp,
                                       std::shared_ptr<const std::string> body) {
    std::lock_guard guard(lock);
    // Finds the gallery's old entry or makes an empty one, whose body is null.
    Entry& entry = entries[std::move(key)];
    // bytes is kept equal to the sum of the sizes of all bodies held, so a replaced body is taken
    // off before the new one is added. The size must be read before the body is moved into the
    // entry below.
    if (entry.body) bytes -= entry.body->size();
    bytes += body->size();
    entry = {stamp, std::move(body), ++uses};
    // Drops the least recently used listings until the rest fit. With a limit of 100 and bodies of
    // 40, 50 and a new 30, the total of 120 falls to 80 when the oldest, of 40, goes. The new
    // entry has the highest use number, so it is never picked while another remains; alone it
    // stays even above the limit.
    while (bytes > maxBytes && entries.size() > 1) {
        auto oldest = std::ranges::min_element(
            entries, {}, [](const auto& pair) { return pair.second.lastUse; });
        bytes -= oldest->second.body->size();
        entries.erase(oldest);
    }
}

// Errors are JSON here, not pages, since the caller is a script. No lock is held while the store
// is read, so two requests may build the same listing at once; the later keep then replaces the
// earlier one.
WebResponse GalleryWebService::galleryListing(const WebRequest& request) const {
    auto link = galleryLink(request);
    if (!link) return textResponse(400, "application/json", R"({"error":"invalid link"})");
    std::pair key{link->environment, link->galleryID};
    // The listing made under the zone's present stamp holds: no record of
    // the zone was written since.
    auto stamp = reader_.zoneStamp(link->environment);
    if (!stamp) return textResponse(503, "application/json", R"({"error":"unavailable"})");
    // A zone without a stamp cannot vouch for a cached listing, so the gallery is read from the
    // store.
    if (*stamp)
        if (auto known = listings_->find(key, **stamp)) return listingResponse(*known);
    auto gallery = reader_.gallery(link->environment, link->galleryID);
    if (!gallery) return textResponse(503, "application/json", R"({"error":"unavailable"})");
    if (!*gallery)
        return textResponse(404, "application/json",
                            nlohmann::json{{"error", goneText}}.dump());
    // Texts that are not UTF-8 are shown with replacement characters rather
    // than failing the listing.
    auto body = std::make_shared<const std::string>(
        listing(*link, **gallery).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Kept under the stamp that came with the gallery, not the one asked for above, as the zone
    // may have been written between the two reads. The key is moved only here, at its last use.
    listings_->keep(std::move(key), (*gallery)->stamp, body);
    return listingResponse(*body);
}

WebResponse GalleryWebService::asset(const WebRequest& request) const {
    // /gallery/asset/<env>/<gallery>/<record>/<key>
    auto parts = segments(std::string_view(request.path).substr(assetPrefix.size()));
    // Fewer or more parts cannot name an asset. The environment is written out in full here,
    // unlike in a gallery link, so "production" is accepted.
    if (parts.size() != 4) return notFound();
    auto environment = environmentNamed(parts[0]);
    auto galleryID = galleryIdentifier(parts[1]);
    if (!environment || !galleryID) return notFound();
    // Photo record names are UUIDs too, in the case they were made in.
    const std::string recordName(parts[2]);
    // The record name and key are passed on as received; the reader decides whether this gallery
    // has such an asset.
    auto content = reader_.asset(*environment, *galleryID, recordName, parts[3]);
    if (!content) return storeFailure();
    if (!*content) return notFound();
    const AssetContent& blob = **content;

    // Just the start of the blob is read, to learn its type before any header is sent. It also
    // shows early that the blob exists, while a 404 can still be given.
    std::vector<std::uint8_t> head;
    auto sniffed = reader_.readBlob(
        *environment, blob.sha256,
        [&](std::span<const std::uint8_t> bytes) -> platform::cloud::Result<void> {
            head.insert(head.end(), bytes.begin(), bytes.end());
            return {};
        },
        {0, 16});
    if (!sniffed) {
        // A record whose blob is gone from the store will not be mended by trying again soon, so
        // it is a 404; other failures are a 503.
        return sniffed.error().code == platform::cloud::CloudErrorCode::assetFileNotFound
                   ? notFound()
                   : storeFailure();
    }

    WebResponse response;
    // The content's hash serves as the tag, quoted as HTTP requires. It is set before the branches
    // below, so the 304, 206 and 416 answers carry it and the caching headers too.
    const std::string tag = "\"" + blob.sha256 + "\"";
    response.headers.emplace_back("ETag", tag);
    // Only an address that names this content stays valid for good.
    const auto version = request.query.find("v");
    // A link with an older hash still gets the present content, but marked "no-cache", so the old
    // address is not tied to it for a year.
    const bool named = version != request.query.end() && version->second == blob.sha256;
    response.headers.emplace_back("Cache-Control",
                                  named ? "public, max-age=31536000, immutable" : "no-cache");
    // Should a browser open the asset as a document of its own, the sandbox keeps script in it
    // from running.
    response.headers.emplace_back("Content-Security-Policy", "sandbox");
    response.headers.emplace_back("Accept-Ranges", "bytes");
    addCommonHeaders(response);
    if (auto type = sniffImageType(head)) {
        response.headers.emplace_back("Content-Type", *type);
    } else {
        // Whatever else a public record holds (markup, script) is only ever a download.
        response.headers.emplace_back("Content-Type", "application/octet-stream");
        response.headers.emplace_back("Content-Disposition", "attachment");
    }
    // Comes before the range on purpose: a client that already holds this content needs no part of
    // it, so the 304 goes out without a blob.
    if (request.ifNoneMatch && tagMatches(*request.ifNoneMatch, tag)) {
        response.status = 304;
        return response;
    }
    // Starts out as the whole blob and is narrowed only by a range that could be read; a range
    // header that byteRange ignores gets everything.
    BlobBody body{*environment, blob.sha256, 0, blob.size};
    if (request.range) {
        if (auto range = byteRange(*request.range, blob.size)) {
            // A length of 0 means that no byte asked for exists. The 416 names the blob's size, so
            // the client can ask again within it.
            if (range->second == 0) {
                response.status = 416;
                response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", blob.size));
                return response;
            }
            response.status = 206;
            body.offset = range->first;
            body.length = range->second;
            // The last position is inclusive, hence the - 1: offset 900 and length 100 of 1000
            // bytes are written "bytes 900-999/1000".
            response.headers.emplace_back(
                "Content-Range", fmt::format("bytes {}-{}/{}", body.offset,
                                             body.offset + body.length - 1, blob.size));
        }
    }
    // Only the place and length of the bytes are handed on. The length comes from the record, so a
    // blob that turns out shorter breaks off the answer while it is being streamed.
    response.blob = body;
    return response;
}

}  // namespace cloudweb
