/*
 * Answers the calls plug-ins make into the host through static tables of function pointers, which
 * OFXFetchSuite picks by suite name and version. Plug-ins hold handles that are plain addresses of
 * the host's effects, clips, parameters and property sets; the functions cast them back, check for
 * null and work on the object directly. Parameter values are constant in time, so time arguments
 * have no effect and there are no keys. A multi-thread call blocks until its whole batch has
 * ended. Messages are formatted into one line and passed to a process-wide sink guarded by a
 * mutex.
 */
#include "ofx-host/OFXSuites.hpp"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ofx-host/OFXEffect.hpp"
#include "platform/DispatchQueue.hpp"

namespace ofxhost {

namespace {

using namespace ofx;

// The cast only recovers an address, so it is valid only for a handle that asHandle made from a
// living set. A handle of another kind, or one whose object is gone, cannot be detected here; the
// callers test for null alone.
OFXPropertySet* asSet(OfxPropertySetHandle handle) {
    return reinterpret_cast<OFXPropertySet*>(handle);
}
OfxPropertySetHandle asHandle(OFXPropertySet* set) {
    return reinterpret_cast<OfxPropertySetHandle>(set);
}
OFXParamSet* asParamSet(OfxParamSetHandle handle) {
    return reinterpret_cast<OFXParamSet*>(handle);
}
OFXParam* asParam(OfxParamHandle handle) {
    return reinterpret_cast<OFXParam*>(handle);
}
OFXEffect* asEffect(OfxImageEffectHandle handle) {
    return reinterpret_cast<OFXEffect*>(handle);
}
OFXClip* asClip(OfxImageClipHandle handle) {
    return reinterpret_cast<OFXClip*>(handle);
}

// ---- Properties

OfxStatus statusOfSet(bool stored) {
    // The setters return false only for an index out of range, so one status covers each refusal:
    // index 4095 is stored, 4096 gives kOfxStatErrBadIndex.
    return stored ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return statusOfSet(asSet(h)->setPointer(name, index, value));
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    // A null text is stored as an empty one, because building a std::string from a null pointer is
    // undefined.
    return statusOfSet(asSet(h)->setText(name, index, value ? value : ""));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return statusOfSet(asSet(h)->setReal(name, index, value));
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return statusOfSet(asSet(h)->setInteger(name, index, value));
}

// Shared loop of the four N setters. `set` is the single-value setter of the same type, so each
// array entry gets the same treatment as a lone value, such as null texts becoming empty. A count
// of zero or less stores nothing, and a list already longer than count keeps its tail.
template <class T, class Set>
OfxStatus setMany(OfxPropertySetHandle h, const char* name, int count, const T* values, Set set) {
    if (!h || !name || !values) return kOfxStatOK;
    // Indices from maxIndex on are refused one by one: their values are not read.
    for (int i = 0; i < std::min(count, OFXPropertySet::maxIndex); ++i) set(h, name, i, values[i]);
    return kOfxStatOK;
}

OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* name, int count, void* const* v) {
    return setMany(h, name, count, v, propSetPointer);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* name, int count,
                         const char* const* v) {
    return setMany(h, name, count, v, propSetString);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* name, int count, const double* v) {
    return setMany(h, name, count, v, propSetDouble);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* name, int count, const int* v) {
    return setMany(h, name, count, v, propSetInt);
}

// The empty text every absent string property reads as.
char emptyText[1] = {0};

OfxStatus propGetPointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = asSet(h)->pointer(name, index);
    return kOfxStatOK;
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* name, int index, char** value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    // storedText gives the address of the text inside the set, where text() would return a
    // temporary that dies with the statement. The plug-in therefore receives a pointer it does not
    // own and must copy the characters before the property changes.
    const std::string* text = asSet(h)->storedText(name, index);
    *value = text ? const_cast<char*>(text->c_str()) : emptyText;
    return kOfxStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* name, int index, double* value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = asSet(h)->real(name, index);
    return kOfxStatOK;
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* name, int index, int* value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = asSet(h)->integer(name, index);
    return kOfxStatOK;
}

// Shared loop of the four N getters, built on the single-value getter. The caller's array must
// have room for count entries, since the length of the stored list is not consulted: reading 4
// entries of a 2-entry list gives the two stored values and then two defaults.
template <class T, class Get>
OfxStatus getMany(OfxPropertySetHandle h, const char* name, int count, T* values, Get get) {
    if (!values) return kOfxStatOK;
    for (int i = 0; i < count; ++i) get(h, name, i, values + i);
    return kOfxStatOK;
}

OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* name, int count, void** v) {
    return getMany(h, name, count, v, propGetPointer);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* name, int count, char** v) {
    return getMany(h, name, count, v, propGetString);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* name, int count, double* v) {
    return getMany(h, name, count, v, propGetDouble);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* name, int count, int* v) {
    return getMany(h, name, count, v, propGetInt);
}
OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
    if (!h || !name) return kOfxStatErrBadHandle;
    asSet(h)->reset(name);
    return kOfxStatOK;
}
// A name can be present in several of the typed maps at once, and the longest list counts: two
// reals and three texts under one name give 3.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
    if (!h || !name || !count) return kOfxStatErrBadHandle;
    *count = asSet(h)->dimension(name);
    return kOfxStatOK;
}

// Entries are matched to the record by position alone. The compiler catches a swap only where the
// signatures differ; propGetPointer and propGetPointerN, like the other three getter pairs, have
// the same type and could change places unnoticed.
const OfxPropertySuiteV1 propertySuite = {
    propSetPointer, propSetString,  propSetDouble,    propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,      propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN,  propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension,
};

// ---- Parameters

OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* properties) {
    if (!set || !type || !name) return kOfxStatErrBadHandle;
    auto param = std::make_unique<OFXParam>();
    param->name = name;
    param->type = type;
    param->properties.setText("OfxParamPropType", 0, type);
    param->properties.setText("OfxPropName", 0, name);
    // The handle is taken before the move below, while `param` still owns the object. Moving the
    // owner leaves the heap object where it is, so the handle stays valid as the list grows.
    if (properties) *properties = asHandle(&param->properties);
    asParamSet(set)->params.push_back(std::move(param));
    return kOfxStatOK;
}

// Both outputs are optional, so a plug-in may ask for the handle, the properties or just whether
// the name exists. An unknown name leaves both untouched.
OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* properties) {
    if (!set || !name) return kOfxStatErrBadHandle;
    OFXParam* found = asParamSet(set)->find(name);
    if (!found) return kOfxStatErrUnknown;
    if (param) *param = reinterpret_cast<OfxParamHandle>(found);
    if (properties) *properties = asHandle(&found->properties);
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* properties) {
    if (!set || !properties) return kOfxStatErrBadHandle;
    *properties = asHandle(&asParamSet(set)->properties);
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* properties) {
    if (!param || !properties) return kOfxStatErrBadHandle;
    *properties = asHandle(&asParam(param)->properties);
    return kOfxStatOK;
}

// Writes the current value of each dimension through the next pointer.
void readValues(const OFXParam& param, va_list arguments) {
    const OFXParamKind kind = param.valueKind();
    for (int i = 0; i < kind.dimensions; ++i) {
        const std::size_t index = static_cast<std::size_t>(i);
        // The kind decides how many pointers are taken from the argument list and of which type. A
        // plug-in that passes pointers of another type gets undefined behaviour, as variadic
        // arguments carry no type information.
        switch (kind.kind) {
            case OFXValueKind::text: {
                // The argument is consumed even when it is null, so the pointers for the later
                // dimensions still line up. The text handed out lives in the parameter and lasts
                // only until its value changes.
                const char** out = va_arg(arguments, const char**);
                if (out)
                    *out = index < param.textValues.size() ? param.textValues[index].c_str()
                                                           : emptyText;
                break;
            }
            case OFXValueKind::integer: {
                int* out = va_arg(arguments, int*);
                // A dimension that has no stored value yet reads as 0 instead of indexing past the
                // end of the list.
                if (out) *out = index < param.intValues.size() ? param.intValues[index] : 0;
                break;
            }
            case OFXValueKind::real: {
                double* out = va_arg(arguments, double*);
                if (out) *out = index < param.realValues.size() ? param.realValues[index] : 0.0;
                break;
            }
            case OFXValueKind::none:
                break;
        }
    }
}

OfxStatus paramGetValue(OfxParamHandle param, ...) {
    if (!param) return kOfxStatErrBadHandle;
    va_list arguments;
    va_start(arguments, param);
    readValues(*asParam(param), arguments);
    // readValues has consumed the list, so after it returns the only valid use of `arguments` here
    // is to end it.
    va_end(arguments);
    return kOfxStatOK;
}

OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
    if (!param) return kOfxStatErrBadHandle;
    va_list arguments;
    // va_start must name the last fixed parameter, which is `time` here. The time itself is not
    // used: the current value holds at every time, so this gives the same result as paramGetValue.
    va_start(arguments, time);
    readValues(*asParam(param), arguments);
    va_end(arguments);
    return kOfxStatOK;
}

// Values do not vary with time, so the derivative of each numeric dimension is zero. Text
// parameters have no derivative and none of their arguments are read.
OfxStatus paramGetDerivative(OfxParamHandle param, OfxTime time, ...) {
    if (!param) return kOfxStatErrBadHandle;
    const OFXParamKind kind = asParam(param)->valueKind();
    va_list arguments;
    va_start(arguments, time);
    for (int i = 0; i < kind.dimensions; ++i) {
        if (kind.kind == OFXValueKind::integer) {
            // va_arg runs inside the condition, so a null pointer is skipped but still consumed.
            if (int* out = va_arg(arguments, int*)) *out = 0;
        } else if (kind.kind == OFXValueKind::real) {
            if (double* out = va_arg(arguments, double*)) *out = 0.0;
        }
    }
    va_end(arguments);
    return kOfxStatOK;
}

OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
    return kOfxStatErrUnsupported;
}

OfxStatus paramSetValue(OfxParamHandle handle, ...) {
    if (!handle) return kOfxStatErrBadHandle;
    OFXParam& param = *asParam(handle);
    const OFXParamKind kind = param.valueKind();
    const std::size_t size = static_cast<std::size_t>(kind.dimensions);
    // All three lists are grown before the loop because a numeric value is written to two of them
    // by index. They are never shortened here: a three-dimensional real parameter ends with at
    // least three entries in each.
    if (param.realValues.size() < size) param.realValues.resize(size, 0.0);
    if (param.intValues.size() < size) param.intValues.resize(size, 0);
    if (param.textValues.size() < size) param.textValues.resize(size);
    va_list arguments;
    va_start(arguments, handle);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind.kind) {
            case OFXValueKind::text: {
                const char* text = va_arg(arguments, const char*);
                param.textValues[i] = text ? text : "";
                break;
            }
            case OFXValueKind::integer: {
                const int value = va_arg(arguments, int);
                param.intValues[i] = value;
                // Numeric values are kept in both forms, so code that reads either list sees the
                // latest value. An integer 5 is also stored as 5.0, and a real is also stored as
                // roundToInt gives it.
                param.realValues[i] = value;
                break;
            }
            case OFXValueKind::real: {
                // A float passed through the variadic call arrives as a double, so double is the
                // right type to read for both.
                const double value = va_arg(arguments, double);
                param.realValues[i] = value;
                param.intValues[i] = roundToInt(value);
                break;
            }
            case OFXValueKind::none:
                break;
        }
    }
    va_end(arguments);
    return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle, OfxTime, ...) {
    return kOfxStatErrUnsupported;
}
// Zero keys is the fact the other key functions agree with: looking up a key by number or time
// reports kOfxStatErrUnknown, while deleting keys succeeds because there is nothing to remove.
OfxStatus paramGetNumKeys(OfxParamHandle, unsigned int* count) {
    if (count) *count = 0;
    return kOfxStatOK;
}
OfxStatus paramGetKeyTime(OfxParamHandle, unsigned int, OfxTime* time) {
    if (time) *time = 0.0;
    return kOfxStatErrUnknown;
}
OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int* index) {
    if (index) *index = -1;
    return kOfxStatErrUnknown;
}
OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) {
    return kOfxStatOK;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle) {
    return kOfxStatOK;
}
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
    return kOfxStatErrUnsupported;
}
OfxStatus paramEditBegin(OfxParamSetHandle, const char*) {
    return kOfxStatOK;
}
OfxStatus paramEditEnd(OfxParamSetHandle) {
    return kOfxStatOK;
}

// Filled by position. paramGetValue and paramSetValue share one type, as do paramGetValueAtTime,
// paramGetDerivative and paramSetValueAtTime, so a swap among them would compile and call the
// wrong function.
const OfxParameterSuiteV1 parameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd,
};

// ---- Image effect

OfxStatus getPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* properties) {
    if (!effect || !properties) return kOfxStatErrBadHandle;
    *properties = asHandle(&asEffect(effect)->properties);
    return kOfxStatOK;
}
OfxStatus getParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* set) {
    // The parameter set is a member of the effect, so its handle must not be used after the effect
    // is destroyed.
    if (!effect || !set) return kOfxStatErrBadHandle;
    *set = reinterpret_cast<OfxParamSetHandle>(&asEffect(effect)->paramSet);
    return kOfxStatOK;
}
OfxStatus clipDefine(OfxImageEffectHandle effect, const char* name,
                     OfxPropertySetHandle* properties) {
    if (!effect || !name) return kOfxStatErrBadHandle;
    auto clip = std::make_unique<OFXClip>();
    clip->properties.setText("OfxPropName", 0, name);
    if (properties) *properties = asHandle(&clip->properties);
    // Defining a name again replaces the earlier clip, and handles taken from that one end with
    // it. The properties handle given out above stays valid, since the move changes only the
    // owner.
    asEffect(effect)->clips[name] = std::move(clip);
    return kOfxStatOK;
}
OfxStatus clipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* properties) {
    if (!effect || !name) return kOfxStatErrBadHandle;
    OFXClip* found = asEffect(effect)->clip(name);
    if (!found) return kOfxStatErrUnknown;
    if (clip) *clip = reinterpret_cast<OfxImageClipHandle>(found);
    if (properties) *properties = asHandle(&found->properties);
    return kOfxStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* properties) {
    if (!clip || !properties) return kOfxStatErrBadHandle;
    *properties = asHandle(&asClip(clip)->properties);
    return kOfxStatOK;
}
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* image) {
    if (!clip || !image) return kOfxStatErrBadHandle;
    OFXClip& c = *asClip(clip);
    // The output is cleared before failing, so a plug-in that looks at the handle and not the
    // status still finds no image.
    if (!c.hasImage) {
        *image = nullptr;
        return kOfxStatFailed;
    }
    *image = asHandle(&c.imageProperties);
    return kOfxStatOK;
}
// clipGetImage lends out the clip's own imageProperties and allocates nothing, so there is nothing
// to free. Several gets of the same clip return the same handle.
OfxStatus clipReleaseImage(OfxPropertySetHandle) {
    return kOfxStatOK;
}
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
    if (!clip || !bounds) return kOfxStatErrBadHandle;
    const OFXClip& c = *asClip(clip);
    // A width of zero or less means no known size, and the bounds become an empty rectangle.
    // Otherwise they start at the origin: a 1920 by 1080 clip gives {0, 0, 1920, 1080}.
    if (c.width <= 0) {
        *bounds = OfxRectD{0, 0, 0, 0};
        return kOfxStatFailed;
    }
    *bounds = OfxRectD{0, 0, static_cast<double>(c.width), static_cast<double>(c.height)};
    return kOfxStatOK;
}
// Returns a plain flag, not a status: 0 tells the plug-in to carry on rendering.
int abortRender(OfxImageEffectHandle) {
    return 0;
}
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t size, OfxImageMemoryHandle* handle) {
    if (!handle) return kOfxStatErrBadHandle;
    // malloc(0) may return null even on success. Asking for at least one byte makes null mean out
    // of memory and nothing else.
    void* block = std::malloc(size ? size : 1);
    if (!block) return kOfxStatErrMemory;
    *handle = static_cast<OfxImageMemoryHandle>(block);
    return kOfxStatOK;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
    std::free(handle);
    return kOfxStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** address) {
    // The handle is the address of the block itself. Blocks never move, so locking only hands the
    // address back and unlocking has nothing to do.
    if (address) *address = handle;
    return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) {
    return kOfxStatOK;
}

// imageMemoryFree and imageMemoryUnlock have the same signature, so their order in this table is
// not checked by the compiler.
const OfxImageEffectSuiteV1 imageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

// ---- Memory

OfxStatus memoryAlloc(void*, size_t size, void** data) {
    if (!data) return kOfxStatErrBadHandle;
    *data = std::malloc(size ? size : 1);
    // Unlike imageMemoryAlloc, which leaves its output alone on failure, this has already written
    // null to the caller's pointer.
    return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* data) {
    std::free(data);
    return kOfxStatOK;
}

const OfxMemorySuiteV1 memorySuite = {memoryAlloc, memoryFree};

// ---- Threads

std::atomic<unsigned int> hardwareThreadsOverride{0};

// A nonzero override wins. hardware_concurrency may return 0 when the count is unknown, so the
// result is raised to at least 1.
unsigned int hardwareThreads() {
    const unsigned int forced = hardwareThreadsOverride.load();
    if (forced) return forced;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs the function n times with indices 0 to n - 1 and returns once all have finished, so
// `argument` may point into the caller's stack. The function is told n, not the count requested,
// and must divide its work by that: 16 requested on 8 hardware threads gives six calls, each with
// a maximum of 6.
OfxStatus multiThread(OfxThreadFunctionV1* function, unsigned int count, void* argument) {
    if (!function) return kOfxStatErrBadHandle;
    const unsigned int n = OFXWorkerCount(hardwareThreads(), count);
    // Covers a request of zero as well: the function still runs once, on the calling thread, as
    // index 0 of 1.
    if (n <= 1) {
        function(0, 1, argument);
        return kOfxStatOK;
    }
    platform::Semaphore finished;
    const platform::DispatchQueue workers = platform::DispatchQueue::global(platform::QoS::utility);
    for (unsigned int index = 0; index < n; ++index) {
        // Each task holds its own copy of the semaphore object, and the waits below rely on the
        // copies sharing one count. The lambda is mutable so that signal can be called on the
        // captured copy.
        workers.async([function, index, n, argument, finished]() mutable {
            function(index, n, argument);
            finished.signal();
        });
    }
    // One wait per task. Leaving sooner would let the caller release `argument` while workers
    // still use it.
    for (unsigned int index = 0; index < n; ++index) finished.wait();
    return kOfxStatOK;
}
OfxStatus multiThreadNumCPUs(unsigned int* count) {
    if (count) *count = hardwareThreads();
    return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* index) {
    if (index) *index = 0;
    return kOfxStatOK;
}
int multiThreadIsSpawnedThread() {
    return 0;
}
OfxStatus mutexCreate(OfxMutexHandle* mutex, int) {
    if (!mutex) return kOfxStatErrBadHandle;
    *mutex = reinterpret_cast<OfxMutexHandle>(new std::recursive_mutex);
    return kOfxStatOK;
}
std::recursive_mutex* asMutex(OfxMutexHandle mutex) {
    return reinterpret_cast<std::recursive_mutex*>(mutex);
}
OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
    // Deleting null does nothing, so a null handle is accepted here. The mutex must not be held by
    // any thread at this point.
    delete asMutex(mutex);
    return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    asMutex(mutex)->lock();
    return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    asMutex(mutex)->unlock();
    return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
    if (!mutex) return kOfxStatErrBadHandle;
    // kOfxStatFailed means that the lock was not obtained, so the plug-in must not unlock it in
    // that case.
    return asMutex(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

// The four mutex functions after mutexCreate share one type, as do multiThreadNumCPUs and
// multiThreadIndex, so only their position ties them to the right member.
const OfxMultiThreadSuiteV1 multiThreadSuite = {
    multiThread,  multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate,  mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock,
};

// ---- Messages

std::mutex sinkMutex;
OFXLogSink& currentSink() {
    // Allocated once and never deleted, so lines logged while other static objects are being
    // destroyed still find a live sink. Callers hold sinkMutex while they use the reference.
    static OFXLogSink* const sink = new OFXLogSink;
    return *sink;
}

// `tag` is itself a format string and must contain exactly two %s, the first for the type and the
// second for the message. It comes only from the literals below, never from a plug-in.
void logFormatted(const char* tag, const char* type, const char* format, va_list arguments) {
    char text[1024];
    if (format) {
        // A longer message is cut to 1023 characters plus the terminator. With the longer of the
        // two tags, whose fixed part is 18 characters, `line` still has room for a type of 158
        // characters before it is cut too.
        std::vsnprintf(text, sizeof text, format, arguments);
    } else {
        text[0] = 0;
    }
    char line[1200];
    std::snprintf(line, sizeof line, tag, type ? type : "?", text);
    OFXLogLine(line);
}

OfxStatus message(void*, const char* type, const char*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("[OFX %s] %s", type, format, arguments);
    va_end(arguments);
    return kOfxStatOK;
}
OfxStatus setPersistentMessage(void*, const char* type, const char*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("[OFX %s persistent] %s", type, format, arguments);
    va_end(arguments);
    return kOfxStatOK;
}
// Persistent messages are only logged when set, so there is no stored message to remove.
OfxStatus clearPersistentMessage(void* handle) {
    return handle ? kOfxStatOK : kOfxStatErrBadHandle;
}

const OfxMessageSuiteV1 messageSuiteV1 = {message};
const OfxMessageSuiteV2 messageSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

}  // namespace

// Only the message suite exists in version 2; any other pair of name and version gives null, which
// the plug-in must test for. The returned record is static and is never freed.
const void* OFXFetchSuite(OfxPropertySetHandle, const char* suiteName, int version) {
    const std::string name = suiteName ? suiteName : "";
    if (version == 1) {
        if (name == "OfxPropertySuite") return &propertySuite;
        if (name == "OfxParameterSuite") return &parameterSuite;
        if (name == "OfxImageEffectSuite") return &imageEffectSuite;
        if (name == "OfxMemorySuite") return &memorySuite;
        if (name == "OfxMultiThreadSuite") return &multiThreadSuite;
        if (name == "OfxMessageSuite") return &messageSuiteV1;
    }
    if (version == 2 && name == "OfxMessageSuite") return &messageSuiteV2;
    return nullptr;
}

unsigned int OFXWorkerCount(unsigned int hardwareThreads, unsigned int requested) {
    // The test for 3 or less comes first because the subtraction is unsigned and would wrap for 0
    // or 1. With 4 hardware threads the limit is 2, with 8 it is 6; a request below the limit is
    // returned as it is, including 0.
    const unsigned int limit = hardwareThreads <= 3 ? 1 : hardwareThreads - 2;
    return std::min(limit, requested);
}

void setOFXLogSink(OFXLogSink sink) {
    std::lock_guard lock(sinkMutex);
    currentSink() = std::move(sink);
}

void OFXLogLine(const std::string& line) {
    OFXLogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        // The sink is copied under the lock and called after it is released. A sink may thus log a
        // line or replace the sink without deadlocking on this non-recursive mutex, but a replaced
        // sink may still receive a line already under way.
        sink = currentSink();
    }
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void setOFXHardwareThreadsForTesting(unsigned int count) {
    hardwareThreadsOverride = count;
}

}  // namespace ofxhost
