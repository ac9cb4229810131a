// The test plug-ins: one binary whose file name picks the image effects it
// exports ("suite.ofx" all of them, "gain.ofx" or "gain2.ofx" only
// "test.gain"; "crash.ofx", "hang.ofx" and "exits.ofx", which the suite
// leaves out, end their process while described). Every action it receives is
// recorded, in order, as "<identifier> <action>[ <detail>]"; tests read the
// record through testofx_log(), which the host never calls. With
// QM_TEST_OFX_TRACE set, each describe also appends "<pid> <identifier>" to
// that file, so tests see which process described what.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ofx-host/OfxABI.hpp"

namespace {

// Null until setHost runs, and the suite tables below are null until the load action fetches them.
// The helpers that follow use them unchecked, so a load has to succeed before anything is
// described or rendered. All plug-ins in the binary share this one set of pointers.
OfxHost* host = nullptr;
const OfxPropertySuiteV1* props = nullptr;
const OfxParameterSuiteV1* params = nullptr;
const OfxImageEffectSuiteV1* effects = nullptr;
const OfxMultiThreadSuiteV1* threads = nullptr;
const OfxMessageSuiteV2* messages = nullptr;

// Taken for each access to `actions`, since a test may read or clear the record while an action
// arrives on another thread.
std::mutex logMutex;
std::vector<std::string> actions;

void record(const std::string& line) {
    std::lock_guard lock(logMutex);
    actions.push_back(line);
}

// Handshake between a render of test.slow and the test: the render sets slowEntered, then sleeps
// until slowReleased. Neither flag is ever set back, so after one release later slow renders in
// this loaded copy run straight through.
std::mutex slowMutex;
std::condition_variable slowChanged;
bool slowEntered = false;
bool slowReleased = false;

// The cast drops const because the suite takes a non-const handle; the result stays null if the
// host writes nothing.
OfxPropertySetHandle effectProps(const void* handle) {
    OfxPropertySetHandle set = nullptr;
    effects->getPropertySet((OfxImageEffectHandle)handle, &set);
    return set;
}

OfxParamSetHandle paramSet(const void* handle) {
    OfxParamSetHandle set = nullptr;
    effects->getParamSet((OfxImageEffectHandle)handle, &set);
    return set;
}

// Returns the new parameter's property set, so the caller can go on setting defaults and ranges.
// Without a label that property is not written at all and the host's own fallback stands.
OfxPropertySetHandle define(OfxParamSetHandle set, const char* type, const char* name,
                            const char* label = nullptr) {
    OfxPropertySetHandle p = nullptr;
    params->paramDefine(set, type, name, &p);
    if (label) props->propSetString(p, "OfxPropLabel", 0, label);
    return p;
}

void defineClips(const void* handle, bool output) {
    effects->clipDefine((OfxImageEffectHandle)handle, "Source", nullptr);
    if (output) effects->clipDefine((OfxImageEffectHandle)handle, "Output", nullptr);
}

// Covers the parameter types a host has to translate, with groups nested three deep: gain lies in
// inner, inner in middle, middle in outer. Each group is defined before a child names it as
// parent. Parameters given no parent stay at the top level.
void describeGainParams(const void* handle) {
    OfxParamSetHandle set = paramSet(handle);
    OfxPropertySetHandle p = define(set, "OfxParamTypeGroup", "outer", "Outer");
    p = define(set, "OfxParamTypeGroup", "middle", "Middle");
    props->propSetString(p, "OfxParamPropParent", 0, "outer");
    p = define(set, "OfxParamTypeGroup", "inner");
    props->propSetString(p, "OfxParamPropParent", 0, "middle");
    p = define(set, "OfxParamTypeDouble", "gain", "Gain");
    props->propSetDouble(p, "OfxParamPropDefault", 0, 1.0);
    props->propSetDouble(p, "OfxParamPropMin", 0, 0.0);
    props->propSetDouble(p, "OfxParamPropMax", 0, 4.0);
    props->propSetString(p, "OfxParamPropHint", 0, "Multiplies red, green and blue");
    props->propSetString(p, "OfxParamPropParent", 0, "inner");
    p = define(set, "OfxParamTypeDouble2D", "offset");
    const double offsets[] = {0.25, 0.75};
    props->propSetDoubleN(p, "OfxParamPropDefault", 2, offsets);
    p = define(set, "OfxParamTypeInteger", "count", "Count");
    props->propSetInt(p, "OfxParamPropDefault", 0, 3);
    props->propSetInt(p, "OfxParamPropMin", 0, 0);
    props->propSetInt(p, "OfxParamPropMax", 0, 10);
    // The display limit is narrower than the hard limit: a slider ends at 8, while values up to 10
    // remain valid.
    props->propSetInt(p, "OfxParamPropDisplayMax", 0, 8);
    // Has no default or range of its own; a change of gain writes into it later, see the
    // instance-changed action.
    p = define(set, "OfxParamTypeInteger", "level");
    p = define(set, "OfxParamTypeBoolean", "flag");
    props->propSetInt(p, "OfxParamPropDefault", 0, 1);
    p = define(set, "OfxParamTypeChoice", "mode", "Mode");
    const char* options[] = {"Soft", "Hard", "Linear"};
    const char* enums[] = {"soft", "hard", "linear"};
    // The two arrays run in parallel, and the default is an index into them: 1 means "Hard",
    // stored as "hard".
    props->propSetStringN(p, "OfxParamPropChoiceOption", 3, options);
    props->propSetStringN(p, "OfxParamPropChoiceEnum", 3, enums);
    props->propSetInt(p, "OfxParamPropDefault", 0, 1);
    p = define(set, "OfxParamTypeChoice", "shape");
    const char* shapes[] = {"Round", "Square", "Star"};
    props->propSetStringN(p, "OfxParamPropChoiceOption", 3, shapes);
    props->propSetInt(p, "OfxParamPropDefault", 0, 2);
    p = define(set, "OfxParamTypeStrChoice", "look");
    const char* looks[] = {"Warm", "Cool"};
    props->propSetStringN(p, "OfxParamPropChoiceOption", 2, looks);
    // A string choice takes the option's text as its default, where the plain choices above take
    // an index.
    props->propSetString(p, "OfxParamPropDefault", 0, "Warm");
    p = define(set, "OfxParamTypeString", "title");
    props->propSetString(p, "OfxParamPropDefault", 0, "hello");
    define(set, "OfxParamTypeCustom", "blob");
    p = define(set, "OfxParamTypeRGB", "tint");
    // Shared by both colours: tint reads the first three components, tintAlpha all four.
    const double white[] = {1, 1, 1, 1};
    props->propSetDoubleN(p, "OfxParamPropDefault", 3, white);
    p = define(set, "OfxParamTypeRGBA", "tintAlpha");
    props->propSetDoubleN(p, "OfxParamPropDefault", 4, white);
    define(set, "OfxParamTypePushButton", "reset", "Reset");
    define(set, "OfxParamTypePage", "page");
    p = define(set, "OfxParamTypeDouble", "hidden");
    props->propSetInt(p, "OfxParamPropSecret", 0, 1);
    props->propSetInt(p, "OfxParamPropEnabled", 0, 0);
}

// Definitions that break the rules on purpose, so that a host has to cope with each of them
// without failing the whole effect.
void describeGarbage(const void* handle) {
    OfxParamSetHandle set = paramSet(handle);
    OfxPropertySetHandle p = define(set, "OfxParamTypeInteger", "nan");
    // A not-a-number double, written to the default of an integer parameter.
    props->propSetDouble(p, "OfxParamPropDefault", 0, std::nan(""));
    p = define(set, "OfxParamTypeChoice", "far");
    // Index 99 on a choice that has no options at all.
    props->propSetInt(p, "OfxParamPropDefault", 0, 99);
    p = define(set, "OfxParamTypeGroup", "loopA");
    // loopB does not exist yet at this point, and once it does the two groups are each other's
    // parent. Code that walks up the parents without a limit would never end.
    props->propSetString(p, "OfxParamPropParent", 0, "loopB");
    p = define(set, "OfxParamTypeGroup", "loopB");
    props->propSetString(p, "OfxParamPropParent", 0, "loopA");
    p = define(set, "OfxParamTypeDouble", "huge");
    // Far beyond what a float can hold (about 3.4e38), and the parameter sits inside the looping
    // groups as well.
    props->propSetDouble(p, "OfxParamPropDefault", 0, 1e300);
    props->propSetString(p, "OfxParamPropParent", 0, "loopA");
    // An unknown type, followed by a known type under the same name; the second meets a duplicate
    // only if the host kept the first.
    define(set, "OfxParamTypeUnheardOf", "odd");
    define(set, "OfxParamTypeDouble", "odd");
}

// A view of pixels the host owns. `data` stays null when the clip or its image could not be had,
// which is what render tests for; rowBytes is the distance between rows in bytes, not in floats.
struct Image {
    float* data = nullptr;
    int rowBytes = 0;
    int width = 0;
    int height = 0;
};

Image imageOf(const void* handle, const char* clipName) {
    OfxImageClipHandle clip = nullptr;
    Image image;
    if (effects->clipGetHandle((OfxImageEffectHandle)handle, clipName, &clip, nullptr) != 0)
        return image;
    OfxPropertySetHandle img = nullptr;
    if (effects->clipGetImage(clip, 0.0, nullptr, &img) != 0) return image;
    void* data = nullptr;
    props->propGetPointer(img, "OfxImagePropData", 0, &data);
    image.data = static_cast<float*>(data);
    props->propGetInt(img, "OfxImagePropRowBytes", 0, &image.rowBytes);
    // Bounds are x1, y1, x2, y2 with the far edges exclusive: 10, 5, 110, 55 gives a width of 100
    // and a height of 50.
    int bounds[4] = {};
    props->propGetIntN(img, "OfxImagePropBounds", 4, bounds);
    image.width = bounds[2] - bounds[0];
    image.height = bounds[3] - bounds[1];
    return image;
}

double gainOf(const void* handle) {
    OfxParamHandle gain = nullptr;
    // Stays at 1.0, which leaves the picture unchanged, when the effect has no gain parameter. It
    // must be a double, as paramGetValue takes untyped variable arguments and writes through the
    // pointer as the parameter's type demands.
    double value = 1.0;
    if (params->paramGetHandle(paramSet(handle), "gain", &gain, nullptr) == 0)
        params->paramGetValue(gain, &value);
    return value;
}

// Handles rows from `first` up to but not including `last`, with four floats to a pixel. Colour is
// scaled and alpha copied. The width comes from `in`, so `out` must be at least as large.
void multiplyRows(const Image& in, const Image& out, double factor, int first, int last) {
    for (int y = first; y < last; ++y) {
        // Rows are stepped in bytes, hence the char pointers: the two images may pad their rows
        // differently.
        const float* source = (const float*)((const char*)in.data + y * in.rowBytes);
        float* target = (float*)((char*)out.data + y * out.rowBytes);
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < 3; ++c) target[4 * x + c] = float(source[4 * x + c] * factor);
            target[4 * x + 3] = source[4 * x + 3];
        }
    }
}

struct ThreadWork {
    Image in, out;
    double factor;
};

// Run by the host once for each index below count. One band ends where the next begins, so no row
// is missed or written twice: 10 rows over 4 bands give 0-2, 2-5, 5-7 and 7-10. With more bands
// than rows some are simply empty.
void renderBand(unsigned int index, unsigned int count, void* argument) {
    const ThreadWork& work = *static_cast<ThreadWork*>(argument);
    const int rows = work.in.height;
    multiplyRows(work.in, work.out, work.factor, int(rows * index / count),
                 int(rows * (index + 1) / count));
}

struct Plugin {
    const char* identifier;
    const char* api;
    std::vector<const char*> contexts;
    OfxPlugin record;
};

// Every plug-in's actions end up here, told apart by identifier. 0 reports success and 1 failure;
// an action that no branch handles falls through to success.
OfxStatus mainEntry(const char* identifier, const char* action, const void* handle,
                    OfxPropertySetHandle inArgs) {
    const std::string id = identifier;
    const std::string a = action;
    std::string detail;
    // These two actions say little without their argument, so it joins the log line, as in
    // "test.gain OfxActionInstanceChanged gain".
    if (a == "OfxActionInstanceChanged" && inArgs) {
        char* name = nullptr;
        props->propGetString(inArgs, "OfxPropName", 0, &name);
        detail = name;
    }
    if (a == "OfxImageEffectActionDescribeInContext" && inArgs) {
        char* context = nullptr;
        props->propGetString(inArgs, "OfxImageEffectPropContext", 0, &context);
        detail = context;
    }
    // Recorded before the action is carried out, so actions that are then refused appear in the
    // log too.
    record(id + " " + a + (detail.empty() ? "" : " " + detail));

    if (a == "OfxActionLoad") {
        if (!host) return 1;
        props = (const OfxPropertySuiteV1*)host->fetchSuite(host->host, "OfxPropertySuite", 1);
        params = (const OfxParameterSuiteV1*)host->fetchSuite(host->host, "OfxParameterSuite", 1);
        effects =
            (const OfxImageEffectSuiteV1*)host->fetchSuite(host->host, "OfxImageEffectSuite", 1);
        threads =
            (const OfxMultiThreadSuiteV1*)host->fetchSuite(host->host, "OfxMultiThreadSuite", 1);
        messages = (const OfxMessageSuiteV2*)host->fetchSuite(host->host, "OfxMessageSuite", 2);
        if (!props || !params || !effects || !threads || !messages) return 1;
        // Refuses only after the suites are fetched, so this failure is the plug-in's own and not
        // that of a host lacking a suite.
        return id == "test.failLoad" ? 1 : 0;
    }
    if (a == "OfxActionDescribe") {
        // Must stay ahead of the lines that end or hang the process, or those plug-ins would leave
        // no trace. The temporary stream is flushed and closed at the end of the statement, and
        // append mode lets several processes share the file.
        if (const char* trace = std::getenv("QM_TEST_OFX_TRACE"))
            std::ofstream(trace, std::ios::app) << ::getpid() << " " << id << "\n";
        if (id == "test.crash") ::raise(SIGSEGV);
        // Ends the process at once, without exit handlers or static destructors.
        if (id == "test.exits") ::_exit(3);
        // pause returns whenever a signal handler has run, so only the loop makes this a lasting
        // hang.
        if (id == "test.hang")
            for (;;) ::pause();
        if (id == "test.failDescribe") return 1;
        OfxPropertySetHandle p = effectProps(handle);
        // Drops the five characters of "test.", so "test.gain" is labelled "gain".
        std::string label = id.substr(5);
        props->propSetString(p, "OfxPropLabel", 0, label.c_str());
        if (id == "test.gain")
            props->propSetString(p, "OfxImageEffectPluginPropGrouping", 0, "Test");
        std::vector<const char*> contexts = {"OfxImageEffectContextFilter",
                                             "OfxImageEffectContextGeneral"};
        if (id == "test.generator") contexts = {"OfxImageEffectContextGenerator"};
        if (id == "test.general") contexts = {"OfxImageEffectContextGeneral"};
        props->propSetStringN(p, "OfxImageEffectPropSupportedContexts", int(contexts.size()),
                              contexts.data());
        if (id == "test.garbage") {
            // Calls the host must refuse: a negative index, a huge index, a null property name,
            // and a huge count with no values behind it. The four statuses go into one extra log
            // line for the test to compare.
            record(id + " garbage " + std::to_string(props->propSetDouble(p, "x", -1, 1.0)) + " " +
                   std::to_string(props->propSetDouble(p, "x", 1 << 30, 1.0)) + " " +
                   std::to_string(props->propSetString(p, nullptr, 0, "x")) + " " +
                   std::to_string(props->propSetIntN(p, "y", 1 << 30, nullptr)));
            // Replaces the label set above with bytes that are not valid UTF-8.
            props->propSetString(p, "OfxPropLabel", 0, "\xff\xfe");
            messages->message(const_cast<void*>(handle), nullptr, nullptr, "garbage %d", 7);
        }
        return 0;
    }
    if (a == "OfxImageEffectActionDescribeInContext") {
        defineClips(handle, id != "test.noOutput");
        if (id == "test.gain") describeGainParams(handle);
        if (id == "test.garbage") describeGarbage(handle);
        return 0;
    }
    if (a == "OfxActionCreateInstance") return id == "test.failCreate" ? 1 : 0;
    if (a == "OfxActionInstanceChanged" && id == "test.gain") {
        OfxParamSetHandle set = paramSet(handle);
        OfxParamHandle param = nullptr;
        if (detail == "gain") {
            params->paramGetHandle(set, "level", &param, nullptr);
            // Writes a second parameter from inside the change action: a gain of 2.5 sets level to
            // 25. The cast matters, since lround returns a long and the variable arguments must
            // hold the int that an integer parameter reads.
            params->paramSetValue(param, int(std::lround(gainOf(handle) * 10)));
        } else if (detail == "reset") {
            params->paramGetHandle(set, "gain", &param, nullptr);
            params->paramSetValue(param, 1.0);
        } else if (detail == "title") {
            // Refuses the change, so that a failing instance-changed action can be tested.
            return 1;
        }
        return 0;
    }
    if (a == "OfxImageEffectActionRender") {
        if (id == "test.failRender") return 1;
        // Claims success without touching the output image.
        if (id == "test.noop") return 0;
        if (id == "test.slow") {
            std::unique_lock lock(slowMutex);
            slowEntered = true;
            slowChanged.notify_all();
            // Waiting gives up the lock, so the test can take it to set the flag. The condition
            // also covers a release that came before the render, and wake-ups without cause.
            slowChanged.wait(lock, [] { return slowReleased; });
        }
        const Image in = imageOf(handle, "Source");
        const Image out = imageOf(handle, "Output");
        if (!in.data || !out.data) return 1;
        if (id == "test.threads") {
            // Lives on this stack frame, which is sound because multiThread returns only when all
            // bands are done. 16 is a request: renderBand goes by the count it is handed.
            ThreadWork work{in, out, 2.0};
            threads->multiThread(renderBand, 16, &work);
            return 0;
        }
        // Any effect other than test.gain copies its source unchanged, as the factor is then 1.0.
        multiplyRows(in, out, id == "test.gain" ? gainOf(handle) : 1.0, 0, in.height);
        return 0;
    }
    return 0;
}

// The host calls an entry point without saying which plug-in it means, so each needs a function of
// its own. ENTRY(gain) makes entry_gain, which passes "test.gain" on to mainEntry.
#define ENTRY(name)                                                                         \
    OfxStatus entry_##name(const char* action, const void* handle, OfxPropertySetHandle in, \
                           OfxPropertySetHandle) {                                          \
        return mainEntry("test." #name, action, handle, in);                                \
    }

ENTRY(gain)
ENTRY(generator)
ENTRY(general)
ENTRY(noOutput)
ENTRY(failCreate)
ENTRY(failLoad)
ENTRY(failDescribe)
ENTRY(failRender)
ENTRY(noop)
ENTRY(threads)
ENTRY(slow)
ENTRY(garbage)
ENTRY(wrongApi)
ENTRY(crash)
ENTRY(hang)
ENTRY(exits)

void setHost(OfxHost* h) {
    host = h;
}

// Fills the record in the order of OfxPlugin: API name and version, identifier, plug-in version
// 1.2, then the two functions. The matching ENTRY has to come first.
#define RECORD(name, api)                                  \
    OfxPlugin {                                            \
        api, 1, "test." #name, 1, 2, setHost, entry_##name \
    }

// The order counts: the first kSuiteSize records make up the suite. A new suite plug-in goes
// before crash, and kSuiteSize grows with it.
OfxPlugin all[] = {
    RECORD(gain, "OfxImageEffectPluginAPI"),
    RECORD(generator, "OfxImageEffectPluginAPI"),
    RECORD(general, "OfxImageEffectPluginAPI"),
    RECORD(noOutput, "OfxImageEffectPluginAPI"),
    RECORD(failCreate, "OfxImageEffectPluginAPI"),
    RECORD(failLoad, "OfxImageEffectPluginAPI"),
    RECORD(failDescribe, "OfxImageEffectPluginAPI"),
    RECORD(failRender, "OfxImageEffectPluginAPI"),
    RECORD(noop, "OfxImageEffectPluginAPI"),
    RECORD(threads, "OfxImageEffectPluginAPI"),
    RECORD(slow, "OfxImageEffectPluginAPI"),
    RECORD(garbage, "OfxImageEffectPluginAPI"),
    RECORD(wrongApi, "OfxSomeOtherAPI"),
    RECORD(crash, "OfxImageEffectPluginAPI"),
    RECORD(hang, "OfxImageEffectPluginAPI"),
    RECORD(exits, "OfxImageEffectPluginAPI"),
};
// The records from here on are exported only under their own names.
constexpr std::size_t kSuiteSize = 13;

// The records this binary exports, chosen by its file name.
std::vector<OfxPlugin*>& exported() {
    // Worked out on first use and then kept; the pointers stay valid because `all` is never
    // resized.
    static std::vector<OfxPlugin*> chosen = [] {
        std::vector<OfxPlugin*> list;
        Dl_info info{};
        // Asks the loader which file holds this very function, so a copy of the binary answers by
        // the name it was copied to.
        dladdr(reinterpret_cast<void*>(&setHost), &info);
        std::string stem = info.dli_fname ? info.dli_fname : "";
        stem = stem.substr(stem.find_last_of('/') + 1);
        // Cuts at the first dot after any leading dots, which the next line removes: ".gain.ofx"
        // becomes ".gain", then "gain".
        stem = stem.substr(0, stem.find('.', stem.find_first_not_of('.')));
        stem.erase(0, stem.find_first_not_of('.'));
        // Numbered copies act as the same plug-in: "gain2" becomes "gain".
        while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
            stem.pop_back();
        // "suite" selects by position, any other name by exact identifier. A name that matches
        // nothing exports no plug-ins.
        for (std::size_t i = 0; i < std::size(all); ++i)
            if ((stem == "suite" && i < kSuiteSize) || "test." + stem == all[i].pluginIdentifier)
                list.push_back(&all[i]);
        return list;
    }();
    return chosen;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
    return int(exported().size());
}

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
    if (nth < 0 || nth >= int(exported().size())) return nullptr;
    return exported()[nth];
}

extern "C" __attribute__((visibility("default"))) const char* testofx_log() {
    // Static so the returned text outlives the call; the next call overwrites it, so a caller has
    // to copy it before then.
    static std::string joined;
    std::lock_guard lock(logMutex);
    joined.clear();
    for (const std::string& line : actions) joined += line + "\n";
    return joined.c_str();
}

extern "C" __attribute__((visibility("default"))) void testofx_clear() {
    std::lock_guard lock(logMutex);
    actions.clear();
}

// Blocks until test.slow is inside a render.
extern "C" __attribute__((visibility("default"))) void testofx_wait_slow_entered() {
    // Waits without a time limit, so a render of test.slow must be under way or about to start on
    // another thread.
    std::unique_lock lock(slowMutex);
    slowChanged.wait(lock, [] { return slowEntered; });
}

extern "C" __attribute__((visibility("default"))) void testofx_release_slow() {
    // The flag changes under the lock, so a render between testing it and going to sleep cannot
    // miss the notification.
    std::lock_guard lock(slowMutex);
    slowReleased = true;
    slowChanged.notify_all();
}
