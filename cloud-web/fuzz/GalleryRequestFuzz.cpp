// libFuzzer target: the gallery service's answer to any request, over a
// container with no galleries (the routes, the query, ranges and entity tags
// are read before any record). The input is the request's lines: method,
// path, "If-None-Match", "Range", then "name=value" query lines. It must never
// crash, and every answer has a status of HTTP's.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cloud-web/GalleryWebService.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

namespace {

const cloudweb::GalleryWebService* service() {
    static const cloudweb::GalleryWebService* made = [] {
        auto store =
            platform::cloud::server::SqliteStore::open(platform::fuzz::inputFolder() / "container");
        if (!store) std::abort();
        return new cloudweb::GalleryWebService(cloudweb::PublicGalleryReader(*store));
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    cloudweb::WebRequest request;
    std::string line;
    std::getline(lines, request.method);
    std::getline(lines, request.path);
    if (std::getline(lines, line) && !line.empty()) request.ifNoneMatch = line;
    if (std::getline(lines, line) && !line.empty()) request.range = line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        request.query[line.substr(0, equals)] =
            equals == std::string::npos ? std::string() : line.substr(equals + 1);
    }
    const cloudweb::WebResponse response = service()->handle(request);
    if (response.status < 100 || response.status > 599) std::abort();
    return 0;
}
