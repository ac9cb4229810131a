// quillmarsh-cloud-web: serves the galleries published to the public web
// from a cloud container, read-only, until it is interrupted.
#include <libpq-fe.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "cloud-web/GalleryHttpServer.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace {

// A printf format: its two %u take the connections per client and then the seconds, in the order
// usage() passes them. A literal percent sign added here must be doubled.
constexpr const char* usageText =
    "usage: quillmarsh-cloud-web --sqlite CONTAINER_FOLDER [--listen HOST:PORT]\n"
    "       quillmarsh-cloud-web --postgresql CONNINFO [--listen HOST:PORT]\n"
    "  CONNINFO signs in as a public reader role (cloudctl web-reader add), its\n"
    "  password in a password file (PGPASSFILE or passfile=), never on the command\n"
    "  line.\n"
    "  Serves public galleries at http://HOST:PORT/gallery/ (default 127.0.0.1:8765).\n"
    "  It belongs behind a reverse proxy, which gives other computers TLS and keeps\n"
    "  slow and idle clients off it: each client address holds at most %u\n"
    "  connections here, so keep the proxy's own connections below that. In all it\n"
    "  keeps seven eighths of what its descriptor limit (ulimit -n) leaves, taking\n"
    "  slots from the addresses holding most when they run short, and closes a\n"
    "  connection whose request's head is not whole within %u s.\n";

// `--help` asks for the text on standard output; any other misuse gets it on
// standard error with status 2.
int usage(bool asked = false) {
    // The figures are read from default-constructed options, so the text follows those defaults
    // when they change.
    std::fprintf(asked ? stdout : stderr, usageText,
                 cloudweb::GalleryHttpServer::Options{}.connectionsPerClient,
                 cloudweb::HttpDaemon::Limits{}.requestSeconds);
    return asked ? 0 : 2;
}

// Arguments are visible to every user of the computer: a password among them
// is refused, with where it belongs instead.
bool conninfoWithoutPassword(const std::string& conninfo) {
    // Parsing makes no connection. It splits both the key=value and the URI form into the same
    // option list, so a password is found in either. On failure libpq sets a message that ends in
    // its own newline, or leaves the pointer null when memory ran out.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        std::fprintf(stderr, "quillmarsh-cloud-web: not a PostgreSQL connection string: %s",
                     error ? error : "out of memory\n");
        PQfreemem(error);
        return false;
    }
    bool password = false;
    // The list ends at an entry with a null keyword. Options that the string does not mention have
    // a null value, and an empty "password=" does not count as a password.
    for (auto* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        std::fprintf(stderr,
                     "quillmarsh-cloud-web: give the password in a password file (PGPASSFILE or "
                     "passfile=), not on the command line\n");
    return !password;
}

}  // namespace

// Exits with 2 for misuse, 1 when the store or the server cannot be opened, and 0 after requested
// help or an interruption.
int main(int argc, char** argv) {
    std::string folder;
    std::string conninfo;
    std::string listen = "127.0.0.1:8765";
    // An option takes the next argument whatever it looks like, so "--sqlite --help" names a
    // folder "--help". An option in last place has no value and ends in the usage text. When one
    // is repeated, the last wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sqlite" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else if (arg == "--postgresql" && i + 1 < argc) {
            conninfo = argv[++i];
        } else {
            return usage(arg == "--help" || arg == "-h");
        }
    }
    // The two are equal when both stores were named or neither was; exactly one is needed. An
    // empty value counts as not given.
    if (folder.empty() == conninfo.empty()) return usage();
    auto address = cloudweb::parseListenAddress(listen, 8765);
    if (!address) {
        std::fprintf(stderr, "quillmarsh-cloud-web: not an address to listen on: %s\n",
                     listen.c_str());
        return 2;
    }
    std::shared_ptr<platform::cloud::server::Store> store;
    if (!folder.empty()) {
        auto opened = platform::cloud::server::SqliteStore::openReadOnly(folder);
        if (!opened) {
            std::fprintf(stderr, "quillmarsh-cloud-web: %s\n", opened.error().description.c_str());
            return 1;
        }
        store = *opened;
    } else {
        // Must come before the store is opened, so that a refused string is never used to connect.
        if (!conninfoWithoutPassword(conninfo)) return 2;
        auto opened = platform::cloud::server::PgStore::open(conninfo);
        if (!opened) {
            std::fprintf(stderr, "quillmarsh-cloud-web: cannot read the PostgreSQL container: %s\n",
                         opened.error().description.c_str());
            return 1;
        }
        store = *opened;
    }
    // Interruptions are waited for below, on this thread alone.
    const cloudweb::Interruptions interruptions;

    // Locals are destroyed in reverse order, so the service outlives the server started with it.
    // Keep it declared first.
    cloudweb::GalleryWebService service{cloudweb::PublicGalleryReader(store)};
    auto server = cloudweb::GalleryHttpServer::start(
        service, {address->first, address->second, 4});
    if (!server) {
        std::fprintf(stderr, "quillmarsh-cloud-web: %s\n", server.error().c_str());
        return 1;
    }
    // The port is asked of the running server rather than taken from the parsed address, so the
    // line shows the one in use.
    std::printf("Serving public galleries at %s/gallery/\n",
                cloudweb::httpAddress(address->first, (*server)->port()).c_str());
    // Output to a pipe or file is buffered, and this thread is about to block: without the flush
    // the address could stay unseen until exit.
    std::fflush(stdout);
    interruptions.wait();
    return 0;
}
