/*
 * Tests the gallery web server over real loopback connections, both inside the test process and as
 * the separate program. The client base class publishes galleries through its fixture and sends
 * libcurl requests to the address in `base`, which serve() or the test itself has to set before
 * fetch() is called. For the program, startServiceProgram() reads the port from its first line of
 * output, and ServiceProgram ends the process. Limits on connections are tested with raw sockets
 * from several loopback addresses, and the page itself in a headless browser.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cloud-web/GalleryHttpServer.hpp"
#include "cloud-web/tests/PublishedGalleryFixture.hpp"
#include "cloud-web/tests/SlowClients.hpp"

// POSIX leaves this declaration to the program. It is handed to the started programs so that they
// inherit the test's environment.
extern char** environ;

namespace cloudweb {
namespace {

using testing::connectFrom;
using testing::PublishedGalleries;
using testing::statusOfGet;

// The status stays 0 when no answer arrived. Of a header sent several times, the last value is
// kept.
struct HttpServerReply {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning anything but the
// number of bytes given would make it abort the transfer.
std::size_t httpServerCollectBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl calls this once for each header line, including the status line and the blank line at
// the end; those without a colon are passed over. The split is at the first colon, so a value may
// contain more of them.
std::size_t httpServerCollectHeader(char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // tolower() is undefined for negative values, which a plain char above 127 can have, hence
        // the cast to unsigned char.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // For an empty value just "\r\n" is left, so the search gives npos; npos + 1 wraps to 0
        // and erase(0) clears the string, as wanted.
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
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The chosen one is read back from port() for `base`.
        auto started = GalleryHttpServer::start(*service, {"127.0.0.1", 0, 2});
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        base = "http://127.0.0.1:" + std::to_string(server->port());
    }

    // Each call uses a handle of its own, so no option or open connection carries over. A failed
    // transfer is recorded as a test failure and the reply still returned, with status 0. HTTP
    // errors such as 404 are ordinary replies here, since libcurl is not told to fail on them.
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
        // Ends a transfer that hangs after 30 s, so a stuck server fails the test instead of
        // blocking it.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // HEAD goes through NOBODY because as a custom request name libcurl would still wait for
        // the body that Content-Length announces.
        if (method == "HEAD")
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else if (method != "GET")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        const CURLcode code = curl_easy_perform(curl);
        EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code) << " " << path;
        // The handle holds the status, so this has to come before the cleanup.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_easy_cleanup(curl);
        return reply;
    }

    std::string galleryQuery(const char* id) const { return std::string("?g=") + id; }

    // Members are destroyed in reverse order: the server goes before the service it was started
    // with, and the service before the galleries it came from. Keep this order.
    PublishedGalleries galleries;
    std::unique_ptr<GalleryWebService> service;
    std::unique_ptr<GalleryHttpServer> server;
    std::string base;
};

class GalleryHttpServerTest : public GalleryHttpClientBase, public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on `base`
        // being set.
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

    // The listing names its images relative to /gallery/, as the page does with its script.
    const std::string image = "/gallery/" + json["photos"][0]["assets"]["image"].get<std::string>();
    // The expected bytes come from the fixture and not from the server, so a wrongly stored or cut
    // image is noticed.
    const std::string bytes = galleries.bytesOf(PublishedGalleries::photoNames[0], "image", 0);
    const auto whole = fetch(image);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(whole.headers.at("content-type"), "image/jpeg");
    EXPECT_EQ(whole.headers.at("etag"), "\"" + galleries.sha(bytes) + "\"");
    EXPECT_EQ(whole.headers.at("x-content-type-options"), "nosniff");

    // Both ends of an HTTP range are included: 3-6 is four bytes from offset 3, which is substr(3,
    // 4). The total in Content-Range is still the size of the whole image.
    const auto part = fetch(image, "GET", "3-6");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, bytes.substr(3, 4));
    EXPECT_EQ(part.headers.at("content-range"),
              "bytes 3-6/" + std::to_string(bytes.size()));

    // A HEAD answer has no body but must give the length and tag that GET would give.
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
    // Asks for the image directly, without the listing: knowing the full address must not be
    // enough for a private gallery.
    EXPECT_EQ(fetch(std::string("/gallery/asset/production/") + PublishedGalleries::privateID +
                    "/" + PublishedGalleries::privatePhotoName + "/image")
                  .status,
              404);
    // Here the gallery is public but the record named is the injected one, so a valid gallery id
    // does not open it.
    EXPECT_EQ(fetch(std::string("/gallery/asset/production/") + PublishedGalleries::publicID +
                    "/" + PublishedGalleries::injectedName + "/image")
                  .status,
              404);
    // The id decodes to <script>, which cannot be an id at all, so the answer is 400 and not the
    // 404 of an unknown gallery.
    EXPECT_EQ(fetch("/gallery/?g=%3Cscript%3E").status, 400);
    EXPECT_EQ(fetch("/gallery/", "DELETE").status, 405);
}

// Connections that hold their slot without a request: one address gets its
// share and no more, and other addresses are still answered meanwhile.
TEST_F(GalleryHttpServerTest, OneClientAddressHoldsABoundedNumberOfConnections) {
    // A second server over the same service, on another port, so that the lower limit does not
    // affect the one from SetUp().
    GalleryHttpServer::Options options{"127.0.0.1", 0, 2};
    options.connectionsPerClient = 4;
    auto started = GalleryHttpServer::start(*service, options);
    ASSERT_TRUE(started) << started.error();
    const auto port = (*started)->port();
    std::vector<int> held;
    // Seven connections against a limit of four. Connecting succeeds for all of them; which ones
    // were given a slot shows later, when they ask for something.
    for (int i = 0; i < 7; ++i) {
        held.push_back(connectFrom("127.0.0.1", port));
        ASSERT_GE(held.back(), 0);
    }
    const std::string page = "/gallery/" + galleryQuery(PublishedGalleries::publicID);
    int other = connectFrom("127.0.0.2", port);
    ASSERT_GE(other, 0);
    // Asked while the seven are still open and silent; after the loop below it would prove nothing
    // about waiting behind them.
    EXPECT_EQ(statusOfGet(other, page), 200);
    int served = 0;
    // A status of 0 means that no answer came, so this counts the connections that were served.
    for (int fd : held) served += statusOfGet(fd, page) != 0 ? 1 : 0;
    EXPECT_EQ(served, 4);
    for (int fd : held) ::close(fd);
    ::close(other);
}

// 8765 is the port to use when the text has none. A bare "::1" is taken whole as the host, as its
// colons could not be told from one before a port; brackets are needed to add one. 70000 is
// refused because a port ends at 65535.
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

// The program started with `arguments`, at most `descriptors` open at once
// when given; the port its first line names, 0 when it names none. Killed
// when left running.
struct ServiceProgram {
    // -1 means that there is no process to end or wait for.
    pid_t pid = -1;
    std::uint16_t port = 0;

    ServiceProgram() = default;
    // Takes the process over and leaves -1 behind, so exactly one object ends it. Having a move
    // constructor also rules out copies, which would kill the same process twice.
    ServiceProgram(ServiceProgram&& other) noexcept
        : pid(std::exchange(other.pid, -1)), port(other.port) {}
    ~ServiceProgram() {
        // The check matters: kill() with -1 signals every process the user may signal. The wait
        // afterwards collects the killed process, so no zombie is left.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Asks it to stop; whether it ended with status 0.
    bool stop() {
        // Needs a program that was started, and can be called once. The pid is set to -1 as it is
        // waited for, so the destructor does not signal a number the system may have given to
        // another process.
        kill(pid, SIGTERM);
        int status = 0;
        const bool ended = waitpid(std::exchange(pid, -1), &status, 0) > 0;
        // A program ended by a signal, or with another status, counts as not stopped properly.
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Returns once the program has written its first line or closed its output, so a port other than 0
// means that it is already listening. A failed start shows as port 0, which callers have to check.
ServiceProgram startServiceProgram(std::vector<std::string> arguments,
                                   std::optional<rlim_t> descriptors = std::nullopt) {
    // Built before the fork, because the child must not allocate memory. The pointers refer to
    // this function's own copy of the arguments.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    ServiceProgram program;
    program.pid = fork();
    if (program.pid == 0) {
        // Only calls that are safe between fork and exec.
        if (descriptors) {
            // Sets the hard limit along with the soft one, so the program cannot raise its own
            // limit again.
            const rlimit limit{*descriptors, *descriptors};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
        }
        // Makes the pipe the child's standard output. That copy stays open when both original ends
        // are closed.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    // The parent has to close its writing end, or read() would wait forever if the child died
    // before writing a line.
    close(out[1]);
    // Its first line names the address it listens on.
    std::string line;
    char c = 0;
    while (program.pid > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "Serving public galleries at http://127.0.0.1:";
    // With "...127.0.0.1:43121" the part after the prefix is 43121. Any other first line leaves
    // the port at 0.
    if (line.starts_with(prefix))
        program.port = std::uint16_t(std::stoi(line.substr(prefix.size())));
    return program;
}

// The program itself: serves the container it is given, read-only, until
// it is asked to stop.
class GalleryServiceProgramTest
    : public GalleryHttpClientBase,
      public ::testing::TestWithParam<platform::cloud::testing::Backend> {
protected:
    // False from the galleries has two meanings: with a failure recorded, publishing went wrong;
    // without one there is no database server and the test is skipped. serve() is not called,
    // since the program under test does the serving.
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
        // The password has to come last in the text, as everything after it is taken as the
        // password. In "host=/tmp user=reader password=pw", " user=" is at 9 and " password=" at
        // 21, so the name starts at 15 and has 21 - 9 - 6 = 6 characters; the password starts at
        // 21 + 10.
        const auto at = conninfo->find(" password=");
        ASSERT_NE(at, std::string::npos);
        // The last user= is the reader's (the administrator's comes first).
        const auto named = conninfo->rfind(" user=");
        const auto user = conninfo->substr(named + 6, at - named - 6);
        const auto passfile = galleries.cloud->folder() / "web.pass";
        // The password file's fields are host, port, database, user and password; the stars match
        // any of the first three. The unnamed stream closes at the end of this statement, so the
        // line is on disk before the program starts.
        std::ofstream(passfile) << "*:*:*:" << user << ":" << conninfo->substr(at + 10) << "\n";
        // libpq ignores a password file that group or others can read.
        std::filesystem::permissions(passfile, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write);
        arguments.insert(arguments.end(), {"--postgresql", conninfo->substr(0, at) +
                                                               " passfile=" + passfile.string()});
    }
    // What the file and its log hold; a reader changes neither.
    auto sizes = [&] {
        // PostgreSQL has no such files to measure, so both calls give a pair of zeros and the
        // comparison holds.
        if (GetParam() != Backend::sqlite) return std::pair<std::uintmax_t, std::uintmax_t>{};
        return std::pair{std::filesystem::file_size(folder / "container.sqlite"),
                         std::filesystem::file_size(folder / "container.sqlite-wal")};
    };
    const auto sizesBefore = sizes();
    auto running = startServiceProgram(arguments);
    ASSERT_NE(running.port, 0) << "the program names no address it listens on";
    base = "http://127.0.0.1:" + std::to_string(running.port);
    EXPECT_EQ(fetch("/gallery/" + galleryQuery(PublishedGalleries::publicID)).status, 200);
    EXPECT_EQ(fetch("/gallery/" + galleryQuery(PublishedGalleries::privateID)).status, 404);
    EXPECT_TRUE(running.stop());
    // Measured after the program has ended, so that whatever it does while closing the container
    // counts as well.
    EXPECT_EQ(sizes(), sizesBefore);
}

// Names the two runs by their store instead of by a number.
INSTANTIATE_TEST_SUITE_P(
    Stores, GalleryServiceProgramTest,
    ::testing::Values(platform::cloud::testing::Backend::sqlite,
                      platform::cloud::testing::Backend::postgresql),
    [](const auto& info) { return platform::cloud::testing::backendName(info.param); });

// The shipped program with 512 descriptors: 60 addresses open 32 connections
// each and send their request a byte every 3 s. A visitor from another
// address is answered meanwhile, and each of them loses its slot within 5 s.
class GalleryServiceProgramSlow : public GalleryHttpClientBase, public ::testing::Test {
protected:
    // Publishes without calling serve(), because the test starts the program itself with a
    // descriptor limit.
    void SetUp() override {
        ASSERT_TRUE(galleries.SetUp(platform::cloud::testing::Backend::sqlite))
            << "the galleries could not be published";
    }
};

TEST_F(GalleryServiceProgramSlow, SlowClientsFromManyAddressesLeaveRoomForAVisitor) {
    using namespace std::chrono_literals;
    // The clients' own descriptors, beside the 512 of the program.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft limit to 4096 or to the hard limit if that is lower, and never reduces it:
    // soft 1024 with hard 1048576 gives 4096. The clients need 60 * 32 = 1920 sockets, and 2100
    // leaves some for the rest of the test.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 2100u) << "too few descriptors for the clients";

    auto running = startServiceProgram({QM_CLOUD_WEB_PROGRAM, "--listen", "127.0.0.1:0", "--sqlite",
                                        (galleries.cloud->folder() / "server").string()},
                                       512);
    ASSERT_NE(running.port, 0) << "the program names no address it listens on";
    // Their 1920 connections are far more than the program's 512 descriptors can hold at once.
    std::vector<testing::SlowClient> clients;
    for (int address = 1; address <= 60; ++address)
        testing::openSlowClients(clients, ("127.0.1." + std::to_string(address)).c_str(),
                                 running.port, 32, true);
    // The thread works on `clients` by reference, so this one must leave them alone until the
    // join.
    std::thread trickle([&] {
        // The text has no blank line at its end, so the request is never complete. At a byte every
        // 3 s its 41 bytes would take about two minutes, far beyond the 8 s after which the thread
        // gives up.
        testing::holdUntilClosed(clients, "GET /gallery/ HTTP/1.1\r\nHost: 127.0.0.1\r\n", 3s, 8s);
    });
    // Well within the 5 s the slow connections have for their requests.
    const int visitor = connectFrom("127.0.0.250", running.port, 3s);
    // These are EXPECT and not ASSERT because leaving the test here would destroy a thread that
    // has not been joined, which ends the whole process.
    EXPECT_GE(visitor, 0);
    EXPECT_EQ(statusOfGet(visitor, "/gallery/" + galleryQuery(PublishedGalleries::publicID)), 200);
    ::close(visitor);
    trickle.join();
    std::size_t heldToTheDeadline = 0;
    for (const auto& client : clients) {
        // No value means that the server had not closed this connection when the thread gave up.
        ASSERT_TRUE(client.openFor) << "a slow client still open after 8 s";
        // The 5 s deadline plus 1.5 s for a busy machine. Connections open for 4.5 s or more are
        // taken as those that had a slot; the ones turned away close sooner.
        EXPECT_LE(*client.openFor, 6500ms);
        heldToTheDeadline += *client.openFor >= 4500ms ? 1 : 0;
    }
    // Those that got a slot kept it until their time was up, fewer in all
    // than the program's descriptors.
    EXPECT_GT(heldToTheDeadline, 100u);
    // A held connection costs the program a descriptor, so the count has to stay below 512. The
    // lower bound shows that the slots really were occupied while the visitor was answered.
    EXPECT_LT(heldToTheDeadline, 512u);
    EXPECT_TRUE(running.stop());
}

TEST(GalleryServiceProgram, RefusesAPasswordOnItsCommandLine) {
    const std::string program = QM_CLOUD_WEB_PROGRAM;
    // Three wrong command lines: a password in the connection text, no store at all, and two
    // stores at once. All must end with status 2.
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
        // Sends the error text to /dev/null, so the expected complaints do not fill the test's
        // output.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number and does not set errno, so 0 is success.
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
    // The process id in the name keeps test processes running side by side from sharing the file.
    const std::string output = ::testing::TempDir() + "cloud-web-help-" + std::to_string(getpid());
    ASSERT_EQ(galleryBrowserRun({QM_CLOUD_WEB_PROGRAM, "--help"}, output), 0);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(output.c_str());
    EXPECT_NE(text.find("behind a reverse proxy"), std::string::npos) << text;
    // The line break and the two spaces are part of the expected text, so wrapping the help
    // differently fails here even with the same words.
    EXPECT_NE(text.find("at most 32\n  connections"), std::string::npos) << text;
}

// The page in a real browser: its script fetches the listing, puts the title
// in as text (the markup in it shows as characters) and lays out the photos.
class GalleryBrowserSlow : public GalleryHttpServerTest {};

TEST_F(GalleryBrowserSlow, HeadlessChromiumShowsTheGalleryWithItsTitleAsText) {
    const std::string chromium = "/usr/bin/chromium";
    if (access(chromium.c_str(), X_OK) != 0) {
        const char* ci = std::getenv("CI");
        // Where CI is "true" a missing browser is a failure, so the check cannot drop out
        // unnoticed; elsewhere the test is skipped.
        if (ci && std::string(ci) == "true") FAIL() << "chromium is not installed (scripts/deps)";
        GTEST_SKIP() << "chromium is not installed";
    }
    // A profile in the test's own folder keeps the run apart from the settings and cache of the
    // user's browser.
    const auto profile = galleries.cloud->folder() / "chromium-profile";
    const std::string url = base + "/gallery/" + galleryQuery(PublishedGalleries::publicID);
    // Virtual time lets the page's clock run ahead by up to 15000 ms, so the script can fetch the
    // listing and lay out the photos before the result is taken.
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
    // The browser writes text back with < as &lt;, so this form shows that the title went in as
    // text. Had it been inserted as markup, a real script element would appear, which the search
    // further down looks for.
    EXPECT_NE(shown.find("<h1 id=\"title\">&lt;script&gt;alert('x')&lt;/script&gt; &amp; Trip</h1>"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("3 photos"), std::string::npos);
    EXPECT_EQ(shown.find("<script>alert"), std::string::npos);
    std::size_t figures = 0;
    // Starts each search one character after the last match. "<figcaption" does not match, so
    // captions are not counted.
    for (auto at = shown.find("<figure"); at != std::string::npos; at = shown.find("<figure", at + 1))
        ++figures;
    EXPECT_EQ(figures, 3u);

    // Written to the build folder and not the scratch folder. The size check rules out an empty
    // file but says nothing about how the page looks.
    const std::string png = std::string(QM_BINARY_DIR) + "/cloud-web-gallery.png";
    auto shotArguments = common;
    shotArguments.push_back("--screenshot=" + png);
    shotArguments.push_back(url);
    ASSERT_EQ(galleryBrowserRun(shotArguments, "/dev/null"), 0);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace cloudweb
