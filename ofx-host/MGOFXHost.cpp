/*
 * Finds OFX image effect plug-ins, loads them into this process and runs them on float RGBA images
 * in memory. A scan turns each usable plug-in into a record with a context descriptor, and
 * instances are built by copying that descriptor. An instance is either live, started and ended by
 * the caller, or warm, left over from a render for the next one; a plug-in has at most one of the
 * two. Actions are sent to plug-ins with hostLock_ held, which also guards the records and both
 * instance maps. The public methods take the lock, and the private helpers expect it to be held.
 */
#include "ofx-host/MGOFXHost.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ofx-host/OFXBundle.hpp"
#include "ofx-host/OFXSuites.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Numbers.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace ofxhost {

using namespace ofx;

// A plug-in that has been loaded. Once it stands in records_ it has also been described in one
// context, and it is owed an unload action before the record goes.
struct MGOFXHost::PluginRecord {
    std::string identifier;
    std::string label;
    std::string context;
    // Points into the loaded library, which is why loadBinary keeps that library open.
    OfxPlugin* plugin = nullptr;
    // Filled by the plug-in's describe-in-context action and then used as the template for
    // instances; makeInstanceEffect copies from it and never changes it.
    std::unique_ptr<OFXEffect> contextDescriptor;
};

// One created effect. The plug-in receives the address of effect as its handle, so that object
// must stay at the same place from the create action to the destroy action.
struct MGOFXHost::Instance {
    std::string identifier;
    std::shared_ptr<PluginRecord> record;
    std::unique_ptr<OFXEffect> effect;
    // The parameters of the last render or creation. The next render compares against their names
    // to find the ones that were left out and must return to their defaults.
    OFXParamDictionary lastParams;
};

namespace {

constexpr const char* kFilter = "OfxImageEffectContextFilter";
constexpr const char* kGeneral = "OfxImageEffectContextGeneral";
// The project size for instances made before the size of an image is known; renderPlugin replaces
// it on a live or warm instance before each render.
constexpr int kLiveWidth = 1920;
constexpr int kLiveHeight = 1080;
// A binary that claims more plug-ins than this is read only this far.
constexpr int kMaxPluginsPerBinary = 1024;

// Text beyond 2047 bytes is cut off. Arguments go straight to snprintf, so strings must be passed
// with c_str().
std::string format(const char* pattern, auto... arguments) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, pattern, arguments...);
    return buffer;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += separator;
        joined += parts[i];
    }
    return joined;
}

const std::string kInvalidArguments = "invalid arguments";

std::string notFound(const std::string& identifier) {
    return "plugin '" + identifier + "' not found";
}

std::string statusText(const char* what, OfxStatus status) {
    return std::string(what) + " failed (stat " + platform::formatInteger(status) + ")";
}

// Tells plug-ins what this host can do, before they load. The long list set to 0 declares those
// features absent, so a plug-in shouldn't count on tiles, overlays or access to other frames.
void fillHostProperties(OFXPropertySet& host) {
    host.setText("OfxPropType", 0, "OfxTypeImageEffectHost");
    host.setText("OfxPropName", 0, "it.wenlo.mossgardener");
    host.setText("OfxPropLabel", 0, "Mossgardener");
    for (const char* name :
         {"OfxImageEffectHostPropIsBackground", "OfxImageEffectPropSupportsOverlays",
          "OfxImageEffectPropSupportsMultiResolution", "OfxImageEffectPropSupportsTiles",
          "OfxImageEffectPropTemporalClipAccess", "OfxImageEffectPropMultipleClipDepths",
          "OfxImageEffectPropSupportsMultipleClipPARs", "OfxImageEffectPropSetableFrameRate",
          "OfxImageEffectPropSetableFielding", "OfxParamHostPropSupportsCustomInteract",
          "OfxParamHostPropSupportsStringAnimation", "OfxParamHostPropSupportsChoiceAnimation",
          "OfxParamHostPropSupportsBooleanAnimation", "OfxParamHostPropSupportsCustomAnimation"})
        host.setInteger(name, 0, 0);
    host.setText("OfxImageEffectPropSupportedComponents", 0, "OfxImageComponentRGBA");
    host.setTexts("OfxImageEffectPropSupportedContexts", {kFilter, kGeneral});
    host.setText("OfxImageEffectPropSupportedPixelDepths", 0, "OfxBitDepthFloat");
    // This host renders on the CPU only; a GPU-only plug-in must not take it
    // for a GPU host.
    host.setText("OfxImageEffectPropMetalRenderSupported", 0, "false");
    host.setInteger("OfxParamHostPropMaxParameters", 0, 512);
    host.setInteger("OfxParamHostPropMaxPages", 0, 16);
    host.setIntegers("OfxParamHostPropPageRowColumnCount", {16, 4});
}

// Builds an instance's effect from the record's descriptor. Properties are copied, so what a
// plug-in writes to one instance reaches neither the descriptor nor another instance. The plug-in
// isn't called here; the caller still has to send the create action.
std::unique_ptr<OFXEffect> makeInstanceEffect(const MGOFXHost::PluginRecord& record, int width,
                                              int height) {
    const OFXEffect& descriptor = *record.contextDescriptor;
    auto effect = std::make_unique<OFXEffect>();
    effect->properties = descriptor.properties;
    effect->paramSet.properties = descriptor.paramSet.properties;
    for (const auto& source : descriptor.paramSet.params) {
        auto param = std::make_unique<OFXParam>();
        param->name = source->name;
        param->type = source->type;
        param->properties = source->properties;
        // Comes after type and properties are set, as they are the only things a new parameter
        // could take its defaults from.
        param->loadDefaults();
        effect->paramSet.params.push_back(std::move(param));
    }
    for (const auto& [name, source] : descriptor.clips) {
        auto clip = std::make_unique<OFXClip>();
        clip->properties = source->properties;
        OFXPropertySet& p = clip->properties;
        p.setText("OfxImageEffectPropPixelDepth", 0, "OfxBitDepthFloat");
        p.setText("OfxImageEffectPropComponents", 0, "OfxImageComponentRGBA");
        p.setText("OfxImageClipPropUnmappedPixelDepth", 0, "OfxBitDepthFloat");
        p.setText("OfxImageClipPropUnmappedComponents", 0, "OfxImageComponentRGBA");
        p.setText("OfxImageEffectPropPreMultiplication", 0, "OfxImageOpaque");
        p.setText("OfxImageClipPropFieldOrder", 0, "OfxFieldNone");
        // Only these two clips ever receive pixels in renderInstance. Another clip, say one named
        // "Mask", reads as 0, so the plug-in can tell that nothing is attached.
        p.setInteger("OfxImageClipPropConnected", 0, name == "Source" || name == "Output");
        p.setInteger("OfxImageClipPropContinuousSamples", 0, 0);
        p.setReal("OfxImagePropPixelAspectRatio", 0, 1.0);
        p.setReal("OfxImageEffectPropFrameRate", 0, 25.0);
        p.setReals("OfxImageEffectPropFrameRange", {0.0, 1.0});
        effect->clips[name] = std::move(clip);
    }
    OFXPropertySet& p = effect->properties;
    p.setText("OfxPropType", 0, "OfxTypeImageEffectInstance");
    p.setText("OfxImageEffectPropContext", 0, record.context);
    p.setInteger("OfxPropIsInteractive", 0, 0);
    p.setReals("OfxImageEffectPropProjectSize", {double(width), double(height)});
    p.setReals("OfxImageEffectPropProjectOffset", {0.0, 0.0});
    p.setReals("OfxImageEffectPropProjectExtent", {double(width), double(height)});
    p.setReal("OfxImageEffectPropPixelAspectRatio", 0, 1.0);
    p.setReal("OfxImageEffectInstancePropEffectDuration", 0, 1.0);
    p.setInteger("OfxImageEffectInstancePropSequentialRender", 0, 0);
    p.setReal("OfxImageEffectPropFrameRate", 0, 25.0);
    // The slot where a plug-in keeps its own data starts empty, so an instance never inherits a
    // pointer through the copied descriptor properties.
    p.setPointer("OfxPropInstanceData", 0, nullptr);
    return effect;
}

// Lets an existing instance render another image size without being created again. Both properties
// must change together, as the image fills the whole project.
void setProjectSize(OFXEffect& effect, int width, int height) {
    effect.properties.setReals("OfxImageEffectPropProjectSize", {double(width), double(height)});
    effect.properties.setReals("OfxImageEffectPropProjectExtent", {double(width), double(height)});
}

// Arguments for the changed actions. An empty name gives the plain form that runInstanceChanged
// uses for begin and end; a name adds the type and name of the parameter. The reason given is
// always a user edit, at time 0 and full scale.
OFXPropertySet makeChangeArgs(const std::string& name) {
    OFXPropertySet args;
    if (!name.empty()) {
        args.setText("OfxPropType", 0, "OfxTypeParameter");
        args.setText("OfxPropName", 0, name);
    }
    args.setText("OfxPropChangeReason", 0, "OfxChangeUserEdited");
    args.setReal("OfxPropTime", 0, 0.0);
    args.setReals("OfxImageEffectPropRenderScale", {1.0, 1.0});
    return args;
}

// A number's integer part as a number reads it; NaN gives 0.
int truncatedInt(double value) {
    if (std::isnan(value)) return 0;
    // Casting a double outside the range of int is undefined, so such values stop at the limits:
    // 1e10 gives INT_MAX. Within the range the fraction is dropped, so 2.9 gives 2 and -2.9 gives
    // -2.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// Text that doesn't parse as a number counts as 0.
double numberOf(const OFXParamValue& value) {
    if (const double* number = std::get_if<double>(&value)) return *number;
    return platform::parseDouble(std::get<std::string>(value)).value_or(0.0);
}

// Writes given values into a parameter and tells whether anything stored has changed. Values
// beyond the parameter's dimensions are ignored, and dimensions without a given value keep what
// they had. An empty list changes nothing; going back to the defaults is the job of
// resetParamToDefaults.
bool applyParamValues(OFXParam& param, const OFXParamList& values) {
    const OFXParamKind kind = param.valueKind();
    if (values.empty() || kind.kind == OFXValueKind::none) return false;
    const std::size_t size = static_cast<std::size_t>(kind.dimensions);
    // The lists are grown before the snapshots are taken, so that growth alone doesn't count as a
    // change.
    if (param.realValues.size() < size) param.realValues.resize(size, 0.0);
    if (param.intValues.size() < size) param.intValues.resize(size, 0);
    if (param.textValues.size() < size) param.textValues.resize(size);
    const auto reals = param.realValues;
    const auto ints = param.intValues;
    const auto texts = param.textValues;
    for (std::size_t i = 0; i < std::min(size, values.size()); ++i) {
        const OFXParamValue& e = values[i];
        switch (kind.kind) {
            case OFXValueKind::real: {
                const double x = numberOf(e);
                param.realValues[i] = x;
                // The integer copy is kept in step with the real one, so both lists describe the
                // same value.
                param.intValues[i] = roundToInt(x);
                break;
            }
            case OFXValueKind::integer: {
                // A choice accepts a label or a number. With the labels "Low" and "High", the text
                // "High" stores index 1, and so does the number 1.
                if (param.type == "OfxParamTypeChoice" && std::holds_alternative<std::string>(e)) {
                    const int k = param.choiceIndexForLabel(std::get<std::string>(e));
                    // A label that isn't among the options leaves the current choice as it was.
                    if (k >= 0) {
                        param.intValues[i] = k;
                        param.realValues[i] = k;
                    }
                } else {
                    const int k = truncatedInt(numberOf(e));
                    param.intValues[i] = k;
                    param.realValues[i] = k;
                }
                break;
            }
            case OFXValueKind::text: {
                const std::string t = OFXParamValueText(e);
                // The text is stored even if it matches no option; only the index beside it then
                // keeps its old value.
                param.textValues[i] = t;
                if (param.type == "OfxParamTypeStrChoice") {
                    const int k = param.choiceIndexForLabel(t);
                    if (k >= 0) {
                        param.intValues[i] = k;
                        param.realValues[i] = k;
                    }
                }
                break;
            }
            case OFXValueKind::none:
                break;
        }
    }
    return reals != param.realValues || ints != param.intValues || texts != param.textValues;
}

// Tells whether the defaults differ from what was stored, so that a parameter already at its
// default causes no notice to the plug-in.
bool resetParamToDefaults(OFXParam& param) {
    const auto reals = param.realValues;
    const auto ints = param.intValues;
    const auto texts = param.textValues;
    param.loadDefaults();
    return reals != param.realValues || ints != param.intValues || texts != param.textValues;
}

// Takes the first list that isn't empty: the display limits before the plain ones, and for each
// name reals before integers. With no display limit and integer plain limits of 0 and 0, the
// result is {0.0, 0.0}. No list at all gives no limit.
std::optional<std::vector<double>> rangeOf(const OFXParam& param, const char* display,
                                           const char* plain) {
    for (const char* name : {display, plain}) {
        const std::vector<double>* reals = param.properties.realList(name);
        if (reals && !reals->empty()) return *reals;
        const std::vector<int>* ints = param.properties.integerList(name);
        if (ints && !ints->empty()) return std::vector<double>(ints->begin(), ints->end());
    }
    return std::nullopt;
}

// Turns the parameters into descriptions for the caller, in the plug-in's own order. With live
// set, the current values are added, so effect must then be an instance; a descriptor is read
// without them.
std::vector<OFXParamDescriptor> describeParams(const OFXEffect& effect, bool live) {
    std::map<std::string, const OFXParam*> groups;
    for (const auto& param : effect.paramSet.params)
        if (param->type == "OfxParamTypeGroup") groups.emplace(param->name, param.get());

    std::vector<OFXParamDescriptor> descriptors;
    for (const auto& param : effect.paramSet.params) {
        const OFXPropertySet& p = param->properties;
        const OFXParamKind kind = param->valueKind();
        OFXParamDescriptor d;
        d.name = param->name;
        d.type = param->type;
        d.kind = parseOFXParamType(d.type);
        d.label = p.text("OfxPropLabel");
        if (d.label.empty()) d.label = d.name;
        d.hint = p.text("OfxParamPropHint");
        std::string parent = p.text("OfxParamPropParent");
        // Walks from the innermost group outward, putting each label in front: a parameter in
        // "Edge" inside "Glow" gets {"Glow", "Edge"}. An unknown parent ends the walk, and the
        // limit of 16 steps ends it when groups name each other as parents.
        for (int steps = 0; !parent.empty() && steps < 16; ++steps) {
            auto group = groups.find(parent);
            if (group == groups.end()) break;
            std::string label = group->second->properties.text("OfxPropLabel");
            d.groups.insert(d.groups.begin(), label.empty() ? group->second->name : label);
            parent = group->second->properties.text("OfxParamPropParent");
        }
        const std::vector<int>* secret = p.integerList("OfxParamPropSecret");
        d.secret = secret && !secret->empty() && (*secret)[0] != 0;
        const std::vector<int>* enabled = p.integerList("OfxParamPropEnabled");
        // A parameter is enabled unless the plug-in says otherwise, whereas secret above is off
        // unless it is set.
        d.enabled = !enabled || enabled->empty() || (*enabled)[0] != 0;

        const bool choice = param->type == "OfxParamTypeChoice";
        const std::vector<int>* intDefaults = p.integerList("OfxParamPropDefault");
        const std::vector<double>* realDefaults = p.realList("OfxParamPropDefault");
        // A choice reports its default as a label, not as an index, which is a form
        // applyParamValues accepts back. With no default given, index 0 is used.
        if (choice) {
            int index = 0;
            if (intDefaults && !intDefaults->empty()) {
                index = (*intDefaults)[0];
            } else if (realDefaults && !realDefaults->empty()) {
                index = roundToInt((*realDefaults)[0]);
            }
            d.defaultValue.push_back(param->choiceLabelAtIndex(index));
        } else if (kind.kind == OFXValueKind::text) {
            d.defaultValue.push_back(p.text("OfxParamPropDefault"));
        } else {
            for (int i = 0; i < kind.dimensions; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                const bool hasInt = intDefaults && at < intDefaults->size();
                const bool hasReal = realDefaults && at < realDefaults->size();
                // A default may have been stored as the other number type, so the matching type is
                // tried first and the other one converted. Missing dimensions become 0: a
                // three-part real default with only {0.5} gives 0.5, 0, 0.
                if (kind.kind == OFXValueKind::integer) {
                    d.defaultValue.push_back(double(hasInt    ? (*intDefaults)[at]
                                                    : hasReal ? roundToInt((*realDefaults)[at])
                                                              : 0));
                } else {
                    d.defaultValue.push_back(hasReal  ? (*realDefaults)[at]
                                             : hasInt ? double((*intDefaults)[at])
                                                      : 0.0);
                }
            }
        }
        d.min = rangeOf(*param, "OfxParamPropDisplayMin", "OfxParamPropMin");
        d.max = rangeOf(*param, "OfxParamPropDisplayMax", "OfxParamPropMax");
        if (choice || param->type == "OfxParamTypeStrChoice") {
            const std::vector<std::string>* options = p.textList("OfxParamPropChoiceOption");
            const std::vector<std::string>* enums = p.textList("OfxParamPropChoiceEnum");
            d.options = options ? *options : std::vector<std::string>{};
            // Without enum names the option labels take their place. The options were set on the
            // line before, if only to an empty list, so the dereference is valid.
            d.enums = enums && !enums->empty() ? *enums : *d.options;
        }
        if (live) {
            OFXParamList value;
            if (choice) {
                const int index = param->intValues.empty() ? 0 : param->intValues[0];
                std::string label = param->choiceLabelAtIndex(index);
                // An index without a label adds nothing, and the value then stays unset instead of
                // holding an empty string.
                if (!label.empty()) value.push_back(std::move(label));
            } else {
                for (int i = 0; i < kind.dimensions; ++i) {
                    const std::size_t at = static_cast<std::size_t>(i);
                    if (kind.kind == OFXValueKind::text) {
                        value.push_back(at < param->textValues.size() ? param->textValues[at]
                                                                      : std::string());
                    } else if (kind.kind == OFXValueKind::integer) {
                        // Integers are handed out as doubles, because a parameter value holds
                        // either a double or text.
                        value.push_back(
                            double(at < param->intValues.size() ? param->intValues[at] : 0));
                    } else {
                        value.push_back(at < param->realValues.size() ? param->realValues[at]
                                                                      : 0.0);
                    }
                }
            }
            if (!value.empty()) d.value = std::move(value);
        }
        descriptors.push_back(std::move(d));
    }
    return descriptors;
}

// Describes the clip's pixel buffer as an image. Call it after the buffer has its final size,
// since the properties hold a raw pointer to the pixels and a later resize could move them.
void setClipImage(OFXClip& clip, int width, int height) {
    clip.width = width;
    clip.height = height;
    clip.hasImage = true;
    OFXPropertySet& p = clip.imageProperties;
    p.setText("OfxPropType", 0, "OfxTypeImage");
    p.setText("OfxImageEffectPropPixelDepth", 0, "OfxBitDepthFloat");
    p.setText("OfxImageEffectPropComponents", 0, "OfxImageComponentRGBA");
    p.setText("OfxImageEffectPropPreMultiplication", 0, "OfxImageOpaque");
    p.setReals("OfxImageEffectPropRenderScale", {1.0, 1.0});
    p.setReal("OfxImagePropPixelAspectRatio", 0, 1.0);
    p.setPointer("OfxImagePropData", 0, clip.pixels.data());
    p.setIntegers("OfxImagePropBounds", {0, 0, width, height});
    p.setIntegers("OfxImagePropRegionOfDefinition", {0, 0, width, height});
    // Four floats of four bytes make 16 bytes a pixel with no padding, so a row of 1920 pixels
    // takes 30720 bytes.
    p.setInteger("OfxImagePropRowBytes", 0, width * 16);
    p.setText("OfxImagePropField", 0, "OfxFieldNone");
    p.setText("OfxImagePropUniqueIdentifier", 0, "mg-ofx-image");
}

// Shared by the sequence and render arguments, so that both describe the same full-scale,
// full-quality render.
void setRenderFlags(OFXPropertySet& args) {
    args.setReals("OfxImageEffectPropRenderScale", {1.0, 1.0});
    args.setInteger("OfxImageEffectPropSequentialRenderStatus", 0, 0);
    args.setInteger("OfxImageEffectPropInteractiveRenderStatus", 0, 0);
    args.setInteger("OfxImageEffectPropRenderQualityDraft", 0, 0);
}

}  // namespace

std::string OFXParamValueText(const OFXParamValue& value) {
    if (const std::string* text = std::get_if<std::string>(&value)) return *text;
    return platform::formatShortest(std::get<double>(value));
}

OFXHostOptions OFXHostOptions::standard() {
    OFXHostOptions options;
    options.describe.helper = OFXFindDescribeHelper();
    options.describe.store = platform::Paths::caches() / "OFXDescribed.json";
    return options;
}

// Nothing is scanned or loaded here; that waits for the first call that needs the records.
MGOFXHost::MGOFXHost(OFXHostOptions options)
    : pressureOptions_(std::move(options.pressure)), probe_(std::move(options.describe)) {}

MGOFXHost::~MGOFXHost() {
    // The monitor goes first so that it queues no more work, and the empty sync waits for handlers
    // already queued. Both come before the lock, because a handler takes hostLock_ itself and
    // waiting for it with the lock held would never end.
    pressure_.reset();
    hostQueue_.sync([] {});
    std::lock_guard lock(hostLock_);
    while (!live_.empty()) dropLiveInstance(live_.begin()->first);
    while (!warm_.empty()) dropWarmInstance(warm_.begin()->first);
    // Unload comes after the instances are gone, as a plug-in must see its last destroy action
    // while it is still loaded.
    for (const auto& record : records_) send(*record, "OfxActionUnload", nullptr, nullptr);
}

MGOFXHost& MGOFXHost::shared() {
    return platform::SharedInstance<MGOFXHost>::get();
}

std::shared_ptr<MGOFXHost> MGOFXHost::makeSharedInstance() {
    return std::make_shared<MGOFXHost>();
}

std::vector<std::string> MGOFXHost::defaultSearchRoots() {
    return {"/usr/OFX/Plugins", (platform::Paths::dataHome() / "OFX" / "Plugins").string()};
}

// Takes effect at the next scan; records already loaded stay. No value brings back the default
// folders. The separate mutex means a caller doesn't wait for a render or scan that holds
// hostLock_.
void MGOFXHost::setPluginSearchRoots(std::optional<std::vector<std::string>> roots) {
    std::lock_guard lock(rootsMutex_);
    roots_ = std::move(roots);
}

// Reports what was met so far and never starts a scan. The list also holds plug-ins that failed to
// load, had no usable context or were duplicates.
std::vector<std::string> MGOFXHost::discoveredIdentifiers() const {
    std::lock_guard lock(hostLock_);
    return discovered_;
}

// Scans first if there are no records yet, so the first call can take long.
std::vector<OFXPluginSummary> MGOFXHost::renderablePlugins() {
    std::lock_guard lock(hostLock_);
    ensureScanned();
    std::vector<OFXPluginSummary> plugins;
    for (const auto& record : records_) plugins.push_back({record->identifier, record->label});
    return plugins;
}

// Scans again even if records exist, which ends every live and warm instance.
std::string MGOFXHost::scanAndDescribe() {
    std::lock_guard lock(hostLock_);
    return scanLocked();
}

// An empty list is the only sign that a scan is needed, so while no usable plug-in is installed,
// each call scans again.
void MGOFXHost::ensureScanned() {
    if (records_.empty()) scanLocked();
}

// Returns a shared pointer, so the caller's record stays alive apart from the list.
std::expected<std::shared_ptr<MGOFXHost::PluginRecord>, std::string> MGOFXHost::scannedRecord(
    const std::string& identifier) {
    ensureScanned();
    auto record = findRecord(identifier);
    if (!record) return std::unexpected(notFound(identifier));
    return record;
}

std::shared_ptr<MGOFXHost::PluginRecord> MGOFXHost::findRecord(
    const std::string& identifier) const {
    for (const auto& record : records_)
        if (record->identifier == identifier) return record;
    return nullptr;
}

// The one way into a plug-in. The handle is the effect for instance and describe actions and null
// for load and unload. Property sets cross as plain pointers cast to handles, so they must outlive
// the call; no output arguments are passed.
OfxStatus MGOFXHost::send(const PluginRecord& record, const char* action, const void* handle,
                          OFXPropertySet* inArgs) {
    return record.plugin->mainEntry(action, handle, reinterpret_cast<OfxPropertySetHandle>(inArgs),
                                    nullptr);
}

// Fills the host record once. Plug-ins are given its address in describePlugin, so it lives in the
// host object and isn't rebuilt by later scans.
void MGOFXHost::describeHost() {
    if (hostDescribed_) return;
    fillHostProperties(hostProperties_);
    hostRecord_.host = reinterpret_cast<OfxPropertySetHandle>(&hostProperties_);
    hostRecord_.fetchSuite = OFXFetchSuite;
    hostDescribed_ = true;
}

// Loads one given binary straight into this process, without the folder search and the
// child-process check that scanLocked does first. Usable plug-ins join the records already held.
std::string MGOFXHost::describeBinary(const std::filesystem::path& binary) {
    std::lock_guard lock(hostLock_);
    describeHost();
    std::string report;
    bool met = false;
    loadBinary(binary.filename().string(), binary, report, met);
    return report;
}

std::string MGOFXHost::scanLocked() {
    if (!hostDescribed_) {
        describeHost();
        pressure_ = std::make_unique<OFXMemoryPressureMonitor>(
            pressureOptions_, hostQueue_,
            [this](bool critical) { handleMemoryPressure(critical); });
    }
    // Takes everything down in the order plug-ins need: instances are destroyed, then each plug-in
    // is unloaded, and only then do the records go. Stopping halfway would leave instances of an
    // unloaded plug-in.
    discovered_.clear();
    while (!live_.empty()) dropLiveInstance(live_.begin()->first);
    while (!warm_.empty()) dropWarmInstance(warm_.begin()->first);
    for (const auto& record : records_) send(*record, "OfxActionUnload", nullptr, nullptr);
    records_.clear();

    std::string report;
    std::vector<std::string> roots;
    {
        // The roots are copied so that rootsMutex_ is free again before the slow part begins.
        std::lock_guard lock(rootsMutex_);
        roots = roots_.value_or(defaultSearchRoots());
    }

    bool met = false;
    probe_.begin();
    for (const std::string& root : roots) {
        std::error_code error;
        // A missing folder is normal and adds nothing to the report. The error codes here and
        // below keep the filesystem from throwing when a root can't be read.
        if (!std::filesystem::is_directory(root, error)) continue;
        if (auto reason = OFXUntrustedReason(root, false)) {
            report += format("✗ %s — refused: %s\n\n", root.c_str(), reason->c_str());
            continue;
        }
        std::filesystem::directory_iterator entries(root, error);
        if (error) continue;
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".bundle") continue;
            const OFXBundleBinary binary = OFXBinaryOfBundle(entry.path());
            // A bundle for which no binary path is found is passed over silently, while a refused
            // one is named in the report.
            if (binary.path.empty()) continue;
            if (binary.refusal) {
                report += format("✗ %s — refused: %s\n\n", name.c_str(), binary.refusal->c_str());
                continue;
            }
            // Only a binary that loaded and described cleanly in a child
            // process is loaded into this one.
            if (auto problem = probe_.check(binary.path)) {
                report += format("✗ %s — %s\n\n", name.c_str(), problem->c_str());
                continue;
            }
            loadBinary(name, binary.path, report, met);
        }
    }
    probe_.finish();
    // A plug-in that was met but failed to load has its own lines in the report, so this sentence
    // appears only when none was met at all.
    if (!met) report += "No OFX plugins found in " + join(roots, " or ") + ".";
    return report;
}

void MGOFXHost::loadBinary(const std::string& name, const std::filesystem::path& binary,
                           std::string& report, bool& met) {
    // RTLD_LOCAL keeps each library's symbols to itself, which matters because every bundle
    // exports the same two function names.
    void* library = ::dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        report += format("✗ %s — dlopen: %s\n\n", name.c_str(), reason ? reason : "?");
        return;
    }
    auto count =
        reinterpret_cast<OfxGetNumberOfPluginsFunction>(::dlsym(library, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxGetPluginFunction>(::dlsym(library, "OfxGetPlugin"));
    // Nothing has been taken from the library yet, so here it can still be closed.
    if (!count || !get) {
        report += format("✗ %s — not an OFX bundle (missing symbols)\n\n", name.c_str());
        ::dlclose(library);
        return;
    }
    // The library stays loaded for the rest of the process: records,
    // descriptors and instances point into it.
    const int plugins = std::min(count(), kMaxPluginsPerBinary);
    // A count of zero or less skips the loop. Plug-ins of another API or with missing parts are
    // left out without a report line.
    for (int index = 0; index < plugins; ++index) {
        OfxPlugin* plugin = get(index);
        if (!plugin || !plugin->pluginApi || !plugin->mainEntry ||
            std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0)
            continue;
        describePlugin(plugin, report, met);
    }
}

// Takes a plug-in through set host, load, describe and describe in context, writing the report on
// the way. It becomes a record only if all of that succeeds; each exit after a successful load
// sends unload first, so no plug-in stays loaded without a record.
void MGOFXHost::describePlugin(OfxPlugin* plugin, std::string& report, bool& met) {
    const std::string identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "?";
    report += format("• %s  v%u.%u\n", identifier.c_str(), plugin->pluginVersionMajor,
                     plugin->pluginVersionMinor);
    // Listed before loading, so that plug-ins which fail below can still be seen.
    discovered_.push_back(identifier);
    auto record = std::make_shared<PluginRecord>();
    record->identifier = identifier;
    record->plugin = plugin;

    // The host must be set before the load action, as a plug-in fetches its suites through it.
    if (plugin->setHost) plugin->setHost(&hostRecord_);
    OfxStatus status = send(*record, "OfxActionLoad", nullptr, nullptr);
    met = true;
    // A plug-in whose load failed isn't loaded, so this exit sends no unload.
    if (!succeeded(status)) {
        report += format("  Load failed (stat %d)\n\n", status);
        return;
    }
    // Used only for the label, grouping and contexts, and gone when this method returns. The clips
    // and parameters come from the context descriptor further down.
    OFXEffect descriptor;
    status = send(*record, "OfxActionDescribe", &descriptor, nullptr);
    if (!succeeded(status)) {
        report += format("  Describe failed (stat %d)\n\n", status);
        send(*record, "OfxActionUnload", nullptr, nullptr);
        return;
    }
    const std::string label = descriptor.properties.text("OfxPropLabel");
    const std::string grouping = descriptor.properties.text("OfxImageEffectPluginPropGrouping");
    report +=
        format("  «%s»%s%s\n", label.c_str(), grouping.empty() ? "" : "  —  ", grouping.c_str());
    bool filter = false;
    bool general = false;
    if (const auto* contexts =
            descriptor.properties.textList("OfxImageEffectPropSupportedContexts")) {
        report += "  contexts: " + join(*contexts, ", ") + "\n";
        filter = std::find(contexts->begin(), contexts->end(), kFilter) != contexts->end();
        general = std::find(contexts->begin(), contexts->end(), kGeneral) != contexts->end();
    }
    if (!filter && !general) {
        send(*record, "OfxActionUnload", nullptr, nullptr);
        report += "\n";
        return;
    }
    // Filter is preferred when both contexts are offered, and the choice holds for every instance
    // of this record.
    record->context = filter ? kFilter : kGeneral;
    record->contextDescriptor = std::make_unique<OFXEffect>();
    OFXPropertySet args;
    args.setText("OfxImageEffectPropContext", 0, record->context);
    status = send(*record, "OfxImageEffectActionDescribeInContext", record->contextDescriptor.get(),
                  &args);
    if (!succeeded(status)) {
        report += format("  DescribeInContext failed (stat %d)\n", status);
        send(*record, "OfxActionUnload", nullptr, nullptr);
        report += "\n";
        return;
    }
    const OFXEffect& context = *record->contextDescriptor;
    report += format("  clips: %d, parameters: %d\n", static_cast<int>(context.clips.size()),
                     static_cast<int>(context.paramSet.params.size()));
    for (const auto& param : context.paramSet.params) {
        const std::string paramLabel = param->properties.text("OfxPropLabel");
        report += format("    · %s (%s)%s%s\n", param->name.c_str(), param->type.c_str(),
                         paramLabel.empty() ? "" : " — ", paramLabel.c_str());
    }
    // The first plug-in found under an identifier wins. The check comes last, so the report still
    // shows what the duplicate contains.
    if (findRecord(identifier)) {
        send(*record, "OfxActionUnload", nullptr, nullptr);
        report += "  (duplicate, ignored)\n\n";
        return;
    }
    record->label = label.empty() ? identifier : label;
    records_.push_back(std::move(record));
    report += "\n";
}

// A live instance answers with its current values; otherwise the descriptor gives defaults only. A
// warm instance isn't consulted. An unknown or empty identifier gives an empty list, not an error.
std::vector<OFXParamDescriptor> MGOFXHost::parametersForPlugin(const std::string& identifier) {
    if (identifier.empty()) return {};
    std::lock_guard lock(hostLock_);
    ensureScanned();
    if (auto live = live_.find(identifier); live != live_.end())
        return describeParams(*live->second->effect, true);
    if (auto record = findRecord(identifier))
        return describeParams(*record->contextDescriptor, false);
    return {};
}

// Makes an instance that already holds the given parameters. If the create action fails, the
// effect is simply freed and no destroy action is sent, as the plug-in never accepted it. The
// caller decides whether the result becomes live or warm.
std::expected<std::unique_ptr<MGOFXHost::Instance>, std::string> MGOFXHost::createInstance(
    const std::shared_ptr<PluginRecord>& record, const OFXParamDictionary& params, int width,
    int height) {
    auto instance = std::make_unique<Instance>();
    instance->identifier = record->identifier;
    instance->record = record;
    instance->effect = makeInstanceEffect(*record, width, height);
    // Values go in before the create action, so the plug-in sees them when it sets itself up.
    // Names it doesn't know are ignored.
    for (const auto& param : instance->effect->paramSet.params) {
        auto given = params.find(param->name);
        if (given != params.end()) applyParamValues(*param, given->second);
    }
    const OfxStatus status =
        send(*record, "OfxActionCreateInstance", instance->effect.get(), nullptr);
    if (!succeeded(status)) return std::unexpected(statusText("CreateInstance", status));
    if (!params.empty()) {
        // The values are already stored and so would not count as changed; forcing makes the
        // plug-in hear about each given one anyway.
        runInstanceChanged(*instance, params, {}, true);
        // A plug-in may alter other parameters while it reacts. If the notice for B makes it set A
        // from 1 to 5, this second pass puts A back to 1 and announces that alone; if nothing was
        // altered, no parameter notice is sent.
        runInstanceChanged(*instance, params, params, false);
    }
    instance->lastParams = params;
    return instance;
}

// Takes ownership, so the effect is freed only after the plug-in has handled its destroy action.
void MGOFXHost::destroyInstance(std::unique_ptr<Instance> instance) {
    send(*instance->record, "OfxActionDestroyInstance", instance->effect.get(), nullptr);
}

// The identifier is a copy because callers pass the map's own key, which dies with the erased
// entry. The entry leaves the map before the destroy action, so the map never lists an instance
// that is being destroyed. An unknown identifier does nothing.
void MGOFXHost::dropLiveInstance(std::string identifier) {
    auto found = live_.find(identifier);
    if (found == live_.end()) return;
    std::unique_ptr<Instance> instance = std::move(found->second);
    live_.erase(found);
    destroyInstance(std::move(instance));
}

void MGOFXHost::dropWarmInstance(std::string identifier) {
    auto found = warm_.find(identifier);
    if (found == warm_.end()) return;
    std::unique_ptr<Instance> instance = std::move(found->second);
    warm_.erase(found);
    destroyInstance(std::move(instance));
}

// Brings the parameters to next and tells the plug-in what changed. A name only in previous
// returns to its default, and a name in neither is left alone: going from {A, B} to {A} resets B
// and doesn't touch C. With forced set, given values are announced even if equal, but resets only
// if they change something.
void MGOFXHost::runInstanceChanged(Instance& instance, const OFXParamDictionary& next,
                                   const OFXParamDictionary& previous, bool forced) {
    // The work list is made before the plug-in is called, in the order of its parameters. A null
    // list marks a reset. The pointers refer into next, which must stay unchanged until the end
    // action.
    std::vector<std::pair<OFXParam*, const OFXParamList*>> collected;
    for (const auto& param : instance.effect->paramSet.params) {
        if (auto given = next.find(param->name); given != next.end()) {
            collected.emplace_back(param.get(), &given->second);
        } else if (previous.count(param->name)) {
            collected.emplace_back(param.get(), nullptr);
        }
    }
    // With nothing to compare, even the begin and end actions are left out.
    if (collected.empty()) return;
    OFXPropertySet begin = makeChangeArgs("");
    send(*instance.record, "OfxActionBeginInstanceChanged", instance.effect.get(), &begin);
    for (const auto& [param, values] : collected) {
        const bool changed =
            values ? applyParamValues(*param, *values) : resetParamToDefaults(*param);
        if (changed || (forced && values)) {
            OFXPropertySet args = makeChangeArgs(param->name);
            send(*instance.record, "OfxActionInstanceChanged", instance.effect.get(), &args);
        }
    }
    send(*instance.record, "OfxActionEndInstanceChanged", instance.effect.get(), &begin);
}

// The warm instance goes first, which keeps a plug-in from having a warm and a live one together.
// If creation then fails, it has neither.
OFXResult MGOFXHost::startLiveInstance(const std::shared_ptr<PluginRecord>& record,
                                       const OFXParamDictionary& params) {
    dropWarmInstance(record->identifier);
    auto instance = createInstance(record, params, kLiveWidth, kLiveHeight);
    if (!instance) return std::unexpected(instance.error());
    live_[record->identifier] = std::move(*instance);
    return {};
}

OFXResult MGOFXHost::beginLiveInstanceForPlugin(const std::string& identifier,
                                                const OFXParamDictionary& params) {
    return replaceLiveInstance(identifier, params, false);
}

OFXResult MGOFXHost::syncLiveInstanceForPlugin(const std::string& identifier,
                                               const OFXParamDictionary& params) {
    return replaceLiveInstance(identifier, params, true);
}

// With always false, an instance that is already live is kept and params are ignored. With always
// true it is destroyed and made anew from params; if that fails, no live instance remains.
OFXResult MGOFXHost::replaceLiveInstance(const std::string& identifier,
                                         const OFXParamDictionary& params, bool always) {
    if (identifier.empty()) return std::unexpected(kInvalidArguments);
    std::lock_guard lock(hostLock_);
    auto found = scannedRecord(identifier);
    if (!found) return std::unexpected(found.error());
    if (!always && live_.count(identifier)) return {};
    dropLiveInstance(identifier);
    return startLiveInstance(*found, params);
}

void MGOFXHost::destroyLiveInstance(const std::string& identifier) {
    if (identifier.empty()) return;
    std::lock_guard lock(hostLock_);
    dropLiveInstance(identifier);
}

bool MGOFXHost::hasLiveInstanceForPlugin(const std::string& identifier) const {
    if (identifier.empty()) return false;
    std::lock_guard lock(hostLock_);
    return live_.count(identifier) > 0;
}

// Changes one parameter of a live instance; an empty list means its default. It never scans and
// creates no instance, so without a live one it returns an error.
OFXResult MGOFXHost::setParam(const std::string& name, const OFXParamList& values,
                              const std::string& identifier) {
    if (name.empty() || identifier.empty()) return std::unexpected(kInvalidArguments);
    std::lock_guard lock(hostLock_);
    if (!findRecord(identifier)) return std::unexpected(notFound(identifier));
    auto found = live_.find(identifier);
    if (found == live_.end()) return std::unexpected(std::string("no live instance"));
    Instance& instance = *found->second;
    OFXParam* param = instance.effect->paramSet.find(name);
    if (!param) return std::unexpected("unknown parameter '" + name + "'");
    if (!values.empty()) {
        applyParamValues(*param, values);
    } else {
        resetParamToDefaults(*param);
    }
    // Sent even if the value is the same as before. The end action follows whatever the middle one
    // returned, so begin and end stay paired; a failure is reported afterwards and the new value
    // stays.
    OFXPropertySet args = makeChangeArgs(name);
    send(*instance.record, "OfxActionBeginInstanceChanged", instance.effect.get(), &args);
    const OfxStatus status =
        send(*instance.record, "OfxActionInstanceChanged", instance.effect.get(), &args);
    send(*instance.record, "OfxActionEndInstanceChanged", instance.effect.get(), &args);
    if (!succeeded(status)) return std::unexpected(statusText("InstanceChanged", status));
    return {};
}

// A press is a changed action for the named parameter with no value written. The name isn't looked
// up here; it is passed on to the plug-in as given.
OFXResult MGOFXHost::pressButton(const std::string& name, const std::string& identifier) {
    if (name.empty() || identifier.empty()) return std::unexpected(kInvalidArguments);
    if (!platform::DispatchQueue::isMainThread())
        return std::unexpected(std::string("pressButton requires the main thread"));
    std::lock_guard lock(hostLock_);
    auto found = scannedRecord(identifier);
    if (!found) return std::unexpected(found.error());
    const std::shared_ptr<PluginRecord> record = *found;
    // The live instance comes first, then the warm one, so the press acts on the state the user
    // has been working with.
    Instance* target = nullptr;
    std::unique_ptr<Instance> temporary;
    if (auto live = live_.find(identifier); live != live_.end()) {
        target = live->second.get();
    } else if (auto warm = warm_.find(identifier); warm != warm_.end()) {
        target = warm->second.get();
    } else {
        // With no instance at hand, one is made at default values just for this press. It enters
        // neither map and is destroyed below, also when the press itself fails.
        temporary = std::make_unique<Instance>();
        temporary->identifier = identifier;
        temporary->record = record;
        temporary->effect = makeInstanceEffect(*record, kLiveWidth, kLiveHeight);
        const OfxStatus status =
            send(*record, "OfxActionCreateInstance", temporary->effect.get(), nullptr);
        if (!succeeded(status)) return std::unexpected(statusText("CreateInstance", status));
        target = temporary.get();
    }
    OFXPropertySet args = makeChangeArgs(name);
    send(*record, "OfxActionBeginInstanceChanged", target->effect.get(), &args);
    const OfxStatus status = send(*record, "OfxActionInstanceChanged", target->effect.get(), &args);
    send(*record, "OfxActionEndInstanceChanged", target->effect.get(), &args);
    if (temporary) destroyInstance(std::move(temporary));
    if (!succeeded(status)) return std::unexpected(statusText("InstanceChanged", status));
    return {};
}

// Asks instances to free their caches. Live ones are only asked, since their owner still relies on
// them; warm ones can be dropped, because the next render creates a new one.
void MGOFXHost::purgeCaches(bool dropWarmInstances) {
    std::lock_guard lock(hostLock_);
    for (const auto& [identifier, instance] : live_)
        send(*instance->record, "OfxActionPurgeCaches", instance->effect.get(), nullptr);
    if (dropWarmInstances) {
        while (!warm_.empty()) dropWarmInstance(warm_.begin()->first);
    } else {
        for (const auto& [identifier, instance] : warm_)
            send(*instance->record, "OfxActionPurgeCaches", instance->effect.get(), nullptr);
    }
}

// Called by the monitor. It waits for hostLock_, so caches aren't purged in the middle of a
// render.
void MGOFXHost::handleMemoryPressure(bool critical) {
    OFXLogLine(std::string("[OFX] memory pressure (") + (critical ? "critical" : "warn") +
               ") — PurgeCaches to every instance" + (critical ? ", warm ones dropped" : ""));
    purgeCaches(critical);
}

// Renders rgba in place, four floats a pixel. It uses the live instance, else the warm one, else
// creates one and keeps it warm. The lock is held throughout, so renders run one at a time.
OFXResult MGOFXHost::renderPlugin(const std::string& identifier, float* rgba, int width, int height,
                                  const OFXParamDictionary& params) {
    // Two positive ints multiply to less than LLONG_MAX, so the product itself can't overflow.
    // Dividing the limit by 16 leaves room for the 16 bytes of each pixel.
    if (width <= 0 || height <= 0 || !rgba || identifier.empty() ||
        static_cast<long long>(width) * height > (LLONG_MAX / 16))
        return std::unexpected(kInvalidArguments);
    std::lock_guard lock(hostLock_);
    auto found = scannedRecord(identifier);
    if (!found) return std::unexpected(found.error());
    const std::shared_ptr<PluginRecord> record = *found;
    if (auto live = live_.find(identifier); live != live_.end()) {
        Instance& instance = *live->second;
        setProjectSize(*instance.effect, width, height);
        // A live instance has been kept up to date, so only real differences are announced.
        // Passing the last parameters lets names that are now missing fall back to their defaults.
        runInstanceChanged(instance, params, instance.lastParams, false);
        instance.lastParams = params;
        return renderInstance(instance, rgba, width, height);
    }
    if (auto warm = warm_.find(identifier); warm != warm_.end()) {
        Instance& instance = *warm->second;
        setProjectSize(*instance.effect, width, height);
        // A warm instance gets the same two passes as a new one: first each given value is
        // announced, then any that the plug-in altered in response is put back.
        runInstanceChanged(instance, params, instance.lastParams, true);
        runInstanceChanged(instance, params, params, false);
        instance.lastParams = params;
        return renderInstance(instance, rgba, width, height);
    }
    auto instance = createInstance(record, params, width, height);
    if (!instance) return std::unexpected(instance.error());
    // The reference stays valid after the move into the map, since only the owning pointer moves.
    // Storing it before the render keeps the instance warm even if that render fails.
    Instance& created = **instance;
    warm_[identifier] = std::move(*instance);
    return renderInstance(created, rgba, width, height);
}

// Runs one frame as a sequence of its own. The caller's pixels are copied into the source clip,
// and the result is copied back only on success, so after a failure rgba still holds the input.
OFXResult MGOFXHost::renderInstance(Instance& instance, float* rgba, int width, int height) {
    OFXClip* source = instance.effect->clip("Source");
    OFXClip* output = instance.effect->clip("Output");
    if (!source || !output)
        return std::unexpected(std::string("the context exposes no Source/Output"));
    // The cast comes first so that the product is computed in size_t and not in int. An image of
    // 1920 by 1080 gives 8294400 floats.
    const std::size_t floats = static_cast<std::size_t>(width) * height * 4;
    source->pixels.resize(floats);
    std::copy(rgba, rgba + floats, source->pixels.begin());
    output->pixels.resize(floats);
    // Clears what the last render left in a reused instance; pixels the plug-in doesn't write come
    // out as 0.
    std::fill(output->pixels.begin(), output->pixels.end(), 0.0f);
    // Comes after both resizes and on every render, so the image properties carry the current
    // address and size of the buffers.
    setClipImage(*source, width, height);
    setClipImage(*output, width, height);

    OFXPropertySet sequence;
    sequence.setReals("OfxImageEffectPropFrameRange", {0.0, 0.0});
    sequence.setReal("OfxImageEffectPropFrameStep", 0, 1.0);
    sequence.setInteger("OfxPropIsInteractive", 0, 0);
    setRenderFlags(sequence);
    OFXPropertySet render;
    render.setReal("OfxPropTime", 0, 0.0);
    render.setText("OfxImageEffectPropFieldToRender", 0, "OfxFieldNone");
    render.setIntegers("OfxImageEffectPropRenderWindow", {0, 0, width, height});
    setRenderFlags(render);

    OFXEffect* effect = instance.effect.get();
    send(*instance.record, "OfxImageEffectActionBeginSequenceRender", effect, &sequence);
    const OfxStatus status = send(*instance.record, "OfxImageEffectActionRender", effect, &render);
    // Sent whatever the render returned, to close the sequence. The render's status is kept apart
    // and checked only afterwards.
    send(*instance.record, "OfxImageEffectActionEndSequenceRender", effect, &sequence);
    if (!succeeded(status)) return std::unexpected(statusText("Render", status));
    std::copy(output->pixels.begin(), output->pixels.end(), rgba);
    return {};
}

}  // namespace ofxhost
