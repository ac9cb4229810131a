// The C interface between an image-effect host and its plug-ins: handle
// types, the plug-in and host records, the suite records the host answers and
// the status codes, as the published OpenFX standard defines them. Only what
// this host and its test plug-in use is declared. Plain data; any thread.
#pragma once

#include <cstddef>

extern "C" {

typedef int OfxStatus;
typedef double OfxTime;

// Each handle points to a struct type of its own, so the compiler rejects a clip handle where a
// parameter handle is expected. The host casts the addresses of its own objects to these types,
// and plug-ins only pass them back.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxMutex* OfxMutexHandle;

struct OfxRectI {
    int x1, y1, x2, y2;
};
// Two opposite corners, not a corner and a size: the width is x2 - x1. The field order matters
// because the host fills the record by position.
struct OfxRectD {
    double x1, y1, x2, y2;
};
struct OfxRangeD {
    double min, max;
};

// The plug-in passes `host` back as the first argument of fetchSuite and casts the result to the
// record type that belongs to the name and version it asked for. Nothing checks that cast, so a
// wrong pairing calls through the wrong table.
struct OfxHost {
    OfxPropertySetHandle host;
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
};

// A function type, not a pointer type, which is why OfxPlugin declares its member with a star.
// `handle` is untyped because what it refers to depends on the action.
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// The plug-in binary supplies this record and the host reads it directly, so the types and order
// of the fields are fixed by the interface.
struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    // Called before the first action is sent to mainEntry, so that the plug-in can fetch its
    // suites while handling that action.
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
};

// The two functions every plug-in binary exports.
typedef int (*OfxGetNumberOfPluginsFunction)(void);
// `nth` counts from 0 up to one less than the number the other function returns.
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);

// Plug-ins are compiled against these offsets, so members must not be reordered, inserted or
// removed. The int after the name is an index in the single-value functions and a count in the N
// functions.
struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle, const char*, int, void*);
    OfxStatus (*propSetString)(OfxPropertySetHandle, const char*, int, const char*);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle, const char*, int, double);
    OfxStatus (*propSetInt)(OfxPropertySetHandle, const char*, int, int);
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle, const char*, int, void* const*);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle, const char*, int, const char* const*);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle, const char*, int, const double*);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle, const char*, int, const int*);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle, const char*, int, void**);
    // The characters belong to the host; the plug-in receives only their address and must not free
    // them.
    OfxStatus (*propGetString)(OfxPropertySetHandle, const char*, int, char**);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle, const char*, int, double*);
    OfxStatus (*propGetInt)(OfxPropertySetHandle, const char*, int, int*);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle, const char*, int, void**);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle, const char*, int, char**);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle, const char*, int, double*);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle, const char*, int, int*);
    OfxStatus (*propReset)(OfxPropertySetHandle, const char*);
    OfxStatus (*propGetDimension)(OfxPropertySetHandle, const char*, int*);
};

// The variadic members take one argument per dimension of the parameter: pointers to fill for the
// getters, the values themselves for paramSetValue. The compiler cannot check them against the
// parameter's type.
struct OfxParameterSuiteV1 {
    OfxStatus (*paramDefine)(OfxParamSetHandle, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle, OfxPropertySetHandle*);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle, OfxPropertySetHandle*);
    OfxStatus (*paramGetValue)(OfxParamHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle, OfxTime, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle, OfxTime, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle, OfxTime, OfxTime, ...);
    OfxStatus (*paramSetValue)(OfxParamHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle, OfxTime, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle, unsigned int* numberOfKeys);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle, unsigned int nthKey, OfxTime* time);
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle, OfxTime time, int direction, int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle);
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    OfxStatus (*paramEditBegin)(OfxParamSetHandle, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle);
};

struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle, OfxPropertySetHandle*);
    OfxStatus (*getParamSet)(OfxImageEffectHandle, OfxParamSetHandle*);
    OfxStatus (*clipDefine)(OfxImageEffectHandle, const char* name, OfxPropertySetHandle*);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle, const char* name, OfxImageClipHandle*,
                               OfxPropertySetHandle*);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle, OfxPropertySetHandle*);
    OfxStatus (*clipGetImage)(OfxImageClipHandle, OfxTime, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle, OfxTime, OfxRectD* bounds);
    // The one member that returns a flag instead of a status; nonzero asks the plug-in to stop.
    int (*abort)(OfxImageEffectHandle);
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instance, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle);
};

struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
};

// Called with indices from 0 to threadMax - 1, where threadMax is the number of calls actually
// made and may be lower than the number requested.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

struct OfxMultiThreadSuiteV1 {
    OfxStatus (*multiThread)(OfxThreadFunctionV1* func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    // The const applies to the handle parameter itself, not to the mutex it refers to, so it does
    // not prevent the mutex from being locked or destroyed.
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
};

struct OfxMessageSuiteV1 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
};

// Starts with the same member as version 1, so `message` sits at the same offset in both records.
struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
};

}  // extern "C"

// Suite records are tables of function pointers in the standard's order.
static_assert(sizeof(OfxHost) == 2 * sizeof(void*));
// The size checks catch a member added or lost, but not two members that changed places.
static_assert(sizeof(OfxPropertySuiteV1) == 18 * sizeof(void*));
static_assert(sizeof(OfxParameterSuiteV1) == 18 * sizeof(void*));
static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * sizeof(void*));
static_assert(sizeof(OfxMemorySuiteV1) == 2 * sizeof(void*));
static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * sizeof(void*));
static_assert(sizeof(OfxMessageSuiteV1) == 1 * sizeof(void*));
static_assert(sizeof(OfxMessageSuiteV2) == 3 * sizeof(void*));
// Holds where pointers take 8 bytes: the strings lie at 0 and 16, the version numbers at 8, 24 and
// 28, with 4 bytes of padding after apiVersion, which puts setHost at 32. With 4-byte pointers it
// would lie at 20 rather than 16 and the build would stop here.
static_assert(offsetof(OfxPlugin, setHost) == 4 * sizeof(void*));
static_assert(sizeof(OfxRectD) == 4 * sizeof(double));

namespace ofx {

// These numbers cross the boundary between separately compiled binaries, so an existing value must
// not change.
inline constexpr OfxStatus kOfxStatOK = 0;
inline constexpr OfxStatus kOfxStatFailed = 1;
inline constexpr OfxStatus kOfxStatErrFatal = 2;
inline constexpr OfxStatus kOfxStatErrUnknown = 3;
inline constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
inline constexpr OfxStatus kOfxStatErrUnsupported = 5;
inline constexpr OfxStatus kOfxStatErrExists = 6;
inline constexpr OfxStatus kOfxStatErrFormat = 7;
inline constexpr OfxStatus kOfxStatErrMemory = 8;
inline constexpr OfxStatus kOfxStatErrBadHandle = 9;
inline constexpr OfxStatus kOfxStatErrBadIndex = 10;
inline constexpr OfxStatus kOfxStatErrValue = 11;
inline constexpr OfxStatus kOfxStatReplyYes = 12;
inline constexpr OfxStatus kOfxStatReplyNo = 13;
inline constexpr OfxStatus kOfxStatReplyDefault = 14;

// A plug-in's answer counts as success when it is OK or "use the default".
constexpr bool succeeded(OfxStatus status) {
    // Only 0 and 14 pass. kOfxStatReplyYes and kOfxStatReplyNo are answers to a question and do
    // not count as success here.
    return status == kOfxStatOK || status == kOfxStatReplyDefault;
}

// A pointer to text, so it must be compared by content: a plug-in's own copy of the same string
// has a different address.
inline constexpr const char* kOfxImageEffectPluginApi = "OfxImageEffectPluginAPI";

}  // namespace ofx
