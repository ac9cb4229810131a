/*
 * Runs image models in a separate Node.js process and waits for its answers. A call checks the
 * picture, starts the helper if none is alive, records a pending entry and sends one
 * length-prefixed frame over a socket pair. A detached reader thread matches answers to entries by
 * id, reaps the child and fails whatever is still pending; a keeper thread ends an idle helper.
 * They share one State under a mutex and a condition variable, while writing to the socket has a
 * lock of its own. The rest finds the helper's script and copies model files into place.
 */
#include "platform/ModelRunner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DispatchQueue.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/SignalStack.hpp"
#include "platform/VipsSupport.hpp"

extern char** environ;

// Where the helper lies: platform/CMakeLists.txt names both places.
#if !defined(QM_MODEL_RUNNER_DIR) || !defined(QM_MODEL_RUNNER_INSTALLED)
#error "the build names the model helper's folders (QM_MODEL_RUNNER_DIR, QM_MODEL_RUNNER_INSTALLED)"
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// An answer larger than this is garbage, not a result.
constexpr std::uint32_t largestAnswer = 64u << 20;

// Lowest byte first, whatever the processor's order: 258 becomes 2, 1, 0, 0.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The inverse of putU32. Each byte is widened before its shift, as a byte of 128 or more shifted
// by 24 would not fit an int.
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// False at the stream's end as well as on an error; `out` may then be partly filled.
bool readExact(int fd, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE for the whole process.
// The socket's send time-out also ends here as false; it applies to each send call, not to the
// frame as a whole.
bool sendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A name with a slash is checked as it stands; a bare name is looked for in PATH, whose empty
// entries are skipped. An empty result means nothing executable was found.
std::string executableInPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) return "the model helper ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "the model helper ended with status " + std::to_string(WEXITSTATUS(status));
    return "the model helper ended";
}

}  // namespace

std::optional<ModelPicture> ModelPicture::fromRGBA(const ImageThumbnail& picture, int maxSide) {
    if (picture.width <= 0 || picture.height <= 0 || maxSide <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4 ||
        !prepareImageLibrary())
        return std::nullopt;
    // libvips uses these pixels in place without a copy, so `picture` must stay unchanged until
    // the result is written out.
    VipsImagePtr rgba(vips_image_new_from_memory(picture.rgba.data(), picture.rgba.size(), picture.width,
                                                 picture.height, 4, VIPS_FORMAT_UCHAR));
    if (!rgba) return std::nullopt;
    VipsImage* out = nullptr;
    if (vips_extract_band(rgba.get(), &out, 0, "n", 3, nullptr) != 0) {
        takeVipsError();
        return std::nullopt;
    }
    VipsImagePtr image(out);
    const double scale =
        std::min(1.0, static_cast<double>(maxSide) / std::max(picture.width, picture.height));
    if (scale < 1.0) {
        // One pass of the kernel ("gap" 0): the box shrink the library puts
        // in front of it at large factors took most of the time (about five
        // times the kernel's for a 1024-pixel picture brought to 224).
        if (vips_resize(image.get(), &out, scale, "gap", 0.0, nullptr) != 0) {
            takeVipsError();
            return std::nullopt;
        }
        // Lets go of the unscaled image; libvips keeps its own reference to it for as long as the
        // new one needs it.
        image.reset(out);
    }
    ModelPicture result;
    result.width = vips_image_get_width(image.get());
    result.height = vips_image_get_height(image.get());
    std::size_t size = 0;
    // libvips computes pixels on demand, so most of the work happens here and a failure of the
    // steps above may show only now.
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory || size != static_cast<std::size_t>(result.width) * result.height * 3) {
        g_free(memory);
        takeVipsError();
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    result.rgb.assign(bytes, bytes + size);
    g_free(memory);
    return result;
}

// Shared by the callers of run, the keeper and one reader thread per helper. Fields are used under
// `mutex`, except the options, which stay unchanged once the threads run.
struct ModelRunner::State {
    // Held by both the waiting caller and the helper's map, so either side may let go first.
    struct Pending {
        bool done = false;
        Result result;
    };
    // Held through shared pointers: a caller or reader still busy with an ended helper keeps it
    // while State already points to a new one. `pending` belongs to the State's mutex.
    struct Helper {
        pid_t pid = -1;
        int fd = -1;
        bool alive = true;
        bool closing = false;  // ended by us when idle or at the end
        std::map<std::uint32_t, std::shared_ptr<Pending>> pending;
        // Keeps frames of different callers from mixing, and keeps `fd` from being closed while a
        // send is using it. It may be taken while holding the State's mutex; the reverse order
        // would risk a deadlock.
        std::mutex writing;
    };

    Options options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Helper> helper;
    // Set back to 0 by a well-formed answer. At 2 no further helper is started.
    int failuresInARow = 0;
    std::string lastFailure;
    // Calls that hold one of the `threads` places, from before the helper's start until their
    // result is returned.
    int inWork = 0;
    // Reader threads are detached, so this count is what the destructor waits for.
    int readers = 0;
    std::uint32_t nextId = 1;
    Clock::time_point lastUse = Clock::now();
    bool stopping = false;
    std::thread keeper;

    // Under `mutex`.
    std::expected<std::shared_ptr<Helper>, ModelFailure> start() {
        const std::string node = executableInPath(options.node);
        if (node.empty()) return std::unexpected(ModelFailure{"Node.js is not installed", true});
        int pair[2];
        // Close-on-exec keeps both ends out of other programs this process may start meanwhile.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return std::unexpected(ModelFailure{std::strerror(errno), false});
        // Above 3, so that the child's dup2 onto 3 always happens.
        const int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        ::close(pair[1]);
        const std::string script = options.script.string();
        const std::string models = options.models.string();
        const std::string threads = std::to_string(std::max(1, options.threads));
        // These pointers lead into the strings above, which must live until the spawn is done.
        std::vector<const char*> argv = {node.c_str(), script.c_str(), "--models", models.c_str(),
                                         "--threads", threads.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The helper finds its socket as descriptor 3. The copy made by dup2 has no close-on-exec
        // flag and so survives the exec; everything from 4 up is closed.
        posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        pid_t pid = -1;
        int failed = 0;
        // Spawned from a thread of its own whose nice value is raised first:
        // the child's threads inherit it from their very start, and no thread
        // of ours keeps it. That thread is started by one of the top class, at
        // the process's nice, whatever the class of the caller.
        std::promise<void> spawned;
        DispatchQueue::global(QoS::userInteractive).async([&] {
            std::thread([&] {
                // On Linux a zero id changes the calling thread alone. 19 is the highest nice
                // value: 15 raised by 10 stays at 19.
                if (options.niceness > 0)
                    ::setpriority(PRIO_PROCESS, 0,
                                  std::min(DispatchQueue::niceValue(QoS::userInteractive) +
                                               options.niceness,
                                           19));
                failed = ::posix_spawn(&pid, node.c_str(), &actions, nullptr,
                                       const_cast<char* const*>(argv.data()), environ);
            }).join();
            spawned.set_value();
        });
        // The closure refers to locals of this function, so it must have run before they go.
        spawned.get_future().wait();
        posix_spawn_file_actions_destroy(&actions);
        ::close(childEnd);
        // posix_spawn returns the error number itself and does not report through errno.
        if (failed != 0) {
            ::close(pair[0]);
            return std::unexpected(
                ModelFailure{"the model helper cannot start: " + std::string(std::strerror(failed)), true});
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::microseconds>(options.timeout);
        // The count is in microseconds: a time-out of 2500 ms gives 2 seconds and 500,000
        // microseconds.
        timeval limit{static_cast<time_t>(seconds.count() / 1'000'000),
                      static_cast<suseconds_t>(seconds.count() % 1'000'000)};
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        auto started = std::make_shared<Helper>();
        started->pid = pid;
        started->fd = pair[0];
        // Counted before the thread exists and under the mutex, so the destructor cannot overlook
        // a reader that has not begun yet.
        ++readers;
        std::thread([this, started] {
            useOwnSignalStack();
            read(started);
        }).detach();
        return started;
    }

    // Has two parts: it hands out answers until the stream ends or makes no sense, then reaps the
    // child, closes the socket and fails the requests left over. Only this thread closes the
    // descriptor and waits for the child.
    void read(const std::shared_ptr<Helper>& h) {
        std::string trouble;
        while (true) {
            std::uint8_t head[4];
            if (!readExact(h->fd, head, 4)) break;
            const std::uint32_t length = getU32(head);
            // The length does not count itself. An id of four bytes and a status byte are the
            // least an answer can hold.
            if (length < 5 || length > largestAnswer) {
                trouble = "the model helper sent a malformed answer";
                break;
            }
            std::vector<std::uint8_t> frame(length);
            if (!readExact(h->fd, frame.data(), length)) break;
            const std::uint32_t id = getU32(frame.data());
            Result result;
            if (frame[4] == 0) {
                const std::uint32_t count = length >= 9 ? getU32(frame.data() + 5) : 0;
                // Two values make a length of 4 + 1 + 4 + 8 = 17, and 17 - 9 equals 2 * 4. The
                // test for 9 comes first, as the unsigned subtraction would wrap round below it.
                if (length < 9 || length - 9 != static_cast<std::size_t>(count) * 4) {
                    trouble = "the model helper sent a malformed answer";
                    break;
                }
                std::vector<float> values(count);
                for (std::uint32_t i = 0; i < count; ++i)
                    values[i] = std::bit_cast<float>(getU32(frame.data() + 9 + 4 * i));
                result = std::move(values);
            } else {
                // With any other status the rest of the frame is the message. Such an answer fails
                // one request and leaves the helper running.
                result = std::unexpected(ModelFailure{
                    std::string(reinterpret_cast<const char*>(frame.data()) + 5, length - 5), false});
            }
            std::lock_guard lock(mutex);
            // An error answer counts too: it shows that the helper is working.
            failuresInARow = 0;
            // An unknown id belongs to a request that has timed out; its answer is dropped.
            if (auto found = h->pending.find(id); found != h->pending.end()) {
                found->second->result = std::move(result);
                found->second->done = true;
                h->pending.erase(found);
                changed.notify_all();
            }
        }
        // After a malformed frame the start of the next one cannot be found, so the helper is
        // given up.
        if (!trouble.empty()) ::kill(h->pid, SIGKILL);
        // The socket's end: the child has gone or is going; a child that
        // lingers is killed after two seconds.
        int status = 0;
        const auto giveUp = Clock::now() + std::chrono::seconds(2);
        // Zero means the child still runs. WNOHANG keeps the wait from blocking, so that the limit
        // above can take effect.
        while (::waitpid(h->pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= giveUp) {
                ::kill(h->pid, SIGKILL);
                ::waitpid(h->pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        {
            // Waits for a send in progress. Later senders see -1 rather than a number the system
            // may have given to another file.
            std::lock_guard writing(h->writing);
            ::close(h->fd);
            h->fd = -1;
        }
        std::lock_guard lock(mutex);
        h->alive = false;
        // An end asked for by close() is no failure and leaves the count alone.
        if (!h->closing) {
            ++failuresInARow;
            lastFailure = trouble.empty() ? describeStatus(status) : trouble;
        }
        // `alive` was cleared under this same lock, so no new entry can join the map after this
        // loop.
        for (auto& [id, pending] : h->pending) {
            pending->result = std::unexpected(ModelFailure{lastFailure, false});
            pending->done = true;
        }
        h->pending.clear();
        --readers;
        // Notified with the lock still held: once `readers` is 0, the destructor may free this
        // State as soon as the lock is released.
        changed.notify_all();
    }

    void keep() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Looks four times per idle period, but no more often than every 10 ms unless
            // notified. With 60 seconds idle allowed, an unused helper gets its end signal after
            // about 60 to 75 seconds.
            changed.wait_for(lock, std::max(options.idleTimeout / 4, std::chrono::milliseconds(10)));
            if (helper && helper->alive && !helper->closing && helper->pending.empty() && inWork == 0 &&
                Clock::now() - lastUse >= options.idleTimeout)
                close(*helper);
        }
    }

    // Under `mutex`: asks the helper to end; its reader reaps it.
    static void close(Helper& h) {
        // Set before the shutdown, so that the reader already finds it when the helper's end
        // arrives.
        h.closing = true;
        std::lock_guard writing(h.writing);
        // Closes the sending direction alone: the helper sees the end of its input while answers
        // under way can still be read.
        if (h.fd >= 0) ::shutdown(h.fd, SHUT_WR);
    }
};

// Starts only the keeper; the helper waits for the first run. The keeper's bare pointer holds
// because the destructor joins it before State goes.
ModelRunner::ModelRunner(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->keeper = std::thread([state = state_.get()] {
        useOwnSignalStack();
        state->keep();
    });
}

ModelRunner::~ModelRunner() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    if (state_->helper && state_->helper->alive) {
        State::close(*state_->helper);
        ::kill(state_->helper->pid, SIGTERM);
    }
    state_->changed.notify_all();
    // The keeper needs the mutex to see `stopping` and leave its loop; joining with the lock held
    // would never return.
    lock.unlock();
    state_->keeper.join();
    lock.lock();
    // A reader uses State until its last line, so State must outlast all of them.
    state_->changed.wait(lock, [&] { return state_->readers == 0; });
}

// Looks at the files only and starts nothing. Default options without a helper have an empty
// script path, which is not absolute and so fails here.
bool ModelRunner::canRun(const Options& options) {
    return options.script.is_absolute() && !executableInPath(options.node).empty() &&
           ::access(options.script.c_str(), R_OK) == 0;
}

// False once the helper has failed twice in a row. The lock is released before the file checks, so
// that slow storage does not hold up other threads.
bool ModelRunner::available() const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->failuresInARow >= 2) return false;
    }
    return canRun(state_->options);
}

bool ModelRunner::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->helper && state_->helper->alive;
}

int ModelRunner::helperPid() const {
    std::lock_guard lock(state_->mutex);
    return state_->helper && state_->helper->alive ? state_->helper->pid : -1;
}

// Blocks until the answer, a failure or the time-out, and may be called from several threads at
// once. The checks come first, so a bad request neither takes a place nor starts a helper.
ModelRunner::Result ModelRunner::run(std::string_view operation, const ModelPicture& picture) {
    auto& s = *state_;
    // The name's length travels in a single byte.
    if (operation.empty() || operation.size() > 255)
        return std::unexpected(ModelFailure{"no such operation", false});
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
        return std::unexpected(ModelFailure{"the picture is empty or short", false});
    if (picture.width > largestSide || picture.height > largestSide)
        return std::unexpected(ModelFailure{"the picture is too large for the models: " +
                                                std::to_string(picture.width) + " x " +
                                                std::to_string(picture.height) + " pixels (at most " +
                                                std::to_string(largestSide) + " a side)",
                                            false});
    if (!s.options.script.is_absolute())
        return std::unexpected(ModelFailure{"the model helper is not installed", true});
    if (!available())
        return std::unexpected(ModelFailure{"Node.js or the model helper is not installed", true});

    std::unique_lock lock(s.mutex);
    // At most `threads` calls go on at once, and at least one even if the option is 0 or less.
    s.changed.wait(lock, [&] { return s.inWork < std::max(1, s.options.threads) || s.stopping; });
    if (s.stopping) return std::unexpected(ModelFailure{"the model runner is ending", true});
    ++s.inWork;
    // Gives the place back on every return below. Each of those returns holds the lock, and
    // `slot`, declared after `lock`, is destroyed before the lock is released.
    struct Slot {
        State& s;
        ~Slot() {
            --s.inWork;
            s.lastUse = Clock::now();
            s.changed.notify_all();
        }
    } slot{s};

    if (!s.helper || !s.helper->alive) {
        // Asked again although available() has already looked: the helper may have failed while
        // this call waited for its place.
        if (s.failuresInARow >= 2)
            return std::unexpected(ModelFailure{"the model helper failed twice: " + s.lastFailure, true});
        // Runs with the mutex held, so it must not call back into this runner, and other calls
        // wait until it is done.
        if (s.options.beforeStart) s.options.beforeStart();
        auto started = s.start();
        if (!started) return std::unexpected(started.error());
        s.helper = *started;
    }
    auto helper = s.helper;
    const std::uint32_t id = s.nextId++;
    auto pending = std::make_shared<State::Pending>();
    // Entered before the frame is sent, so an answer always finds its entry. `alive` was checked
    // under the same lock: if the helper dies from here on, its reader will fail this entry.
    helper->pending[id] = pending;
    lock.unlock();

    std::vector<std::uint8_t> frame;
    frame.reserve(4 + 4 + 1 + operation.size() + 9 + picture.rgb.size());
    // The length leaves out its own four bytes. The 9 stands for width, height and the byte after
    // them: a name of 5 letters with a 2 x 1 picture gives 4 + 1 + 5 + 9 + 6 = 25, and 29 bytes in
    // all.
    putU32(frame, static_cast<std::uint32_t>(4 + 1 + operation.size() + 9 + picture.rgb.size()));
    putU32(frame, id);
    frame.push_back(static_cast<std::uint8_t>(operation.size()));
    frame.insert(frame.end(), operation.begin(), operation.end());
    putU32(frame, static_cast<std::uint32_t>(picture.width));
    putU32(frame, static_cast<std::uint32_t>(picture.height));
    frame.push_back(3);
    frame.insert(frame.end(), picture.rgb.begin(), picture.rgb.end());
    // Taken before the send, so the time spent sending counts against the time-out.
    const auto deadline = Clock::now() + s.options.timeout;
    {
        // A helper that stops reading fails the send after the time-out;
        // its reader then fails the request.
        std::lock_guard writing(helper->writing);
        if (helper->fd >= 0 && !sendAll(helper->fd, frame.data(), frame.size())) ::kill(helper->pid, SIGKILL);
    }

    lock.lock();
    if (!s.changed.wait_until(lock, deadline, [&] { return pending->done; })) {
        // A late answer then finds no entry. Killing the helper also fails the other requests it
        // holds, through its reader, and counts as one failure.
        helper->pending.erase(id);
        if (helper->alive) ::kill(helper->pid, SIGKILL);
        return std::unexpected(ModelFailure{
            "the model helper gave no answer within " + std::to_string(s.options.timeout.count()) + " ms",
            false});
    }
    return std::move(pending->result);
}

std::filesystem::path ModelRunner::builtHelperFolder() {
    return QM_MODEL_RUNNER_DIR;
}

std::filesystem::path ModelRunner::installedHelperFolder() {
    return QM_MODEL_RUNNER_INSTALLED;
}

// Tries the environment variable, the installed folder relative to the executable, then the
// build's folder. Once the variable is set, the other two are not tried, even if its value is
// relative.
ModelRunner::Options ModelRunner::optionsForProgram(const std::filesystem::path& executable,
                                                    const std::filesystem::path& built) {
    const auto holdsHelper = [](const std::filesystem::path& folder) {
        std::error_code error;
        // The overload with an error code returns false for a missing folder instead of throwing.
        return folder.is_absolute() && std::filesystem::is_regular_file(folder / "runner.js", error);
    };
    std::filesystem::path folder;
    if (const char* set = std::getenv("QUILLMARSH_MODEL_RUNNER"); set && *set) {
        // Named by the caller: used as it stands, or missing when relative.
        if (std::filesystem::path(set).is_absolute()) folder = set;
    } else if (const auto installed = (executable.parent_path() / installedHelperFolder()).lexically_normal();
               executable.is_absolute() && holdsHelper(installed)) {
        folder = installed;
    } else if (holdsHelper(built)) {
        folder = built;
    }
    Options options;
    options.models = Paths::applicationSupport() / "Models";
    // The script path stays empty, which canRun and run take as no helper.
    if (folder.empty()) return options;
    options.script = folder / "runner.js";
    // Holds copies of both paths, as it is called long after this function has returned. The
    // result is ignored: a missing model does not keep the helper from starting.
    options.beforeStart = [folder, models = options.models] { installModels(folder, models); };
    return options;
}

ModelRunner::Options ModelRunner::defaultOptions() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the empty path rules out the installed folder and leaves the
    // other two choices.
    return optionsForProgram(error ? std::filesystem::path() : self, builtHelperFolder());
}

namespace {
// Lets helperGaveUp ask about the shared runner without creating it.
std::atomic<ModelRunner*> sharedRunner{nullptr};
}  // namespace

ModelRunner& ModelRunner::shared() {
    // Made once, at the first call, and never destroyed, so its threads do not lose their State
    // during exit.
    static auto* runner = [] {
        auto* made = new ModelRunner(defaultOptions());
        sharedRunner = made;
        return made;
    }();
    return *runner;
}

// False as long as nobody has asked for the shared runner.
bool ModelRunner::helperGaveUp() {
    ModelRunner* runner = sharedRunner;
    if (!runner) return false;
    std::lock_guard lock(runner->state_->mutex);
    return runner->state_->failuresInARow >= 2;
}

// An empty file counts as missing; an empty list of names gives true.
bool modelFilesPresent(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        auto info = FileSystem::stat(folder / name);
        if (!info || info->type != FileType::file || info->size == 0) return false;
    }
    return true;
}

// Brings the model files from the helper's packages into `models`, under one folder per model. A
// file that fails does not stop the others; the result is true only if all are in place.
bool installModels(const std::filesystem::path& runnerFolder, const std::filesystem::path& models) {
    struct Source {
        std::filesystem::path from;
        std::filesystem::path to;
    };
    std::vector<Source> files;
    for (const auto& name : FaceEngine::modelFiles())
        files.push_back({"@vladmandic/face-api/model/" + name, "face-api/" + name});
    for (const char* name : {"model.min.js", "group1-shard1of1.min.js"})
        files.push_back({std::string("nsfwjs/dist/models/mobilenet_v2/") + name, std::string("nsfw/") + name});
    for (const char* name : {"centernet.json", "centernet.bin"})
        files.push_back({std::string("@vladmandic/human/models/") + name, std::string("centernet/") + name});
    if (!runnerFolder.is_absolute() || !models.is_absolute()) return false;
    bool complete = true;
    for (const auto& source : files) {
        std::error_code error;
        const auto from = runnerFolder / "node_modules" / source.from;
        const auto to = models / source.to;
        const auto size = std::filesystem::file_size(from, error);
        if (error) {
            complete = false;
            continue;
        }
        // A target of the same size counts as installed, which makes repeated calls cheap. A
        // missing target sets `error` and is copied.
        if (std::filesystem::file_size(to, error) == size && !error) continue;
        // A failure here is not checked by itself, since the copy into the folder then fails too.
        std::filesystem::create_directories(to.parent_path(), error);
        auto partial = to;
        partial += ".partial";
        // Copied under another name and then renamed within the folder, so the final name never
        // shows a half-written file. rename returns nothing, hence the comma: `error` decides.
        if (!std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing,
                                        error) ||
            (std::filesystem::rename(partial, to, error), error)) {
            std::filesystem::remove(partial, error);
            complete = false;
        }
    }
    return complete;
}

}  // namespace platform
