// quillmarsh-cloud-web: serves the galleries published to the public web
// from a cloud container, read-only, until it is interrupted.
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "cloud-web/GalleryHttpServer.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quillmarsh-cloud-web --sqlite CONTAINER_FOLDER [--listen HOST:PORT]\n"
                 "  Serves public galleries at http://HOST:PORT/gallery/ (default "
                 "127.0.0.1:8765);\n"
                 "  put a TLS reverse proxy in front of it for other computers.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string listen = "127.0.0.1:8765";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sqlite" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else if (arg == "--postgresql") {
            std::fprintf(stderr,
                         "quillmarsh-cloud-web: PostgreSQL containers are not served yet: the "
                         "store has no read-only role for public records\n");
            return 2;
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();
    auto address = cloudweb::parseListenAddress(listen, 8765);
    if (!address) {
        std::fprintf(stderr, "quillmarsh-cloud-web: not an address to listen on: %s\n",
                     listen.c_str());
        return 2;
    }
    auto store = platform::cloud::server::SqliteStore::openReadOnly(folder);
    if (!store) {
        std::fprintf(stderr, "quillmarsh-cloud-web: %s\n", store.error().description.c_str());
        return 1;
    }
    // Interruptions are waited for below, on this thread alone.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    cloudweb::GalleryWebService service{cloudweb::PublicGalleryReader(*store)};
    auto server = cloudweb::GalleryHttpServer::start(
        service, {address->first, address->second, 4});
    if (!server) {
        std::fprintf(stderr, "quillmarsh-cloud-web: %s\n", server.error().c_str());
        return 1;
    }
    const bool v6 = address->first.find(':') != std::string::npos;
    std::printf("Serving public galleries at http://%s%s%s:%u/gallery/\n", v6 ? "[" : "",
                address->first.c_str(), v6 ? "]" : "", static_cast<unsigned>((*server)->port()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    return 0;
}
