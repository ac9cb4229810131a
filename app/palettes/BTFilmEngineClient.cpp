/*
 * Finds a film engine extension, keeps one connection to it and turns its asynchronous replies
 * into calls that block their caller. Control starts in install, which puts discover on its own
 * queue; the lists discover receives lead to connect, or to a status that none is registered. The
 * backend operations go through call, directly or by way of callForList and callForError, and call
 * copies the connection under lock_ and then waits without holding it. Loss of the connection
 * arrives through handlers that clear the connection, the surface cache and the bridge's backend.
 * The client must be owned by a shared_ptr, because it hands itself to the bridge and gives weak
 * references to its handlers.
 */
#include "app/palettes/BTFilmEngineClient.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "app/log/FileLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

constexpr const char* kLogPrefix = "[FilmEngine] ";

// The single empty list makes discover report the engine as not registered, and the end of the
// sequence after it lets discover return instead of blocking its thread.
class NoIdentities final : public MGFilmEngineExtensionRegistry::Identities {
public:
    std::optional<std::vector<MGFilmEngineExtensionIdentity>> next() override {
        if (delivered_) return std::nullopt;
        delivered_ = true;
        return std::vector<MGFilmEngineExtensionIdentity>{};
    }

private:
    bool delivered_ = false;
};

// What a waiting call shares with its reply and error handlers, which may
// run later on other threads (or never).
template <class Reply>
struct PendingCall {
    // Guards finished and reply, which the waiting thread and the handlers both touch.
    std::mutex mutex;
    std::condition_variable changed;
    // Set once, by the first answer, by the error handler or by the waiting side when it times
    // out; whatever comes after that is dropped.
    bool finished = false;
    // Still empty once finished is set if the call failed, so the waiter can return it as it is.
    std::optional<Reply> reply;

    // The first caller wins. Passing none records a failure. The waiter is notified after the
    // mutex is released, so it does not wake only to block on it again.
    void finish(std::optional<Reply> answer) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;  // a late answer after a time-out
            finished = true;
            reply = std::move(answer);
        }
        changed.notify_all();
    }
};

// The presence of a text decides, not its content: an empty error text still counts as a failure.
ofxhost::OFXResult asResult(const std::optional<std::string>& error) {
    if (error) return std::unexpected(*error);
    return {};
}

}  // namespace

std::expected<std::unique_ptr<MGFilmEngineExtensionRegistry::Identities>, std::string>
MGNoFilmEngineExtensionRegistry::identities(std::string_view) {
    return std::make_unique<NoIdentities>();
}

std::expected<std::shared_ptr<MGFilmEngineExtensionProcess>, std::string>
MGNoFilmEngineExtensionRegistry::launch(const MGFilmEngineExtensionIdentity&,
                                        std::function<void()>) {
    // discover does not get here with this registry, since its list is empty. A direct connect
    // receives this text and passes it to fail.
    return std::unexpected(std::string("no app extensions on this system"));
}

BTFilmEngineClient::BTFilmEngineClient(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

BTFilmEngineClient::~BTFilmEngineClient() = default;

BTFilmEngineClient& BTFilmEngineClient::shared() {
    return platform::SharedInstance<BTFilmEngineClient>::get();
}

// The instance has to live in a shared_ptr: shared_from_this in connect throws std::bad_weak_ptr
// otherwise. The empty second member leaves the log function unset.
std::shared_ptr<BTFilmEngineClient> BTFilmEngineClient::makeSharedInstance() {
    return std::make_shared<BTFilmEngineClient>(
        Collaborators{std::make_shared<MGNoFilmEngineExtensionRegistry>(), {}});
}

void BTFilmEngineClient::install() {
    if (!MGFilmEngineBridge::extensionEngineBuild()) return;
    // Set before discovery is queued, so that "starting" cannot overwrite a status that discovery
    // has already reported.
    MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::starting), 0, std::nullopt);
    // Discovery waits on the registry for as long as the process runs: on a
    // queue of its own.
    static const platform::DispatchQueue discovery("mossgardener.filmengine.discovery",
                                                   platform::QoS::utility);
    discovery.async([] { platform::SharedInstance<BTFilmEngineClient>::pointer()->discover(); });
}

void BTFilmEngineClient::log(const std::string& line) const {
    const std::string text = kLogPrefix + line;
    if (collaborators_.log)
        collaborators_.log(text);
    else
        logLine(text);
}

// Gives up the whole link: an earlier connection that is still held goes too, so a failed connect
// leaves neither backend nor connection behind. The status is written last, after the bridge has
// stopped handing out this client.
void BTFilmEngineClient::fail(const std::string& line, const std::string& detail) {
    log(line);
    MGFilmEngineBridge::setBackend(nullptr);
    disconnect();
    MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::notReachable), 0, detail);
}

void BTFilmEngineClient::discover() {
    const std::string point(MGFilmEngineExtensionPointIdentifier);
    auto identities = collaborators_.registry->identities(point);
    if (!identities) {
        log("discovery failed: " + identities.error());
        MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::notReachable), 0,
                                      identities.error());
        return;
    }
    // Each pass blocks until the registry has a new list, so an extension installed while the
    // program runs is picked up and a removed one is let go. A list that is not empty leads to a
    // new connect even when its first identity is the one already connected.
    while (auto list = (*identities)->next()) {
        if (list->empty()) {
            log("no film engine extension registered for " + point);
            MGFilmEngineBridge::setBackend(nullptr);
            disconnect();
            MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::notRegistered), 0,
                                          std::nullopt);
            // An empty list does not end discovery; the next one may name an engine.
            continue;
        }
        if (list->size() > 1)
            log(fmt::format("{} film engines installed, using the first", list->size()));
        connect(list->front());
    }
}

// Launches the extension, swaps its connection in for the earlier one, and then asks it for its
// effects to decide the status. It blocks while it waits for those answers, so it belongs on a
// background thread.
void BTFilmEngineClient::connect(const MGFilmEngineExtensionIdentity& identity) {
    // The process's own interruption handler does nothing; a loss is noticed through the two
    // handlers set on the connection below.
    auto process = collaborators_.registry->launch(identity, [] {});
    if (!process) return fail("connect failed: " + process.error(), process.error());
    auto connection = (*process)->makeXPCConnection();
    if (!connection) return fail("connect failed: " + connection.error(), connection.error());

    // The client owns the connection and the connection owns its handlers, so a strong reference
    // here would form a cycle that keeps both alive.
    std::weak_ptr<BTFilmEngineClient> weak = weak_from_this();
    (*connection)->setRemoteInterface(MGMakeFilmEngineXPCInterface());
    (*connection)->setInvalidationHandler([weak] {
        if (auto client = weak.lock()) client->connectionLost("invalidated");
    });
    (*connection)->setInterruptionHandler([weak] {
        if (auto client = weak.lock()) client->connectionLost("interrupted");
    });
    (*connection)->resume();
    // Declared outside the locked block, so the old connection and process are released when
    // connect returns and not while lock_ is held.
    std::shared_ptr<MGFilmEngineConnection> earlier;
    std::shared_ptr<MGFilmEngineExtensionProcess> earlierProcess;
    {
        std::lock_guard lock(lock_);
        // The earlier connection is released, not invalidated; its loss must
        // no longer reach this client.
        if (connection_) {
            connection_->setInvalidationHandler({});
            connection_->setInterruptionHandler({});
        }
        earlier = std::exchange(connection_, *connection);
        earlierProcess = std::exchange(extensionProcess_, *process);
    }
    // Comes after the swap, because a backend call made through the bridge needs connection_ to be
    // in place.
    MGFilmEngineBridge::setBackend(shared_from_this());
    log("connected: " + identity.bundleIdentifier);

    // An empty list is ambiguous: the engine may have no effects, or the call may have failed. The
    // second call below settles it, as any answer to it means the engine is running with 0
    // effects. An engine that stays silent throughout can therefore hold connect for 8 s + 8 s =
    // 16 s before the status becomes not reachable.
    const auto effects = renderablePlugins();
    if (!effects.empty()) {
        MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::running),
                                      static_cast<int>(effects.size()), identity.bundleIdentifier);
        return;
    }
    const bool answered = call<std::string>(kCallTimeout, [](MGFilmEngineXPC& remote, auto reply) {
                              remote.scanAndDescribe(std::move(reply));
                          }).has_value();
    if (answered)
        MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::running), 0,
                                      identity.bundleIdentifier);
    else
        MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::notReachable), 0,
                                      std::string("no answer from the extension"));
}

// Runs from a handler of the connection, which disconnect then removes; that works because the
// connection calls its handlers as copies.
void BTFilmEngineClient::connectionLost(const std::string& why) {
    log("connection " + why);
    disconnect();
    MGFilmEngineBridge::setBackend(nullptr);
    MGFilmEngineBridge::setStatus(static_cast<int>(MGFilmEngineStatus::notReachable), 0, why);
}

// Does nothing harmful when there is no connection. A call already waiting holds its own reference
// to the connection, so it is not cut short here and still ends by its reply, its error or its
// deadline.
void BTFilmEngineClient::disconnect() {
    // These three are declared before the lock guard because locals are destroyed in reverse
    // order: the guard unlocks first, and then the old objects go.
    std::shared_ptr<MGFilmEngineConnection> connection;
    std::shared_ptr<MGFilmEngineExtensionProcess> process;
    std::map<std::string, std::shared_ptr<MGFilmEngineFrame>> surfaces;
    std::lock_guard lock(lock_);
    if (connection_) {
        connection_->setInvalidationHandler({});
        connection_->setInterruptionHandler({});
    }
    // Released after the lock, outside it: the connection is dropped, not
    // invalidated.
    connection = std::move(connection_);
    process = std::move(extensionProcess_);
    surfaces = std::move(surfaceCache_);
    // A map that has been moved from is valid but its content is unspecified, so it is emptied
    // explicitly.
    surfaceCache_.clear();
}

// The cache holds at most one frame, keyed by size, for example "1920x1080". Asking for 960x540
// next replaces that entry, while a caller still using the larger frame keeps it alive through its
// own shared_ptr.
std::shared_ptr<MGFilmEngineFrame> BTFilmEngineClient::surface(int width, int height) {
    const std::string key = fmt::format("{}x{}", width, height);
    {
        std::lock_guard lock(lock_);
        if (auto it = surfaceCache_.find(key); it != surfaceCache_.end()) return it->second;
    }
    // Made without the lock, so that a slow allocation does not hold up other calls that need the
    // connection.
    auto frame = MGFilmEngineFrame::make(width, height);
    if (!frame) return nullptr;
    // Takes the replaced frames and, being declared before the guard, releases them after the
    // unlock.
    std::map<std::string, std::shared_ptr<MGFilmEngineFrame>> previous;
    std::lock_guard lock(lock_);
    previous = std::exchange(surfaceCache_, {{key, frame}});
    return frame;
}

// Turns one asynchronous call into a blocking one. The reply and error handlers share a
// PendingCall with this thread, so an answer that comes after the return still finds valid memory.
// The mutex waited on belongs to that one call, which leaves lock_ free for other threads
// meanwhile.
template <class Reply>
std::optional<Reply> BTFilmEngineClient::call(double timeout, const Send<Reply>& send) {
    std::shared_ptr<MGFilmEngineConnection> connection;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
    }
    if (!connection) return std::nullopt;

    auto pending = std::make_shared<PendingCall<Reply>>();
    std::weak_ptr<BTFilmEngineClient> weak = weak_from_this();
    auto remote = connection->remoteProxy([pending, weak](std::string error) {
        if (auto client = weak.lock()) client->log("call failed: " + error);
        pending->finish(std::nullopt);
    });
    // The deadline is taken before the call goes out, so an answer and the
    // time-out are measured from the same moment however the threads run.
    platform::Clock& clock = platform::Clock::shared();
    // With an uptime of 100.0 s and a timeout of 8.0 s the wait ends at 108.0 s, and time spent
    // inside send counts towards it.
    const double deadline = clock.uptime() + timeout;
    // send runs here, on the caller's thread, before the wait begins. That is why the callers'
    // lambdas may capture their arguments by reference.
    if (remote) send(*remote, [pending](Reply reply) { pending->finish(std::move(reply)); });

    std::unique_lock lock(pending->mutex);
    if (!clock.waitUntil(lock, pending->changed, deadline, [&] { return pending->finished; })) {
        // Set while the mutex is still held, so a late reply sees it and is discarded. The mutex
        // is then released before logging.
        pending->finished = true;
        lock.unlock();
        log(fmt::format("call timed out after {:.1f}s", timeout));
        return std::nullopt;
    }
    return pending->reply;
}

std::optional<platform::ValueArray> BTFilmEngineClient::callForList(
    std::string_view selector, const Send<platform::ValueArray>& send) {
    auto reply = call<platform::ValueArray>(kCallTimeout, send);
    // The failure has already been logged by call, except when there was no connection at all.
    if (!reply) return std::nullopt;
    // The interface lets only dictionaries, lists, texts and numbers through.
    if (!MGMakeFilmEngineXPCInterface().allows(
            selector, 0, MGFilmEngineXPCInterface::Direction::reply, platform::Value(*reply))) {
        log("call failed: the reply to " + std::string(selector) +
            " holds values the interface does not allow");
        return std::nullopt;
    }
    return reply;
}

// The reply is an optional inside an optional. No outer value means no answer came, an outer value
// with nothing inside means success, and an inner text is the engine's own error.
ofxhost::OFXResult BTFilmEngineClient::callForError(const Send<std::optional<std::string>>& send) {
    auto reply = call<std::optional<std::string>>(kCallTimeout, send);
    if (!reply) return std::unexpected(kNotReachable);
    return asResult(*reply);
}

std::string BTFilmEngineClient::scanAndDescribe() {
    return call<std::string>(kCallTimeout,
                             [](MGFilmEngineXPC& remote, auto reply) {
                                 remote.scanAndDescribe(std::move(reply));
                             })
        .value_or(kNotReachable);
}

std::vector<ofxhost::OFXPluginSummary> BTFilmEngineClient::renderablePlugins() {
    auto reply = callForList("renderablePluginsWithReply:", [](MGFilmEngineXPC& remote, auto r) {
        remote.renderablePlugins(std::move(r));
    });
    std::vector<ofxhost::OFXPluginSummary> out;
    // A failed call is treated as an empty list, so callers cannot tell it from an engine without
    // effects; connect asks a second question for that reason.
    for (const platform::Value& entry : reply.value_or(platform::ValueArray{})) {
        const auto* map = entry.get<platform::ValueMap>();
        // The lambda may be created while map is null: it dereferences map only when called, which
        // happens after the check below.
        auto text = [&](const char* key) {
            auto it = map->find(key);
            return it == map->end() ? std::optional<std::string>() : it->second.string();
        };
        if (!map) continue;
        auto identifier = text("identifier");
        if (!identifier) continue;
        // The label is optional and falls back to the identifier, whereas an entry without an
        // identifier is skipped, since there would be nothing to address it by.
        out.push_back({*identifier, text("label").value_or(*identifier)});
    }
    return out;
}

std::vector<std::string> BTFilmEngineClient::discoveredIdentifiers() {
    std::vector<std::string> out;
    for (const auto& effect : renderablePlugins()) out.push_back(effect.identifier);
    return out;
}

std::vector<ofxhost::OFXParamDescriptor> BTFilmEngineClient::parametersForPlugin(
    const std::string& identifier) {
    auto reply = callForList("parametersForPlugin:reply:", [&](MGFilmEngineXPC& remote, auto r) {
        remote.parametersForPlugin(identifier, std::move(r));
    });
    std::vector<ofxhost::OFXParamDescriptor> out;
    // Entries that cannot be decoded are left out, so the result may be shorter than the reply.
    for (const platform::Value& entry : reply.value_or(platform::ValueArray{}))
        if (auto descriptor = MGFilmEngineDecodeDescriptor(entry))
            out.push_back(std::move(*descriptor));
    return out;
}

ofxhost::OFXResult BTFilmEngineClient::beginLiveInstanceForPlugin(
    const std::string& identifier, const ofxhost::OFXParamDictionary& params) {
    return callForError([&](MGFilmEngineXPC& remote, auto reply) {
        remote.beginLiveInstanceForPlugin(identifier, MGFilmEngineEncodeParams(params),
                                          std::move(reply));
    });
}

ofxhost::OFXResult BTFilmEngineClient::syncLiveInstanceForPlugin(
    const std::string& identifier, const ofxhost::OFXParamDictionary& params) {
    return callForError([&](MGFilmEngineXPC& remote, auto reply) {
        remote.syncLiveInstanceForPlugin(identifier, MGFilmEngineEncodeParams(params),
                                         std::move(reply));
    });
}

void BTFilmEngineClient::destroyLiveInstance(const std::string& identifier) {
    // The remote reply carries no value, so it is turned into true to give call something to wait
    // for. The result is ignored: a failure does not reach the caller.
    call<bool>(kCallTimeout, [&](MGFilmEngineXPC& remote, auto reply) {
        remote.destroyLiveInstance(identifier, [reply] { reply(true); });
    });
}

// False also stands for a call that failed or timed out, not just for an engine that answered no.
bool BTFilmEngineClient::hasLiveInstanceForPlugin(const std::string& identifier) {
    return call<bool>(kCallTimeout,
                      [&](MGFilmEngineXPC& remote, auto reply) {
                          remote.hasLiveInstanceForPlugin(identifier, std::move(reply));
                      })
        .value_or(false);
}

ofxhost::OFXResult BTFilmEngineClient::setParam(const std::string& name,
                                                const ofxhost::OFXParamList& values,
                                                const std::string& identifier) {
    return callForError([&](MGFilmEngineXPC& remote, auto reply) {
        remote.setParam(name, MGFilmEngineEncodeValues(values), identifier, std::move(reply));
    });
}

ofxhost::OFXResult BTFilmEngineClient::pressButton(const std::string& name,
                                                   const std::string& identifier) {
    return callForError([&](MGFilmEngineXPC& remote, auto reply) {
        remote.pressButton(name, identifier, std::move(reply));
    });
}

void BTFilmEngineClient::purgeCaches(bool dropWarmInstances) {
    // Waits for the engine to confirm, with the same valueless reply turned into true as in
    // destroyLiveInstance.
    call<bool>(kCallTimeout, [&](MGFilmEngineXPC& remote, auto reply) {
        remote.purgeCaches(dropWarmInstances, [reply] { reply(true); });
    });
}

// Copies the pixels into the shared frame, lets the engine render, and copies the same frame back.
// rgba is written only in the last loop, so it keeps its input on every error path. Renders of
// equal size get the same cached frame, which is why they must not overlap.
ofxhost::OFXResult BTFilmEngineClient::renderPlugin(const std::string& identifier, float* rgba,
                                                    int width, int height,
                                                    const ofxhost::OFXParamDictionary& params) {
    if (width < 1 || height < 1 || !rgba) return std::unexpected(std::string("invalid arguments"));
    auto frame = surface(width, height);
    if (!frame)
        return std::unexpected(
            fmt::format("film engine: could not allocate a {}\u00d7{} frame", width, height));
    // A pixel is four floats of 4 bytes, 16 in all, so a width of 100 gives 1600 bytes. The cast
    // makes the product a size_t instead of an int, which large images could overflow.
    const std::size_t packedRow = static_cast<std::size_t>(width) * 16;
    if (frame->rowBytes() < packedRow)
        return std::unexpected(std::string("film engine: frame buffer is not mappable"));
    auto* bytes = reinterpret_cast<std::byte*>(rgba);
    // Copied row by row because the frame's rows may be longer than the packed ones: with 1664
    // bytes per frame row and 1600 packed, 64 bytes at the end of each row are skipped.
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->row(y), bytes + static_cast<std::size_t>(y) * packedRow, packedRow);

    const MGFilmEngineSurface description = frame->surface();
    auto reply =
        call<std::optional<std::string>>(kRenderTimeout, [&](MGFilmEngineXPC& remote, auto r) {
            remote.renderPlugin(identifier, description, MGFilmEngineEncodeParams(params),
                                std::move(r));
        });
    // No answer and an error from the engine are told apart here, as callForError does, but with
    // the longer render timeout.
    if (!reply) return std::unexpected(kNotReachable);
    if (*reply) return std::unexpected(**reply);
    // Checked again after the call, before the frame's rows are read back.
    if (frame->rowBytes() < packedRow)
        return std::unexpected(std::string("film engine: rendered frame is not mappable"));
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes + static_cast<std::size_t>(y) * packedRow, frame->row(y), packedRow);
    return {};
}

}  // namespace quillmarsh
