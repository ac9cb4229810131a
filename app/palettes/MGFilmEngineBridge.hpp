// The process-wide holder of the film engine: the backend object an engine
// client connects, and the engine's status as the one sentence the
// preferences show. This build carries no film-engine extension, so nothing
// starts the engine, the status stays "none" and the sentence is empty;
// OpenFX effects run in process through the OpenFX host. Any thread; the
// backend and the status are guarded by one lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"

namespace quillmarsh {

enum class MGFilmEngineStatus : int {
    none = 0,
    starting = 1,
    notRegistered = 2,
    notReachable = 3,
    running = 4,
};

inline constexpr std::string_view MGFilmEngineExtensionPointIdentifier =
    "com.int.qe7nw2.fennelcot.filmengine";
inline constexpr std::string_view MGFilmEngineStatusDidChange = "MGFilmEngineStatusDidChange";

// An engine that stands in for the in-process OpenFX host: the operations of
// ofxhost::MGOFXHost under the same names. An implementation may block
// its caller.
class MGFilmEngineBackend {
public:
    virtual ~MGFilmEngineBackend() = default;
    virtual std::string scanAndDescribe() = 0;
    virtual std::vector<std::string> discoveredIdentifiers() = 0;
    virtual std::vector<ofxhost::OFXPluginSummary> renderablePlugins() = 0;
    virtual std::vector<ofxhost::OFXParamDescriptor> parametersForPlugin(
        const std::string& identifier) = 0;
    virtual ofxhost::OFXResult beginLiveInstanceForPlugin(
        const std::string& identifier, const ofxhost::OFXParamDictionary& params) = 0;
    virtual ofxhost::OFXResult syncLiveInstanceForPlugin(
        const std::string& identifier, const ofxhost::OFXParamDictionary& params) = 0;
    virtual void destroyLiveInstance(const std::string& identifier) = 0;
    virtual bool hasLiveInstanceForPlugin(const std::string& identifier) = 0;
    virtual ofxhost::OFXResult setParam(const std::string& name,
                                        const ofxhost::OFXParamList& values,
                                        const std::string& identifier) = 0;
    virtual ofxhost::OFXResult pressButton(const std::string& name,
                                           const std::string& identifier) = 0;
    virtual void purgeCaches(bool dropWarmInstances) = 0;
    // RGBA float32, four floats per pixel, packed rows, rendered in place.
    virtual ofxhost::OFXResult renderPlugin(const std::string& identifier, float* rgba, int width,
                                            int height,
                                            const ofxhost::OFXParamDictionary& params) = 0;
};

class MGFilmEngineBridge {
public:
    MGFilmEngineBridge() = delete;

    // Whether this build carries the film-engine extension: false, unless a
    // test stands in for such a build.
    static bool extensionEngineBuild();

    static std::shared_ptr<MGFilmEngineBackend> backend();
    static void setBackend(std::shared_ptr<MGFilmEngineBackend> backend);

    // Kept only in a build that carries the extension (under the lock); no
    // effect in this one.
    static void setStatus(int status, int pluginCount, std::optional<std::string> detail);
    static int status();
    static int pluginCount();
    static std::optional<std::string> statusDetail();

    // The sentence of the current status; empty in this build.
    static std::string statusSummary();
    // The sentence of a status, count and detail.
    static std::string statusSentence(int status, int pluginCount,
                                      const std::optional<std::string>& detail);

    // Status 0, no plug-ins, no detail, no backend, a build without the
    // extension.
    static void resetForTesting();
    // Makes the bridge behave as in a build that carries the extension, so
    // the engine client can be driven against a fake service.
    static void setExtensionEngineBuildForTesting(bool carriesExtension);
};

}  // namespace quillmarsh
