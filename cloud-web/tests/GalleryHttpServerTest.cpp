#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cloud-web/GalleryHttpServer.hpp"
#include "cloud-web/tests/PublishedGalleryFixture.hpp"

extern char** environ;

namespace cloudweb {
namespace {

using testing::PublishedGalleries;

struct HttpServerReply {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

std::size_t httpServerCollectBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::size_t httpServerCollectHeader(char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

// The published galleries and a client of the address in `base`.
class GalleryHttpClientBase {
protected:
    // The service on a loopback port of its own.
    void serve() {
        service = std::make_unique<GalleryWebService>(galleries.service());
        auto started = GalleryHttpServer::start(*service, {"127.0.0.1", 0, 2});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        base = "http://127.0.0.1:" + std::to_string(server->port());
    }

    HttpServerReply fetch(const std::string& path, const std::string& method = "GET",
                          const std::string& range = "") const {
        HttpServerReply reply;
        CURL* curl = curl_easy_init();
        const std::string url = base + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, httpServerCollectBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, httpServerCollectHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        if (method == "HEAD")
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else if (method != "GET")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        const CURLcode code = curl_easy_perform(curl);
        EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code) << " " << path;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_easy_cleanup(curl);
        return reply;
    }

    std::string galleryQuery(const char* id) const { return std::string("?g=") + id; }

    PublishedGalleries galleries;
    std::unique_ptr<GalleryWebService> service;
    std::unique_ptr<GalleryHttpServer> server;
    std::string base;
};

class GalleryHttpServerTest : public GalleryHttpClientBase, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(galleries.SetUp(platform::cloud::testing::Backend::sqlite))
            << "the galleries could not be published";
        serve();
    }
};

TEST_F(GalleryHttpServerTest, ServesThePageTheListingAndTheImagesOverHTTP) {
    const auto page = fetch("/gallery/" + galleryQuery(PublishedGalleries::publicID));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("content-security-policy"), "default-src 'self'");
    EXPECT_NE(page.body.find("<script src=\"gallery.js\" defer></script>"), std::string::npos);

    const auto listing = fetch("/gallery/api" + galleryQuery(PublishedGalleries::publicID));
    ASSERT_EQ(listing.status, 200);
    EXPECT_EQ(listing.headers.at("content-type"), "application/json");
    const auto json = nlohmann::json::parse(listing.body);
    EXPECT_EQ(json["title"], PublishedGalleries::title);

    const std::string image = "/gallery/" + json["photos"][0]["assets"]["image"].get<std::string>();
    const std::string bytes = galleries.bytesOf(PublishedGalleries::photoNames[0], "image", 0);
    const auto whole = fetch(image);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(whole.headers.at("content-type"), "image/jpeg");
    EXPECT_EQ(whole.headers.at("etag"), "\"" + galleries.sha(bytes) + "\"");
    EXPECT_EQ(whole.headers.at("x-content-type-options"), "nosniff");

    const auto part = fetch(image, "GET", "3-6");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, bytes.substr(3, 4));
    EXPECT_EQ(part.headers.at("content-range"),
              "bytes 3-6/" + std::to_string(bytes.size()));

    const auto head = fetch(image, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.headers.at("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(head.headers.at("etag"), whole.headers.at("etag"));
}

TEST_F(GalleryHttpServerTest, PrivateAndForeignRecordsAreNotFoundOverHTTP) {
    const auto gone = fetch("/gallery/" + galleryQuery(PublishedGalleries::privateID));
    EXPECT_EQ(gone.status, 404);
    EXPECT_NE(gone.body.find("This gallery no longer exists"), std::string::npos);
    EXPECT_EQ(fetch("/gallery/api" + galleryQuery(PublishedGalleries::privateID)).status, 404);
    EXPECT_EQ(fetch(std::string("/gallery/asset/production/") + PublishedGalleries::privateID +
                    "/" + PublishedGalleries::privatePhotoName + "/image")
                  .status,
              404);
    EXPECT_EQ(fetch(std::string("/gallery/asset/production/") + PublishedGalleries::publicID +
                    "/" + PublishedGalleries::injectedName + "/image")
                  .status,
              404);
    EXPECT_EQ(fetch("/gallery/?g=%3Cscript%3E").status, 400);
    EXPECT_EQ(fetch("/gallery/", "DELETE").status, 405);
}

// A TCP connection to the loopback server from the loopback address `source`; -1 when none.
int connectFrom(const char* source, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    remote.sin_port = htons(port);
    // A bound on a faulty server's silence, not a wait the test relies on.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a status line answers a request on the connection before the server closes it.
bool answered(int fd, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return false;
    std::string got;
    char buffer[256];
    while (got.size() < 9) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got.starts_with("HTTP/1.1 ");
}

// Connections that hold their slot without a request: one address gets its
// share and no more, and other addresses are still answered meanwhile.
TEST_F(GalleryHttpServerTest, OneClientAddressHoldsABoundedNumberOfConnections) {
    GalleryHttpServer::Options options{"127.0.0.1", 0, 2};
    options.connectionsPerClient = 4;
    auto started = GalleryHttpServer::start(*service, options);
    ASSERT_TRUE(started) << started.error();
    const auto port = (*started)->port();
    std::vector<int> held;
    for (int i = 0; i < 7; ++i) {
        held.push_back(connectFrom("127.0.0.1", port));
        ASSERT_GE(held.back(), 0);
    }
    const std::string page = "/gallery/" + galleryQuery(PublishedGalleries::publicID);
    int other = connectFrom("127.0.0.2", port);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(answered(other, page));
    int served = 0;
    for (int fd : held) served += answered(fd, page) ? 1 : 0;
    EXPECT_EQ(served, 4);
    for (int fd : held) ::close(fd);
    ::close(other);
}

TEST(GalleryListenAddress, ParsesHostAndPort) {
    using Parsed = std::optional<std::pair<std::string, std::uint16_t>>;
    EXPECT_EQ(parseListenAddress("127.0.0.1:9000", 8765), Parsed({"127.0.0.1", 9000}));
    EXPECT_EQ(parseListenAddress("0.0.0.0", 8765), Parsed({"0.0.0.0", 8765}));
    EXPECT_EQ(parseListenAddress("[::1]:80", 8765), Parsed({"::1", 80}));
    EXPECT_EQ(parseListenAddress("::1", 8765), Parsed({"::1", 8765}));
    for (const char* bad : {"", ":80", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:70000", "[::1",
                            "[::1]x"})
        EXPECT_FALSE(parseListenAddress(bad, 8765)) << bad;
}

// The program itself: serves the container it is given, read-only, until
// it is asked to stop.
class GalleryServiceProgramTest
    : public GalleryHttpClientBase,
      public ::testing::TestWithParam<platform::cloud::testing::Backend> {
protected:
    void SetUp() override {
        if (galleries.SetUp(GetParam())) return;
        if (HasFailure()) FAIL() << "the galleries could not be published";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
};

TEST_P(GalleryServiceProgramTest, ServesAContainerUntilItIsStopped) {
    using platform::cloud::testing::Backend;
    const std::string program = QM_CLOUD_WEB_PROGRAM;
    const auto folder = galleries.cloud->folder() / "server";
    std::vector<std::string> arguments = {program, "--listen", "127.0.0.1:0"};
    if (GetParam() == Backend::sqlite) {
        arguments.insert(arguments.end(), {"--sqlite", folder.string()});
    } else {
        // Signed in as a public reader, its password in a file as the program asks.
        auto conninfo = galleries.cloud->publicReaderConninfo();
        ASSERT_TRUE(conninfo);
        const auto at = conninfo->find(" password=");
        ASSERT_NE(at, std::string::npos);
        // The last user= is the reader's (the administrator's comes first).
        const auto named = conninfo->rfind(" user=");
        const auto user = conninfo->substr(named + 6, at - named - 6);
        const auto passfile = galleries.cloud->folder() / "web.pass";
        std::ofstream(passfile) << "*:*:*:" << user << ":" << conninfo->substr(at + 10) << "\n";
        std::filesystem::permissions(passfile, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write);
        arguments.insert(arguments.end(), {"--postgresql", conninfo->substr(0, at) +
                                                               " passfile=" + passfile.string()});
    }
    // What the file and its log hold; a reader changes neither.
    auto sizes = [&] {
        if (GetParam() != Backend::sqlite) return std::pair<std::uintmax_t, std::uintmax_t>{};
        return std::pair{std::filesystem::file_size(folder / "container.sqlite"),
                         std::filesystem::file_size(folder / "container.sqlite-wal")};
    };
    const auto sizesBefore = sizes();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Its first line names the address it listens on.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "Serving public galleries at http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    const std::string port = line.substr(prefix.size(), line.find('/', prefix.size()) - prefix.size());
    base = "http://127.0.0.1:" + port;
    EXPECT_EQ(fetch("/gallery/" + galleryQuery(PublishedGalleries::publicID)).status, 200);
    EXPECT_EQ(fetch("/gallery/" + galleryQuery(PublishedGalleries::privateID)).status, 404);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sizes(), sizesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, GalleryServiceProgramTest,
    ::testing::Values(platform::cloud::testing::Backend::sqlite,
                      platform::cloud::testing::Backend::postgresql),
    [](const auto& info) { return platform::cloud::testing::backendName(info.param); });

TEST(GalleryServiceProgram, RefusesAPasswordOnItsCommandLine) {
    const std::string program = QM_CLOUD_WEB_PROGRAM;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{program, "--postgresql", "host=/tmp user=x password=secret"},
          std::vector<std::string>{program},
          std::vector<std::string>{program, "--sqlite", "/a", "--postgresql", "host=/tmp"}}) {
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments.back();
    }
}

// Runs a program with an argument vector, its standard output into a file.
int galleryBrowserRun(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GalleryServiceProgram, HelpSaysItBelongsBehindAReverseProxy) {
    const std::string output = ::testing::TempDir() + "cloud-web-help-" + std::to_string(getpid());
    ASSERT_EQ(galleryBrowserRun({QM_CLOUD_WEB_PROGRAM, "--help"}, output), 0);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(output.c_str());
    EXPECT_NE(text.find("behind a reverse proxy"), std::string::npos) << text;
    EXPECT_NE(text.find("at most 32\n  connections"), std::string::npos) << text;
}

// The page in a real browser: its script fetches the listing, puts the title
// in as text (the markup in it shows as characters) and lays out the photos.
class GalleryBrowserSlow : public GalleryHttpServerTest {};

TEST_F(GalleryBrowserSlow, HeadlessChromiumShowsTheGalleryWithItsTitleAsText) {
    const std::string chromium = "/usr/bin/chromium";
    if (access(chromium.c_str(), X_OK) != 0) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "chromium is not installed (scripts/deps)";
        GTEST_SKIP() << "chromium is not installed";
    }
    const auto profile = galleries.cloud->folder() / "chromium-profile";
    const std::string url = base + "/gallery/" + galleryQuery(PublishedGalleries::publicID);
    const std::vector<std::string> common = {chromium,
                                             "--headless",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--no-first-run",
                                             "--hide-scrollbars",
                                             "--user-data-dir=" + profile.string(),
                                             "--window-size=1200,800",
                                             "--virtual-time-budget=15000"};
    auto dumpArguments = common;
    dumpArguments.push_back("--dump-dom");
    dumpArguments.push_back(url);
    const auto dom = galleries.cloud->folder() / "dom.html";
    ASSERT_EQ(galleryBrowserRun(dumpArguments, dom.string()), 0);
    std::stringstream text;
    text << std::ifstream(dom).rdbuf();
    const std::string shown = text.str();
    EXPECT_NE(shown.find("<h1 id=\"title\">&lt;script&gt;alert('x')&lt;/script&gt; &amp; Trip</h1>"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("3 photos"), std::string::npos);
    EXPECT_EQ(shown.find("<script>alert"), std::string::npos);
    std::size_t figures = 0;
    for (auto at = shown.find("<figure"); at != std::string::npos; at = shown.find("<figure", at + 1))
        ++figures;
    EXPECT_EQ(figures, 3u);

    const std::string png = std::string(QM_BINARY_DIR) + "/cloud-web-gallery.png";
    auto shotArguments = common;
    shotArguments.push_back("--screenshot=" + png);
    shotArguments.push_back(url);
    ASSERT_EQ(galleryBrowserRun(shotArguments, "/dev/null"), 0);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace cloudweb
