// The client of a film-engine extension: finds the extension through the
// extension registry, launches it, connects over the film-engine protocol,
// stands in the bridge as the backend and keeps the bridge's status current.
// Each backend operation is one call its caller waits for, up to 8 s (renders
// 120 s) of Clock::shared() time; frames pass through one shared surface.
// Backend operations on any thread (renders one at a time); discovery on the
// utility queue. Inert in a build without the extension.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/palettes/MGFilmEngineBridge.hpp"
#include "app/palettes/MGFilmEngineXPC.hpp"

namespace quillmarsh {

// One extension the registry knows.
struct MGFilmEngineExtensionIdentity {
    std::string bundleIdentifier;
    std::string location;  // where the registry finds it
};

// A connection to a launched extension.
class MGFilmEngineConnection {
public:
    virtual ~MGFilmEngineConnection() = default;
    virtual void setRemoteInterface(MGFilmEngineXPCInterface interface) = 0;
    // Empty handlers remove the installed ones. A handler is called as a
    // copy, so it may remove itself.
    virtual void setInvalidationHandler(std::function<void()> handler) = 0;
    virtual void setInterruptionHandler(std::function<void()> handler) = 0;
    virtual void resume() = 0;
    // Calls through the proxy end in their reply, or in `errorHandler` (with
    // the reason) when they cannot be delivered or answered.
    virtual std::shared_ptr<MGFilmEngineXPC> remoteProxy(
        std::function<void(std::string)> errorHandler) = 0;
};

// A running extension process.
class MGFilmEngineExtensionProcess {
public:
    virtual ~MGFilmEngineExtensionProcess() = default;
    virtual std::expected<std::shared_ptr<MGFilmEngineConnection>, std::string>
    makeXPCConnection() = 0;
};

// The system's registry of app extensions. Errors are the platform's texts.
class MGFilmEngineExtensionRegistry {
public:
    // The lists of extensions at one extension point: the current one first,
    // then a new one at each change.
    class Identities {
    public:
        virtual ~Identities() = default;
        // Blocks until the next list; none when the registry ends the sequence.
        virtual std::optional<std::vector<MGFilmEngineExtensionIdentity>> next() = 0;
    };
    virtual ~MGFilmEngineExtensionRegistry() = default;
    virtual std::expected<std::unique_ptr<Identities>, std::string> identities(
        std::string_view extensionPoint) = 0;
    virtual std::expected<std::shared_ptr<MGFilmEngineExtensionProcess>, std::string> launch(
        const MGFilmEngineExtensionIdentity& identity,
        std::function<void()> interruptionHandler) = 0;
};

// The registry of this system, which registers no film engine: one empty
// list, then the end.
class MGNoFilmEngineExtensionRegistry final : public MGFilmEngineExtensionRegistry {
public:
    std::expected<std::unique_ptr<Identities>, std::string> identities(
        std::string_view extensionPoint) override;
    std::expected<std::shared_ptr<MGFilmEngineExtensionProcess>, std::string> launch(
        const MGFilmEngineExtensionIdentity& identity,
        std::function<void()> interruptionHandler) override;
};

class BTFilmEngineClient final : public MGFilmEngineBackend,
                                 public std::enable_shared_from_this<BTFilmEngineClient> {
public:
    static constexpr double kCallTimeout = 8.0;
    static constexpr double kRenderTimeout = 120.0;
    static inline const std::string kNotReachable = "Film engine not reachable";

    struct Collaborators {
        std::shared_ptr<MGFilmEngineExtensionRegistry> registry;
        // Receives each line with its "[FilmEngine] " prefix; logLine when unset.
        std::function<void(const std::string&)> log;
    };

    // Make it with std::make_shared: it hands itself to the bridge.
    explicit BTFilmEngineClient(Collaborators collaborators);
    ~BTFilmEngineClient() override;

    // Over MGNoFilmEngineExtensionRegistry; replaceable in tests.
    static BTFilmEngineClient& shared();
    static std::shared_ptr<BTFilmEngineClient> makeSharedInstance();

    // In a build with the extension: status "starting", then discovery on the
    // utility queue. Otherwise nothing.
    static void install();

    // Runs until the registry ends its sequence (blocks its thread).
    void discover();
    void connect(const MGFilmEngineExtensionIdentity& identity);
    void disconnect();
    // The frame surface of that size, reused while the size stays; none
    // when it cannot be made.
    std::shared_ptr<MGFilmEngineFrame> surface(int width, int height);

    std::string scanAndDescribe() override;
    std::vector<std::string> discoveredIdentifiers() override;
    std::vector<ofxhost::OFXPluginSummary> renderablePlugins() override;
    std::vector<ofxhost::OFXParamDescriptor> parametersForPlugin(
        const std::string& identifier) override;
    ofxhost::OFXResult beginLiveInstanceForPlugin(
        const std::string& identifier, const ofxhost::OFXParamDictionary& params) override;
    ofxhost::OFXResult syncLiveInstanceForPlugin(
        const std::string& identifier, const ofxhost::OFXParamDictionary& params) override;
    void destroyLiveInstance(const std::string& identifier) override;
    bool hasLiveInstanceForPlugin(const std::string& identifier) override;
    ofxhost::OFXResult setParam(const std::string& name, const ofxhost::OFXParamList& values,
                                const std::string& identifier) override;
    ofxhost::OFXResult pressButton(const std::string& name, const std::string& identifier) override;
    void purgeCaches(bool dropWarmInstances) override;
    ofxhost::OFXResult renderPlugin(const std::string& identifier, float* rgba, int width,
                                    int height, const ofxhost::OFXParamDictionary& params) override;

private:
    template <class Reply>
    using Send = std::function<void(MGFilmEngineXPC&, std::function<void(Reply)>)>;
    // One call, waited for up to `timeout`; none when there is no connection,
    // the call failed or timed out.
    template <class Reply>
    std::optional<Reply> call(double timeout, const Send<Reply>& send);
    std::optional<platform::ValueArray> callForList(std::string_view selector,
                                                    const Send<platform::ValueArray>& send);
    ofxhost::OFXResult callForError(const Send<std::optional<std::string>>& send);
    void connectionLost(const std::string& why);
    void fail(const std::string& line, const std::string& detail);
    void log(const std::string& line) const;

    Collaborators collaborators_;
    mutable std::mutex lock_;
    std::shared_ptr<MGFilmEngineConnection> connection_;
    std::shared_ptr<MGFilmEngineExtensionProcess> extensionProcess_;
    std::map<std::string, std::shared_ptr<MGFilmEngineFrame>> surfaceCache_;
};

}  // namespace quillmarsh
