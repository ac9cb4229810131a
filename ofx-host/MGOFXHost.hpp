// The OpenFX image-effect host: finds plug-in bundles in the search roots,
// loads and describes their image effects, keeps one live instance (for the
// parameter palette) and one warm instance (for renders) per plug-in, sends
// them parameter changes and renders them on float RGBA images on the CPU.
//
// Any thread. Every operation holds one recursive host lock for its whole
// run, so plug-in actions from the GUI thread, the editors' queues and the
// thumbnail work are serialised. Pixels are RGBA, four 32-bit floats, rows
// packed, row 0 the bottom row of the picture.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ofx-host/OFXDescribeProbe.hpp"
#include "ofx-host/OFXEffect.hpp"
#include "ofx-host/OFXMemoryPressure.hpp"
#include "ofx-host/OFXParamType.hpp"
#include "ofx-host/OfxABI.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace ofxhost {

// A parameter's values, one per dimension: numbers, or texts for text
// parameters and for choices given by label or enum entry.
using OFXParamValue = std::variant<double, std::string>;
using OFXParamList = std::vector<OFXParamValue>;
// Parameter name to values; an empty dictionary is no dictionary.
using OFXParamDictionary = std::map<std::string, OFXParamList>;
// A number in its shortest form ("2", "0.5"), a text as it is.
std::string OFXParamValueText(const OFXParamValue& value);
// Success, or the error text.
using OFXResult = std::expected<void, std::string>;

struct OFXPluginSummary {
    std::string identifier;
    std::string label;

    bool operator==(const OFXPluginSummary&) const = default;
};

// What the parameter palette builds a row from.
struct OFXParamDescriptor {
    std::string name;
    std::string type;                        // the plug-in's text, as it gave it
    OFXParamType kind = OFXParamType::none;  // that text parsed
    std::string label;                       // the name when the plug-in gives none
    std::string hint;
    std::vector<std::string> groups;  // enclosing groups, outermost first
    bool secret = false;
    bool enabled = true;
    OFXParamList defaultValue;  // empty for groups, pages and buttons
    std::optional<std::vector<double>> min;
    std::optional<std::vector<double>> max;
    std::optional<std::vector<std::string>> options;  // choices only
    std::optional<std::vector<std::string>> enums;    // choices only
    std::optional<OFXParamList> value;                // with a live instance only
};

// Where the host checks plug-ins before it loads them and how it watches
// memory pressure; tests replace them.
struct OFXHostOptions {
    OFXDescribeProbe::Options describe;
    OFXPressureOptions pressure;

    // The helper next to the program, the memo in the program's cache folder,
    // the kernel's pressure file.
    static OFXHostOptions standard();
};

class MGOFXHost {
public:
    explicit MGOFXHost(OFXHostOptions options = OFXHostOptions::standard());
    // Ends every instance and unloads every plug-in.
    ~MGOFXHost();
    MGOFXHost(const MGOFXHost&) = delete;
    MGOFXHost& operator=(const MGOFXHost&) = delete;

    // The process-wide host; replaceable in tests.
    static MGOFXHost& shared();
    static std::shared_ptr<MGOFXHost> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // "/usr/OFX/Plugins" and the user's "OFX/Plugins" in the data folder.
    static std::vector<std::string> defaultSearchRoots();

    // Takes effect at the next scan; none: defaultSearchRoots().
    void setPluginSearchRoots(std::optional<std::vector<std::string>> roots);
    // Every image effect the last scan met, in order, duplicates included.
    std::vector<std::string> discoveredIdentifiers() const;
    // Scans first when nothing is registered.
    std::vector<OFXPluginSummary> renderablePlugins();
    // Always scans; the report text. Each new or changed binary is first
    // loaded and described in a child process; one that crashed, hung or
    // exited there is listed ("✗ <bundle> — <why>") and never loaded here.
    std::string scanAndDescribe();
    // Loads and describes one binary in this process, unchecked, and gives
    // its part of the report: what the describe helper runs in its child.
    std::string describeBinary(const std::filesystem::path& binary);
    // In definition order; empty for an unknown plug-in.
    std::vector<OFXParamDescriptor> parametersForPlugin(const std::string& identifier);

    OFXResult beginLiveInstanceForPlugin(const std::string& identifier,
                                         const OFXParamDictionary& params);
    // Always ends with a fresh live instance made with `params`.
    OFXResult syncLiveInstanceForPlugin(const std::string& identifier,
                                        const OFXParamDictionary& params);
    void destroyLiveInstance(const std::string& identifier);
    bool hasLiveInstanceForPlugin(const std::string& identifier) const;
    // An empty list returns the parameter to its defaults.
    OFXResult setParam(const std::string& name, const OFXParamList& values,
                       const std::string& identifier);
    // GUI thread only.
    OFXResult pressButton(const std::string& name, const std::string& identifier);
    void purgeCaches(bool dropWarmInstances);
    // What the system's memory warnings call: a critical one drops the warm
    // instances.
    void handleMemoryPressure(bool critical);
    // `rgba` holds width × height × 4 floats; on success it holds the result.
    OFXResult renderPlugin(const std::string& identifier, float* rgba, int width, int height,
                           const OFXParamDictionary& params = {});

    struct PluginRecord;
    struct Instance;

private:
    std::string scanLocked();
    void describeHost();
    void loadBinary(const std::string& name, const std::filesystem::path& binary,
                    std::string& report, bool& met);
    // Scans when nothing is registered.
    void ensureScanned();
    void describePlugin(OfxPlugin* plugin, std::string& report, bool& met);
    std::shared_ptr<PluginRecord> findRecord(const std::string& identifier) const;
    // Scans when nothing is registered; the record or "not found".
    std::expected<std::shared_ptr<PluginRecord>, std::string> scannedRecord(
        const std::string& identifier);
    OfxStatus send(const PluginRecord& record, const char* action, const void* handle,
                   OFXPropertySet* inArgs);
    std::expected<std::unique_ptr<Instance>, std::string> createInstance(
        const std::shared_ptr<PluginRecord>& record, const OFXParamDictionary& params, int width,
        int height);
    void destroyInstance(std::unique_ptr<Instance> instance);
    // By value: callers pass keys of the tables these erase from.
    void dropLiveInstance(std::string identifier);
    void dropWarmInstance(std::string identifier);
    // A new live instance; with `always` false none when one exists.
    OFXResult replaceLiveInstance(const std::string& identifier, const OFXParamDictionary& params,
                                  bool always);
    OFXResult startLiveInstance(const std::shared_ptr<PluginRecord>& record,
                                const OFXParamDictionary& params);
    void runInstanceChanged(Instance& instance, const OFXParamDictionary& next,
                            const OFXParamDictionary& previous, bool forced);
    OFXResult renderInstance(Instance& instance, float* rgba, int width, int height);

    platform::DispatchQueue hostQueue_{"mossgardener.ofx.host", platform::QoS::utility};
    OFXPressureOptions pressureOptions_;

    mutable std::mutex rootsMutex_;
    std::optional<std::vector<std::string>> roots_;

    // Guarded by hostLock_.
    mutable std::recursive_mutex hostLock_;
    bool hostDescribed_ = false;
    OFXDescribeProbe probe_;
    std::unique_ptr<OFXMemoryPressureMonitor> pressure_;  // made by the first scan
    OFXPropertySet hostProperties_;
    OfxHost hostRecord_{};
    std::vector<std::string> discovered_;
    std::vector<std::shared_ptr<PluginRecord>> records_;
    std::map<std::string, std::unique_ptr<Instance>> live_;
    std::map<std::string, std::unique_ptr<Instance>> warm_;
};

}  // namespace ofxhost
